#pragma once

// Workarounds for cpp-httplib 0.11.4, the compiled library of Debian 12
// (libcpp-httplib-dev). Each says what it works around and what lets it go.

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "halvo/connection_threads.h"

namespace halvo::httplib_workaround {

// A client request cannot be ended from another thread while it connects or
// shakes hands: Client::stop() waits for the lock that the connect holds. So a
// duplicate of every socket the client opens is kept and shut down to cancel;
// being a duplicate, its number cannot meanwhile be reused for another socket.
// Name lookups still run to their end. Goes when the library can cancel a
// request in every phase.
class SocketCanceller {
public:
    SocketCanceller() = default;
    SocketCanceller(const SocketCanceller&) = delete;
    SocketCanceller& operator=(const SocketCanceller&) = delete;
    ~SocketCanceller();

    // For Client::set_socket_options: remembers each socket the client makes.
    httplib::SocketOptions socketOptions();
    // Shuts down every socket made so far and every one made after.
    void cancel();

private:
    void adopt(int socket);

    std::mutex mu_;
    std::vector<int> duplicates_;
    bool cancelled_ = false;
};

// How long and how much a connection of the loopback service may take.
struct ConnectionBounds {
    std::chrono::milliseconds readTime;   // from accept to the request's last byte
    size_t readBytes;                     // the request line, headers and body together
    std::chrono::milliseconds writeTime;  // from the reply's first byte to its last
};

// The loopback service's server.
class Server : public httplib::Server {
public:
    explicit Server(ConnectionBounds bounds);
    ~Server() override;

    // The compiled library listens with a backlog of 5, so a burst of connections
    // (the page and a browser at once) has some dropped and retried a second later.
    // Reaches into the listening socket. Goes when the library is built with the
    // project and CPPHTTPLIB_LISTEN_BACKLOG can be set.
    void widenBacklog();

    // Runs listen_after_bind() on a new thread and returns once it accepts:
    // stop() does nothing until the listener runs, so a stop right after the
    // start would leave it running for good. Spins in 1 ms steps, a few at most.
    // Goes with a release that has Server::wait_until_ready().
    std::thread listenInBackground();

    // Ends the reading of every connection at once (a request still arriving is
    // dropped; replies already being written are finished), then stops listening.
    void stopServing();

private:
    // The library serves a connection in keep-alive rounds whose every read may
    // wait the full read time-out anew, so a request trickled in a byte at a time
    // holds its thread for as long as the peer likes, and it reads headers of any
    // number. Here each connection carries one request, read through a stream with
    // one deadline and a byte budget for the whole request, and ended at stop.
    // A connection past the thread cap (ConnectionThreads::refusing()) is answered
    // 503 without being read. Goes when the library bounds a request's reading.
    bool process_and_close_socket(socket_t sock) override;

    ConnectionBounds bounds_;
    int wake_[2] = {-1, -1};  // a pipe; written once at stop, read never
};

// Connection threads still running after the server's bounded shutdown (an idle
// keep-alive connection holds its thread until its time-out; a request line that
// trickles in, until the read time-out) use the server object, so it is left
// allocated for them rather than destroyed under them: a deliberate leak of one
// server, at quit. Goes when the library's keep-alive and read waits end at stop().
void releaseIfBusy(std::unique_ptr<Server>& server, const ConnectionThreads& threads);

}  // namespace halvo::httplib_workaround
