#pragma once

#include <memory>
#include <string>
#include <thread>

#include "app.h"

namespace httplib {
class Server;
}

namespace halvo {
class ConnectionThreads;
}

namespace sim {

// The HTTP side: cpp-httplib with a task queue that gives each connection a thread of its own (up to a cap), so that
// long streams never starve short requests; cross-origin headers; streamed replies.
class HttpServer {
public:
    explicit HttpServer(App& app);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds; the port (the chosen one when 0 was asked for), or -1.
    int bind(const std::string& host, int port);
    // Serves on a thread of its own until stop().
    void start();
    // Stops listening, then joins the listener and waits for every connection to end. Stop the app first, so that its
    // streams and held requests end at once; an idle keep-alive connection ends within its time-out.
    void stop();

private:
    App& app_;
    std::shared_ptr<halvo::ConnectionThreads> threads_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
};

}  // namespace sim
