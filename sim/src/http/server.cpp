/*
 * Puts the App behind cpp-httplib: one handler, registered for six methods and all paths, adds
 * cross-origin headers, answers OPTIONS itself and passes other requests to App::handle as a
 * Request. The Reply goes back as a plain body or as a chunked stream. The calls go bind, start,
 * stop, and the App must outlive the server, which holds a reference to it.
 */
#include "http/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>

#include "halvo/connection_threads.h"
#include "util.h"

namespace sim {

namespace {

// Every connection gets a thread of its own (hours-long streams never starve short requests); past the cap connections
// wait for one. At a stop, streams and held requests end at once and an idle keep-alive connection within its
// time-out; a request still being read, within the read time-out. The stop waits that long for all of them.
constexpr int keepAliveSeconds = 3;
constexpr int readTimeoutSeconds = 5;
// The grace is 5 + 1 = 6 seconds, longer than both the read and the keep-alive time-out; raise it
// along with either.
constexpr halvo::ConnectionLimits connectionLimits{.maxThreads = 1024,
                                                   .shutdownGrace = std::chrono::seconds(readTimeoutSeconds + 1)};

// Remembers the first failed write: from then on ok_ stays false and the sink is not called again,
// so a stream can go by the result of its latest write.
class SinkAdapter : public StreamSink {
public:
    explicit SinkAdapter(httplib::DataSink& sink) : sink_(sink) {}
    bool write(std::string_view text) override { return ok_ = ok_ && sink_.write(text.data(), text.size()); }

private:
    httplib::DataSink& sink_;
    bool ok_ = true;
};

// Origins compare as exact text, scheme and port included. A request without an Origin header is
// not cross-origin and gets false.
bool allowedOrigin(const App& app, const std::string& origin) {
    const auto& list = app.options().allowedOrigins;
    return !origin.empty() && std::find(list.begin(), list.end(), origin) != list.end();
}

}  // namespace

HttpServer::HttpServer(App& app)
    : app_(app),
      threads_(halvo::ConnectionThreads::create(connectionLimits)),
      server_(std::make_unique<httplib::Server>()) {
    auto& server = *server_;
    // The lambda holds its own shared_ptr, so the threads object lives as long as the server can
    // ask for a queue.
    server.new_task_queue = [threads = threads_] { return threads->newTaskQueue(); };
    server.set_payload_max_length(Limits::maxBody);
    server.set_tcp_nodelay(true);
    server.set_read_timeout(readTimeoutSeconds);
    server.set_keep_alive_timeout(keepAliveSeconds);

    auto handler = [this](const httplib::Request& hreq, httplib::Response& hres) {
        std::map<std::string, std::string> headers;
        // Names go in lower case because Request::header looks them up that way; of a repeated
        // header, emplace keeps the first.
        for (const auto& [name, value] : hreq.headers) headers.emplace(lower(name), value);
        auto origin = headers.count("origin") ? headers["origin"] : std::string{};
        bool cors = allowedOrigin(app_, origin);
        if (cors) {
            hres.set_header("Access-Control-Allow-Origin", origin);
            hres.set_header("Vary", "Origin");
            hres.set_header("Access-Control-Expose-Headers", "ETag, X-Halvo-Version");
        }
        hres.set_header("X-Halvo-Version", HALVO_SIM_VERSION);
        // Preflight requests end here and do not reach the App, so they need no token.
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
        auto req = makeRequest(hreq.method, hreq.target, std::move(headers), hreq.body);
        req.remoteAddress = hreq.remote_addr;
        req.remotePort = hreq.remote_port;
        auto reply = app_.handle(req);
        hres.status = reply.status;
        for (const auto& [name, value] : reply.headers) hres.set_header(name, value);
        if (reply.stream) {
            // httplib stores the provider in a copyable std::function; the shared_ptr lets its
            // copies share one stream.
            auto stream = std::make_shared<std::function<void(StreamSink&)>>(std::move(reply.stream));
            hres.set_chunked_content_provider(reply.contentType, [stream](size_t, httplib::DataSink& sink) {
                SinkAdapter adapter(sink);
                (*stream)(adapter);
                // The stream has run to its end inside this one call. Without done() httplib would
                // call the provider again and start the stream anew.
                sink.done();
                return true;
            });
        } else {
            hres.set_content(reply.body, reply.contentType);
        }
    };
    // Unlike ".*", this also matches line breaks, which a decoded %0A can put into the path.
    const std::string any = R"([\s\S]*)";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Patch(any, handler);
    server.Delete(any, handler);
    server.Options(any, handler);
    // Gives a JSON body to errors that httplib raises itself, such as 413 for an oversized
    // payload. Replies that already have a body stay as they are.
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = res.status == 413 ? "request body too large" : "bad request";
        if (res.status == 404) message = "not found";
        res.set_content(json{{"error", message}}.dump(), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(R"({"error":"internal error"})", "application/json");
    });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::bind(const std::string& host, int port) {
    if (port == 0) return server_->bind_to_any_port(host);
    return server_->bind_to_port(host, port) ? port : -1;
}

void HttpServer::start() {
    // Shared because the listener sets it when listening ends, possibly long after start() has
    // returned. It also ends the wait below when listening fails at once.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    listener_ = std::thread([this, ended] {
        server_->listen_after_bind();
        *ended = true;
    });
    // A stop() before the listener runs would be lost.
    while (!server_->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::stop() {
    // Makes a second stop() do nothing, as when the destructor follows an explicit call, and
    // covers a server that was not started.
    if (!listener_.joinable()) return;
    server_->stop();
    listener_.join();
    threads_->waitIdle(connectionLimits.shutdownGrace);
}

}  // namespace sim
