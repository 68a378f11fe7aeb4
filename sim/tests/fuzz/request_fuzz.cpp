// libFuzzer target over the server's request handling: the input is "METHOD TARGET\nHeader: value\n...\n\nbody".
// Build with clang 19 (14 cannot compile <expected>): cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-19
// -DHALVO_BUILD_DESKTOP=OFF -DHALVO_BUILD_TESTS=OFF
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app.h"
#include "util.h"

namespace {

// Accepts 63 writes and refuses the 64th, so a stream that stops on a refused write ends within
// one fuzz input instead of running on.
class CountingSink : public sim::StreamSink {
public:
    bool write(std::string_view) override { return ++writes_ < 64; }

private:
    int writes_ = 0;
};

// Built on the first input and kept for the process, so what one input changes is still there for
// the next until resetAll runs.
sim::App& app() {
    static std::unique_ptr<sim::App> instance = [] {
        auto parsed = sim::parseOptions(
            {"--listen", "127.0.0.1:0", "--token", "fuzz-token", "--pace", "0", "--data", HALVO_SIM_DATA});
        // parseOptions gives either options or something else; std::get throws if these fixed
        // arguments were refused, which stops the run at once.
        return std::make_unique<sim::App>(std::get<sim::Options>(parsed));
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto lineEnd = input.find('\n');
    // With no newline, lineEnd is npos and the whole input becomes the request line.
    auto first = input.substr(0, lineEnd);
    auto space = first.find(' ');
    std::string method(first.substr(0, space));
    // Split at the first space only: "GET /a b" gives the target "/a b", and a line without a
    // space is all method.
    std::string target(space == std::string_view::npos ? "/" : first.substr(space + 1));
    // These defaults let an input reach handlers without having to discover the token or content
    // type; an input header of the same name replaces them.
    std::map<std::string, std::string> headers{{"authorization", "Bearer fuzz-token"},
                                               {"content-type", "application/json"}};
    std::string body;
    if (lineEnd != std::string_view::npos) {
        auto rest = input.substr(lineEnd + 1);
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            // Everything after the first empty line is the body, newlines included. Input with no
            // empty line leaves the body empty.
            if (line.empty()) {
                body = rest;
                break;
            }
            // The value is kept exactly as written after the colon, leading space included; a line
            // without a colon is skipped.
            auto colon = line.find(':');
            if (colon != std::string_view::npos)
                headers[sim::lower(line.substr(0, colon))] = std::string(line.substr(colon + 1));
        }
    }
    auto reply = app().handle(sim::makeRequest(method, target, headers, body));
    // A streamed reply does its work only when called, so it has to be drained here to be
    // exercised.
    if (reply.stream) {
        CountingSink sink;
        reply.stream(sink);
    }
    static int runs = 0;
    if (++runs % 2000 == 0) app().resetAll();  // keeps the fleet from growing over a long run
    return 0;
}
