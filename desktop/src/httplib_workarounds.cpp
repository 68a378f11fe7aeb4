#include "httplib_workarounds.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace halvo::httplib_workaround {

SocketCanceller::~SocketCanceller() {
    for (int duplicate : duplicates_) ::close(duplicate);
}

httplib::SocketOptions SocketCanceller::socketOptions() {
    return [this](int socket) { adopt(socket); };
}

void SocketCanceller::adopt(int socket) {
    int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return;
    std::lock_guard lock(mu_);
    duplicates_.push_back(duplicate);
    if (cancelled_) ::shutdown(duplicate, SHUT_RDWR);
}

void SocketCanceller::cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    for (int duplicate : duplicates_) ::shutdown(duplicate, SHUT_RDWR);
}

void Server::widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

std::thread Server::listenInBackground() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread listener([this, ended] {
        listen_after_bind();
        *ended = true;
    });
    while (!is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listener;
}

void releaseIfBusy(std::unique_ptr<Server>& server, const ConnectionThreads& threads) {
    if (threads.running() > 0) (void)server.release();
}

}  // namespace halvo::httplib_workaround
