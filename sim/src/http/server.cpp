#include "http/server.h"

#include <httplib.h>

#include <algorithm>

#include "halvo/connection_threads.h"
#include "util.h"

namespace sim {

namespace {

// Every connection gets a thread of its own (hours-long streams never starve short
// requests); past the cap connections wait for one. Streams end on their own at
// shutdown; an idle keep-alive connection may take until its time-out, so the wait
// is bounded and the process exits without waiting for such stragglers.
constexpr halvo::ConnectionLimits connectionLimits{.maxThreads = 1024, .shutdownGrace = std::chrono::seconds(4)};

class SinkAdapter : public StreamSink {
public:
    explicit SinkAdapter(httplib::DataSink& sink) : sink_(sink) {}
    bool write(std::string_view text) override { return ok_ = ok_ && sink_.write(text.data(), text.size()); }

private:
    httplib::DataSink& sink_;
    bool ok_ = true;
};

bool allowedOrigin(const App& app, const std::string& origin) {
    const auto& list = app.options().allowedOrigins;
    return !origin.empty() && std::find(list.begin(), list.end(), origin) != list.end();
}

}  // namespace

HttpServer::HttpServer(App& app) : app_(app), server_(std::make_unique<httplib::Server>()) {
    auto& s = *server_;
    s.new_task_queue = [threads = halvo::ConnectionThreads::create(connectionLimits)] {
        return threads->newTaskQueue();
    };
    s.set_payload_max_length(Limits::maxBody);
    s.set_tcp_nodelay(true);
    s.set_read_timeout(5);
    s.set_keep_alive_timeout(3);

    auto handler = [this](const httplib::Request& hreq, httplib::Response& hres) {
        std::map<std::string, std::string> headers;
        for (const auto& [k, v] : hreq.headers) headers.emplace(lower(k), v);
        auto origin = headers.count("origin") ? headers["origin"] : std::string{};
        bool cors = allowedOrigin(app_, origin);
        if (cors) {
            hres.set_header("Access-Control-Allow-Origin", origin);
            hres.set_header("Vary", "Origin");
            hres.set_header("Access-Control-Expose-Headers", "ETag");
        }
        if (hreq.method == "OPTIONS") {
            if (!cors) {
                hres.status = 403;
                hres.set_content(R"({"error":"origin not allowed"})", "application/json");
                return;
            }
            hres.status = 204;
            hres.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
            hres.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type, If-Match, Last-Event-ID");
            hres.set_header("Access-Control-Max-Age", "600");
            return;
        }
        auto reply = app_.handle(makeRequest(hreq.method, hreq.target, std::move(headers), hreq.body));
        hres.status = reply.status;
        for (const auto& [k, v] : reply.headers) hres.set_header(k, v);
        if (reply.stream) {
            auto stream = std::make_shared<std::function<void(StreamSink&)>>(std::move(reply.stream));
            hres.set_chunked_content_provider(reply.contentType, [stream](size_t, httplib::DataSink& sink) {
                SinkAdapter adapter(sink);
                (*stream)(adapter);
                sink.done();
                return true;
            });
        } else {
            hres.set_content(reply.body, reply.contentType);
        }
    };
    const std::string any = R"([\s\S]*)";
    s.Get(any, handler);
    s.Post(any, handler);
    s.Put(any, handler);
    s.Patch(any, handler);
    s.Delete(any, handler);
    s.Options(any, handler);
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = res.status == 413 ? "request body too large" : "bad request";
        if (res.status == 404) message = "not found";
        res.set_content(json{{"error", message}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"error":"internal error"})", "application/json");
    });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
    if (port == 0) return server_->bind_to_any_port(host);
    return server_->bind_to_port(host, port) ? port : -1;
}

void HttpServer::run() { server_->listen_after_bind(); }

void HttpServer::stop() {
    if (server_->is_running()) server_->stop();
}

}  // namespace sim
