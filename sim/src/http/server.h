#pragma once

#include <memory>

#include "app.h"

namespace httplib {
class Server;
}

namespace sim {

// The HTTP side: cpp-httplib with a task queue that gives each connection a thread of its own (up to a cap), so that
// long streams never starve short requests; cross-origin headers; streamed replies.
class HttpServer {
public:
    explicit HttpServer(App& app);
    ~HttpServer();

    // Binds; the port (the chosen one when 0 was asked for), or -1.
    int bind(const std::string& host, int port);
    void run();  // serves until stop()
    void stop();

private:
    App& app_;
    std::unique_ptr<httplib::Server> server_;
};

}  // namespace sim
