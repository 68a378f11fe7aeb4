/*
 * Turns the command line into an Options value, a help request or an error text. parseOptions
 * walks the arguments once from left to right and returns at the first fault, so a half-filled
 * Options does not reach the caller. Values start from the struct's defaults plus a data directory
 * found at run time, and flags then overwrite them.
 */
#include "options.h"

#include <charconv>
#include <filesystem>

#ifndef HALVO_SIM_DATA_DIR
// Used when the build sets no path. It is relative, so it resolves against the working directory.
#define HALVO_SIM_DATA_DIR "sim/data"
#endif

namespace sim {

namespace {

// Succeeds when the number takes up the whole text: "80x" stops at the x and fails, as do "", "
// 80" and "+80".
template <typename T>
bool parseNumber(const std::string& text, T& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

// An installed halvo-sim keeps its demo fleet in ../share/halvo-sim/data beside
// bin/, wherever the package was unpacked; a build uses the source tree's.
std::string defaultDataDir() {
    // The error_code overloads report failure without throwing, so a system without /proc/self/exe
    // falls through to the compiled-in path.
    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two parents up: /opt/halvo/bin/halvo-sim gives /opt/halvo/share/halvo-sim/data.
        auto installed = executable.parent_path().parent_path() / "share" / "halvo-sim" / "data";
        if (std::filesystem::is_directory(installed, ec)) return installed.string();
    }
    return HALVO_SIM_DATA_DIR;
}

}  // namespace

std::string usage() {
    return "usage: halvo-sim --listen HOST:PORT --token TOKEN [--console DIR] [--control] [--weather] [--seed N]\n"
           "                 [--data DIR] [--allow-origin ORIGIN]... [--release-tag TAG] [--pace FACTOR]\n";
}

std::variant<Options, HelpRequested, std::string> parseOptions(const std::vector<std::string>& args) {
    Options o;
    o.dataDir = defaultDataDir();
    bool originsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        // Moves i onto the value, so the loop does not read it again as a flag; null when the flag
        // is the last argument.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (a == "--help" || a == "-h") return HelpRequested{};
        if (a == "--control") {
            o.control = true;
        } else if (a == "--weather") {
            o.weather = true;
        } else if (a == "--listen" || a == "--token" || a == "--console" || a == "--seed" || a == "--data" ||
                   a == "--allow-origin" || a == "--release-tag" || a == "--pace") {
            auto* v = value();
            if (!v) return a + " needs a value";
            if (a == "--listen") {
                // The last colon splits host from port, because an IPv6 host has colons of its
                // own: [::1]:8080 gives host ::1, without the brackets, and port 8080.
                auto colon = v->rfind(':');
                if (colon == std::string::npos || colon == 0) return "--listen wants HOST:PORT";
                o.host = v->substr(0, colon);
                if (o.host.size() > 2 && o.host.front() == '[' && o.host.back() == ']')
                    o.host = o.host.substr(1, o.host.size() - 2);
                if (!parseNumber(v->substr(colon + 1), o.port) || o.port < 0 || o.port > 65535)
                    return "--listen: bad port in " + *v;
            } else if (a == "--token") {
                if (v->empty()) return "--token must not be empty";
                o.token = *v;
            } else if (a == "--console") {
                o.consoleDir = *v;
            } else if (a == "--seed") {
                if (!parseNumber(*v, o.seed)) return "--seed wants a whole number";
            } else if (a == "--data") {
                o.dataDir = *v;
            } else if (a == "--allow-origin") {
                // The first --allow-origin drops the built-in default and later ones add to the
                // list. "none" adds nothing, so given alone it leaves the list empty.
                if (!originsGiven) o.allowedOrigins.clear();
                originsGiven = true;
                if (*v != "none") o.allowedOrigins.push_back(*v);
            } else if (a == "--release-tag") {
                o.releaseTag = *v;
            } else if (a == "--pace") {
                try {
                    size_t used = 0;
                    o.pace = std::stod(*v, &used);
                    // stod stops at the first character it can't use, so "2x" is caught by used
                    // being 1 and not 2. Text with no number at all makes it throw, and the catch
                    // gives the same message.
                    if (used != v->size() || o.pace < 0 || o.pace > 100) return "--pace wants a number from 0 to 100";
                } catch (...) {
                    return "--pace wants a number from 0 to 100";
                }
            }
        } else {
            return "unknown argument: " + a;
        }
    }
    return o;
}

}  // namespace sim
