#pragma once

// A Halvo server for the shell's background-loop tests: the real halvo-sim when
// it has been built (beside the test binary, or named by HALVO_SIM), otherwise a
// small stand-in that speaks the part of its control interface these tests use:
// the summary override, the release tag, faults (status and hang) and the
// request log.

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http.h"

// Handed to posix_spawn so that the child gets this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace halvo::testing {

// A path from HALVO_SIM is returned without checking that it exists, and an empty value counts as
// unset. An empty result means there is no simulator to start.
inline std::filesystem::path simBinary() {
    if (const char* named = std::getenv("HALVO_SIM"); named && *named) return named;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto beside = self.parent_path() / "halvo-sim";
    return std::filesystem::exists(beside) ? beside : std::filesystem::path{};
}

class HalvoTestServer {
public:
    static constexpr const char* kToken = "watch-token";

    HalvoTestServer() {
        auto sim = simBinary();
        if (!sim.empty() && startSim(sim)) return;
        startStandIn();
    }

    ~HalvoTestServer() {
        if (simPid_ > 0) {
            ::kill(simPid_, SIGTERM);
            int status = 0;
            ::waitpid(simPid_, &status, 0);
            std::filesystem::remove(simLog_);
        }
        if (standIn_) {
            {
                // Set under the mutex, so a handler about to wait on released_ cannot miss the
                // change between testing its condition and going to sleep.
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            released_.notify_all();
            // Hung handlers have been woken by now; otherwise the listener could not finish and
            // the join would block.
            standIn_->stop();
            listener_.join();
        }
    }

    bool isRealSim() const { return simPid_ > 0; }
    const std::string& url() const { return url_; }
    std::string releaseFeedUrl() const {
        return url_ + "/api/v1/repos/mirel/halvo/releases?draft=false&pre-release=false&limit=1";
    }

    nlohmann::json control(const std::string& call, const nlohmann::json& body = nlohmann::json::object()) const {
        HttpRequest request;
        request.method = "POST";
        request.url = url_ + "/__control/" + call;
        request.body = body.dump();
        request.contentType = "application/json";
        request.timeout = std::chrono::seconds(10);
        auto reply = httpRequest(request);
        // Integer division keeps the hundreds: 204 / 100 is 2 and passes, 302 / 100 is 3 and gives
        // null. A transport failure gives null too.
        if (!reply || reply->status / 100 != 2) return nullptr;
        // With exceptions off, a body that is not JSON becomes a discarded value, which is neither
        // an array nor an object.
        return nlohmann::json::parse(reply->body, nullptr, false);
    }

    // Requests recorded on one path, oldest first.
    std::vector<nlohmann::json> requestsTo(const std::string& path) const {
        std::vector<nlohmann::json> out;
        auto all = control("requests");
        // A failed control call therefore looks the same as an empty log, which matters to a test
        // that expects no requests.
        if (!all.is_array()) return out;
        for (const auto& r : all)
            if (r.value("path", "") == path) out.push_back(r);
        return out;
    }

private:
    bool startSim(const std::filesystem::path& sim) {
        // The process id and the object's address keep servers that are alive at the same time
        // from sharing a log.
        simLog_ = std::filesystem::temp_directory_path() / ("halvo-sim-" + std::to_string(::getpid()) + "-" +
                                                            std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log");
        std::vector<std::string> argv = {sim.string(), "--listen", "127.0.0.1:0", "--token", kToken, "--control"};
        // These pointers lead into the strings of argv, so argv must stay unchanged until the
        // spawn; the closing null ends the list.
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes to the log, where the loop below looks for its address.
        // Its standard error is dropped.
        posix_spawn_file_actions_addopen(&actions, 1, simLog_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&simPid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            simPid_ = 0;
            return false;
        }
        const std::string marker = "listening on ";
        // 200 tries with 25 ms between them allow about five seconds for the start. Each try reads
        // the log again from its beginning.
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::ifstream log(simLog_);
            std::string line;
            while (std::getline(log, line)) {
                if (auto at = line.find(marker); at != std::string::npos) {
                    url_ = line.substr(at + marker.size());
                    while (!url_.empty() && std::isspace(static_cast<unsigned char>(url_.back()))) url_.pop_back();
                    return true;
                }
            }
            int status = 0;
            // A child that has already exited will print nothing more, so there is no point in
            // waiting out the remaining tries.
            if (::waitpid(simPid_, &status, WNOHANG) == simPid_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ::kill(simPid_, SIGKILL);
        ::waitpid(simPid_, nullptr, 0);
        simPid_ = 0;
        return false;
    }

    struct Fault {
        std::string path;
        std::string mode;
        int status = 500;
        nlohmann::json body;
        int times = -1;  // -1: every request
    };

    void startStandIn() {
        standIn_ = std::make_unique<httplib::Server>();
        auto& server = *standIn_;

        // Runs before routing, so a fault can also cover a path that has no route. The first fault
        // whose path is equal to the request's wins.
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Control calls are neither logged nor subject to faults, so reading the log does not
            // add to it and a fault can still be cleared.
            if (req.path.starts_with("/__control/")) return httplib::Server::HandlerResponse::Unhandled;
            std::unique_lock lock(mutex_);
            log_.push_back({{"method", req.method},
                            {"path", req.path},
                            {"auth", req.get_header_value("Authorization") == std::string("Bearer ") + kToken ? "valid"
                                     : req.has_header("Authorization") ? "invalid"
                                                                       : "none"}});
            for (auto it = faults_.begin(); it != faults_.end(); ++it) {
                if (it->path != req.path) continue;
                // Copied because the next line may erase the element, and because the wait below
                // gives up the lock while other calls may change the vector.
                Fault fault = *it;
                // With times 2, the first match leaves 1 and the second reaches 0 and removes the
                // fault. The default of -1 is not counted down.
                if (it->times > 0 && --it->times == 0) faults_.erase(it);
                if (fault.mode == "hang") {
                    // A counter is compared, not the fault list, because a hang with times 1 is
                    // already gone from the list while its request is still being held.
                    auto generation = faultGeneration_;
                    // Waiting releases mutex_, so other requests and the control call that ends
                    // the hang can get through.
                    released_.wait(lock, [&] { return stopping_ || faultGeneration_ != generation; });
                    res.status = 503;
                } else if (fault.mode == "non_json") {
                    res.status = fault.status;
                    res.set_content("<html><body>Bad gateway</body></html>", "text/html");
                } else {
                    res.status = fault.status;
                    res.set_content(fault.body.dump(), "application/json");
                }
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });

        server.Get("/api/v1/dashboard/summary", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("Authorization") != std::string("Bearer ") + kToken) {
                res.status = 401;
                res.set_content(R"({"error":"unauthorized"})", "application/json");
                return;
            }
            std::lock_guard lock(mutex_);
            nlohmann::json summary = {{"approvals_pending", 0}, {"signals_by_severity", {{"critical", 0}}}};
            // Replaces whole top-level keys: an override of approvals_pending alone keeps the
            // default severities, but an override of signals_by_severity replaces that entire
            // object.
            summary.update(summaryOverride_);
            res.set_content(summary.dump(), "application/json");
        });

        server.Get("/api/v1/repos/mirel/halvo/releases", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("draft") != "false" || req.get_param_value("pre-release") != "false" ||
                req.get_param_value("limit") != "1" || req.params.size() != 3) {
                res.status = 400;
                res.set_content(R"({"error":"unexpected query"})", "application/json");
                return;
            }
            std::lock_guard lock(mutex_);
            nlohmann::json feed = nlohmann::json::array();
            // A null tag stands for a project without releases and yields an empty list.
            if (!releaseTag_.is_null())
                feed.push_back(
                    {{"tag_name", releaseTag_}, {"name", releaseTag_}, {"draft", false}, {"prerelease", false}});
            res.set_content(feed.dump(), "application/json");
        });

        // Parses the body, taking an empty one as {}, and sends back whatever JSON the handler
        // returns. The handler is copied into the route because it has to outlive this function.
        auto controlCall = [&server](const std::string& name, auto handler) {
            server.Post("/__control/" + name, [handler](const httplib::Request& req, httplib::Response& res) {
                auto body = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
                res.set_content(handler(body).dump(), "application/json");
            });
        };
        controlCall("summary", [this](const nlohmann::json& body) {
            std::lock_guard lock(mutex_);
            // Each call replaces the earlier override, so posting {} brings back the defaults.
            summaryOverride_ = body.is_object() ? body : nlohmann::json::object();
            return nlohmann::json::object();
        });
        controlCall("release", [this](const nlohmann::json& body) {
            std::lock_guard lock(mutex_);
            // A body without a tag stores null, which empties the feed.
            releaseTag_ = body.value("tag", nlohmann::json());
            return nlohmann::json::object();
        });
        controlCall("fault", [this](const nlohmann::json& body) {
            std::lock_guard lock(mutex_);
            std::string mode = body.value("mode", "status");
            // A non_json fault defaults to status 200, so that only the body is wrong; the other
            // modes default to 500.
            Fault fault{body.value("path", ""), mode, body.value("status", mode == "non_json" ? 200 : 500),
                        body.value("body", nlohmann::json{{"error", "injected fault"}}), body.value("times", -1)};
            faults_.push_back(fault);
            return nlohmann::json{{"id", std::to_string(faults_.size())}};
        });
        controlCall("faults/clear", [this](const nlohmann::json&) {
            {
                std::lock_guard lock(mutex_);
                faults_.clear();
                // Ends the hangs in progress; emptying the list alone would affect only later
                // requests.
                ++faultGeneration_;
            }
            released_.notify_all();
            return nlohmann::json::object();
        });
        controlCall("requests", [this](const nlohmann::json&) {
            std::lock_guard lock(mutex_);
            return nlohmann::json(log_);
        });
        controlCall("requests/clear", [this](const nlohmann::json&) {
            std::lock_guard lock(mutex_);
            log_.clear();
            return nlohmann::json::object();
        });

        // Binding comes before the thread starts, so the port is known here. The loop at the end
        // holds the constructor back until the server is running.
        int port = server.bind_to_any_port("127.0.0.1");
        url_ = "http://127.0.0.1:" + std::to_string(port);
        listener_ = std::thread([&server] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::string url_;
    pid_t simPid_ = 0;
    std::filesystem::path simLog_;

    std::unique_ptr<httplib::Server> standIn_;
    std::thread listener_;
    // Handlers run on the server's threads, so the state from stopping_ down to log_ is read and
    // written under this lock.
    std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    unsigned faultGeneration_ = 0;
    nlohmann::json summaryOverride_ = nlohmann::json::object();
    nlohmann::json releaseTag_ = "v0.1.0";
    std::vector<Fault> faults_;
    std::vector<nlohmann::json> log_;
};

}  // namespace halvo::testing
