#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "../httplib_workarounds.h"
#include "../log.h"
#include "endpoints.h"
#include "halvo/connection_threads.h"
#include "sign_in_service.h"

namespace halvo {
namespace {

// A start request waits for minutes, so a fixed pool of workers could be used up
// by waiting starts and leave callbacks unserved: every connection gets a thread,
// up to a cap far above what the page and a browser need; past it a connection is
// refused at once rather than left waiting. Quitting waits this long at most for
// connections still being served.
constexpr ConnectionLimits kConnections{
    .maxThreads = 64, .shutdownGrace = std::chrono::milliseconds(300), .overflow = Overflow::Refuse};
constexpr httplib_workaround::ConnectionBounds kBounds{.readTime = std::chrono::seconds(10),
                                                       .readBytes = 16 * 1024 + kMaxSignInBodyBytes,
                                                       .writeTime = std::chrono::seconds(10)};

void plainError(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(message + "\n", "text/plain; charset=utf-8");
}

class Service : public OidcServer {
public:
    explicit Service(OidcServerOptions options)
        : host_(options.host),
          requestedPort_(options.port),
          endpoints_(std::make_shared<SignInEndpoints>(std::move(options))),
          threads_(ConnectionThreads::create(kConnections)) {}

    ~Service() override { close(); }

    bool listen() {
        server_ = std::make_unique<httplib_workaround::Server>(kBounds);
        server_->new_task_queue = [threads = threads_] { return threads->newTaskQueue(); };
        server_->set_payload_max_length(kMaxSignInBodyBytes);
        // httplib's default adds SO_REUSEPORT, which would let a second shell
        // share the port and receive callbacks meant for this one.
        server_->set_socket_options([](int sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        auto handler = [endpoints = endpoints_](const httplib::Request& req, httplib::Response& res) {
            endpoints->route(req, res);
        };
        server_->set_pre_routing_handler(
            [endpoints = endpoints_](const httplib::Request& req, httplib::Response& res) {
                return endpoints->admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                                  : httplib::Server::HandlerResponse::Handled;
            });
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        server_->Put(".*", handler);
        server_->Patch(".*", handler);
        server_->Delete(".*", handler);
        server_->Options(".*", handler);
        httplib::Server::HandlerWithResponse onError = [](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            if (res.status == 404) plainError(res, 404, "404 page not found");
            return httplib::Server::HandlerResponse::Handled;
        };
        server_->set_error_handler(std::move(onError));
        // The library's own handler would put the exception's text in a reply header.
        server_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            res.headers.clear();
            plainError(res, 500, "internal error");
        });

        errno = 0;
        if (requestedPort_ == 0) {
            port_ = std::max(server_->bind_to_any_port(host_), 0);
        } else if (server_->bind_to_port(host_, requestedPort_)) {
            port_ = requestedPort_;
        }
        std::string address = host_ + ":" + std::to_string(port_ ? port_ : requestedPort_);
        if (!port_) {
            std::string why = errno ? std::strerror(errno) : "cannot listen";
            logLine("OIDC server: listen tcp " + address + ": " + why);
            return false;
        }
        server_->widenBacklog();
        endpoints_->setPort(port_);
        logLine("OIDC server listening on " + address);
        listener_ = server_->listenInBackground();
        return true;
    }

    void close() override {
        if (closed_.exchange(true)) return;
        endpoints_->close();
        if (!server_) return;
        server_->stopServing();
        if (listener_.joinable()) listener_.join();
        httplib_workaround::releaseIfBusy(server_, *threads_);
    }

    int port() const override { return port_; }
    Result<std::string> issueStartTicket() override { return endpoints_->issueStartTicket(); }

private:
    std::string host_;
    int requestedPort_;
    std::shared_ptr<SignInEndpoints> endpoints_;
    std::shared_ptr<ConnectionThreads> threads_;
    std::unique_ptr<httplib_workaround::Server> server_;
    std::thread listener_;
    std::atomic<bool> closed_{false};
    int port_ = 0;
};

}  // namespace

std::unique_ptr<OidcServer> startOidcServer(OidcServerOptions options) {
    auto service = std::make_unique<Service>(std::move(options));
    if (!service->listen()) return nullptr;
    return service;
}

}  // namespace halvo
