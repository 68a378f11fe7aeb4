/*
 * Lets another thread break off a client's connections and puts firm limits on those a server
 * accepts. SocketCanceller keeps duplicates of the client's sockets and shuts them down on demand.
 * Server runs each connection through a BoundedStream, which limits reading by time and bytes and
 * writing by time. A pipe shared by the streams tells them when the server stops.
 */
#include "httplib_workarounds.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

namespace halvo::httplib_workaround {

// Only the duplicates are closed here; the sockets they were made from remain the library's to
// close.
SocketCanceller::~SocketCanceller() {
    for (int duplicate : duplicates_) ::close(duplicate);
}

httplib::SocketOptions SocketCanceller::socketOptions() {
    return [this](int socket) { adopt(socket); };
}

// A duplicate keeps naming the same connection even after the library closes its own descriptor
// and the system reuses that number, so a later shutdown cannot hit an unrelated socket.
void SocketCanceller::adopt(int socket) {
    int duplicate = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return;
    std::lock_guard lock(mu_);
    duplicates_.push_back(duplicate);
    // A socket created after cancel, such as one for the next redirect, is shut down at once. The
    // mutex makes both orders of adopt and cancel end the same way.
    if (cancelled_) ::shutdown(duplicate, SHUT_RDWR);
}

void SocketCanceller::cancel() {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    // shutdown acts on the connection, not on one descriptor, so it also ends a wait on the
    // library's own copy.
    for (int duplicate : duplicates_) ::shutdown(duplicate, SHUT_RDWR);
}

namespace {

using Clock = std::chrono::steady_clock;

// If the lookup fails, ip and port keep the caller's values; for another address family ip becomes
// empty and port is left alone.
void addressOf(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                   : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    if (got != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    ip = text;
}

// A connection's socket as the library's request parser reads and writes it:
// reading ends at one deadline, after a budget of bytes, or once `wake` is
// readable (the server stops); writing has a deadline of its own.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int socket, const ConnectionBounds& bounds, int wake)
        : socket_(socket),
          wake_(wake),
          readBy_(Clock::now() + bounds.readTime),
          budget_(bounds.readBytes),
          writeTime_(bounds.writeTime) {}

    // Bytes already in the buffer count as readable without a poll, even past the deadline.
    bool is_readable() const override { return start_ < end_ || ready(POLLIN, readBy_, wake_); }
    bool is_writable() const override { return ready(POLLOUT, writeDeadline(), -1); }

    ssize_t read(char* ptr, size_t size) override {
        if (start_ == end_) {
            // The budget and the deadline are tested only when the buffer is empty, so bytes
            // already received are handed out first.
            if (budget_ == 0 || !ready(POLLIN, readBy_, wake_)) return -1;
            ssize_t got;
            do {
                // Asks for no more than the budget: with 100 bytes left, at most 100 are taken
                // although the buffer holds 4096.
                got = ::recv(socket_, buffer_, std::min(sizeof buffer_, budget_), 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) return got;
            budget_ -= size_t(got);
            start_ = 0;
            end_ = size_t(got);
        }
        size_t n = std::min(size, end_ - start_);
        std::memcpy(ptr, buffer_ + start_, n);
        start_ += n;
        return ssize_t(n);
    }

    // May send less than size and returns the count taken. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE, which by default ends the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!ready(POLLOUT, writeDeadline(), -1)) return -1;
        ssize_t put;
        do {
            put = ::send(socket_, ptr, size, MSG_NOSIGNAL);
        } while (put < 0 && errno == EINTR);
        return put;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(socket_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(socket_, false, ip, port); }
    socket_t socket() const override { return socket_; }

private:
    Clock::time_point writeDeadline() const {
        // The write clock starts at the first question about writing, not at construction, so time
        // spent reading does not use it up. Later writes share that one deadline.
        if (!writeBy_) writeBy_ = Clock::now() + writeTime_;
        return *writeBy_;
    }

    // True when the socket is ready for `events` before `deadline`, unless `wake` becomes readable first.
    bool ready(short events, Clock::time_point deadline, int wake) const {
        while (true) {
            // Rounding up keeps a remainder of 0.4 ms as 1; cut to 0 it would count as expired too
            // early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd watched[2] = {{socket_, events, 0}, {wake, POLLIN, 0}};
            // One wait lasts a minute at most, which keeps the value within int; the loop then
            // works out the rest again. Without a wake descriptor only the socket is watched.
            int got = ::poll(watched, wake < 0 ? 1 : 2, int(std::min<long long>(left, 60'000)));
            if (got < 0 && errno != EINTR) return false;
            if (got <= 0) continue;
            // A stopping server takes precedence over data that is ready at the same time.
            if (wake >= 0 && watched[1].revents) return false;
            // Errors and hang-ups count as ready as well; the following recv or send then reports
            // them.
            return watched[0].revents != 0;
        }
    }

    int socket_;
    int wake_;
    Clock::time_point readBy_;
    size_t budget_;
    std::chrono::milliseconds writeTime_;
    mutable std::optional<Clock::time_point> writeBy_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

// Reads what the peer still sends, briefly, so that closing does not reset the
// connection (and drop the reply) while request bytes are unread.
void drainBeforeClose(int socket) {
    constexpr size_t kMostBytes = 64 * 1024;
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    char sink[4096];
    size_t drained = 0;
    // Ends at about 64 KiB, after 200 ms in total, or when the peer closes, so a peer that keeps
    // sending cannot hold the thread.
    while (drained < kMostBytes) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd readable{socket, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, int(left)) <= 0) return;
        ssize_t got = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
        if (got <= 0) return;
        drained += size_t(got);
    }
}

}  // namespace

Server::Server(ConnectionBounds bounds) : bounds_(bounds) {
    // Without a pipe both ends are -1, and the streams then watch only their socket.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

Server::~Server() {
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

// The byte is not read by the streams, so the pipe stays readable and ends the waits for input of
// all connections, including those that begin later.
void Server::stopServing() {
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    stop();
}

bool Server::process_and_close_socket(socket_t sock) {
    if (ConnectionThreads::refusing()) {
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 21\r\nConnection: close\r\n\r\ntoo many connections\n";
        // On the listener's thread: nothing here may wait.
        (void)::send(sock, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(sock);
        return true;
    }
    // The read time starts here. Each connection serves one request and is then closed.
    BoundedStream stream(sock, bounds_, wake_[0]);
    bool closed = false;
    (void)process_request(stream, true, closed, nullptr);
    ::shutdown(sock, SHUT_WR);
    // Sending has already been shut down, so the peer can see the end of the reply while its
    // remaining bytes are read.
    drainBeforeClose(sock);
    ::close(sock);
    return true;
}

// Calls listen on the server's socket with the system's largest queue, so the socket must already
// be bound.
void Server::widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

// Returns once the server runs or listening has ended; without the ended flag a failed start would
// leave the loop waiting forever. The flag is shared because the thread sets it after this
// function has returned. The caller must join the thread.
std::thread Server::listenInBackground() {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread listener([this, ended] {
        listen_after_bind();
        *ended = true;
    });
    while (!is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return listener;
}

// While connection threads run, the server is let go without being destroyed, because they still
// use it. The caller's pointer is then null; with no threads left it keeps ownership.
void releaseIfBusy(std::unique_ptr<Server>& server, const ConnectionThreads& threads) {
    if (threads.running() > 0) (void)server.release();
}

}  // namespace halvo::httplib_workaround
