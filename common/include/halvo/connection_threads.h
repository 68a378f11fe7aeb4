#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <memory>

namespace halvo {

namespace detail {
struct ConnectionState;
}

// What becomes of a connection past the cap, or one for which no thread can be made.
enum class Overflow {
    // It waits for a running thread to come free (one that cannot get a thread at
    // all while none runs is served on the listener's).
    Wait,
    // It is handed back at once on the listener's thread with refusing() true; the
    // server answers it without reading it and closes it (see refusing()).
    Refuse,
};

struct ConnectionLimits {
    // Connections served at once; what happens to more says `overflow`.
    size_t maxThreads = 1024;
    // How long the server's shutdown waits for running connections.
    std::chrono::milliseconds shutdownGrace{4000};
    Overflow overflow = Overflow::Wait;
};

// Gives every connection of an httplib::Server a thread of its own, up to a cap. A
// fixed pool would let long requests (a sign-in that waits for the browser, an event
// stream that lasts hours) take every worker and starve the short ones.
//
//     auto threads = ConnectionThreads::create({.maxThreads = 64});
//     server.new_task_queue = [threads] { return threads->newTaskQueue(); };
//
// The threads share this object, never the queue, so a connection still running
// after the grace may outlive the queue that httplib deletes at shutdown.
class ConnectionThreads {
public:
    static std::shared_ptr<ConnectionThreads> create(ConnectionLimits limits = {});

    // A queue for httplib::Server::new_task_queue; httplib owns and deletes it.
    httplib::TaskQueue* newTaskQueue();

    // Connections being served now.
    size_t running() const;
    // Waits until no connection runs, at most `grace`; true when none does.
    bool waitIdle(std::chrono::milliseconds grace) const;

    // True while a connection is run only to be refused (Overflow::Refuse). The job
    // runs on the listener's thread then, so a server that uses Refuse must check
    // this where it processes a socket, answer without reading and close at once.
    static bool refusing();

private:
    explicit ConnectionThreads(ConnectionLimits limits);

    std::shared_ptr<detail::ConnectionState> state_;
};

}  // namespace halvo
