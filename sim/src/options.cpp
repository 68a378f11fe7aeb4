/*
 * Turns command-line arguments into an Options value. parseOptions starts from the struct's
 * defaults plus a data directory found on disk, then walks the arguments once from left to right,
 * so a repeated flag overwrites its earlier value, except --allow-origin, which collects. The
 * first problem ends the walk and comes back as a message in the variant's string alternative. The
 * one rule that spans two flags is checked after the walk.
 */
#include "options.h"

#include <charconv>
#include <filesystem>

#ifndef HALVO_SIM_DATA_DIR
#define HALVO_SIM_DATA_DIR "sim/data"
#endif

namespace sim {

namespace {

// Succeeds only when the whole text is a number: from_chars skips no leading space, and the
// pointer test turns down "80x". Since out may already hold 80 by then, callers must drop it on
// failure.
template <typename T>
bool parseNumber(const std::string& text, T& out) {
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && ptr == text.data() + text.size();
}

// An installed halvo-sim keeps its demo fleet in ../share/halvo-sim/data beside
// bin/, wherever the package was unpacked; a build uses the source tree's.
std::string defaultDataDir() {
    std::error_code ec;
    // Both filesystem calls take an error code, so a failure leads to the compiled-in path instead
    // of an exception. For /opt/x/bin/halvo-sim the two parent steps give /opt/x.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = executable.parent_path().parent_path() / "share" / "halvo-sim" / "data";
        if (std::filesystem::is_directory(installed, ec)) return installed.string();
    }
    return HALVO_SIM_DATA_DIR;
}

}  // namespace

std::string usage() {
    return "usage: halvo-sim --listen HOST:PORT --token TOKEN [--console DIR] [--control] [--weather] [--seed N]\n"
           "                 [--fleet demo|large | --data DIR] [--allow-origin ORIGIN]... [--release-tag TAG]\n"
           "                 [--pace FACTOR] [--write-fleet DIR]\n";
}

// args must not include the program name, because an element that is neither a known flag nor a
// flag's value is an error.
std::variant<Options, HelpRequested, std::string> parseOptions(const std::vector<std::string>& args) {
    Options options;
    options.dataDir = defaultDataDir();
    bool originsGiven = false, dataGiven = false;
    for (size_t index = 0; index < args.size(); ++index) {
        const auto& arg = args[index];
        // Moves index onto the value, so the loop does not read it again as a flag. arg refers to
        // the element itself and still names the flag afterwards.
        auto nextValue = [&]() -> const std::string* { return index + 1 < args.size() ? &args[++index] : nullptr; };
        if (arg == "--help" || arg == "-h") return HelpRequested{};
        if (arg == "--control") {
            options.control = true;
        } else if (arg == "--weather") {
            options.weather = true;
        } else if (arg == "--listen" || arg == "--token" || arg == "--console" || arg == "--seed" || arg == "--data" ||
                   arg == "--allow-origin" || arg == "--release-tag" || arg == "--pace" || arg == "--fleet" ||
                   arg == "--write-fleet") {
            auto* value = nextValue();
            if (!value) return arg + " needs a value";
            if (arg == "--listen") {
                // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and 8080;
                // the brackets are then removed to leave "::1".
                auto colon = value->rfind(':');
                if (colon == std::string::npos || colon == 0) return "--listen wants HOST:PORT";
                options.host = value->substr(0, colon);
                if (options.host.size() > 2 && options.host.front() == '[' && options.host.back() == ']')
                    options.host = options.host.substr(1, options.host.size() - 2);
                if (!parseNumber(value->substr(colon + 1), options.port) || options.port < 0 || options.port > 65535)
                    return "--listen: bad port in " + *value;
            } else if (arg == "--token") {
                if (value->empty()) return "--token must not be empty";
                options.token = *value;
            } else if (arg == "--console") {
                options.consoleDir = *value;
            } else if (arg == "--seed") {
                if (!parseNumber(*value, options.seed)) return "--seed wants a whole number";
            } else if (arg == "--data") {
                options.dataDir = *value;
                dataGiven = true;
            } else if (arg == "--write-fleet") {
                options.writeFleetDir = *value;
            } else if (arg == "--fleet") {
                if (*value != "demo" && *value != "large") return "--fleet wants demo or large";
                options.largeFleet = *value == "large";
            } else if (arg == "--allow-origin") {
                // The first use drops the built-in origin and later ones add to the list. "none"
                // adds nothing, so on its own it leaves the list empty.
                if (!originsGiven) options.allowedOrigins.clear();
                originsGiven = true;
                if (*value != "none") options.allowedOrigins.push_back(*value);
            } else if (arg == "--release-tag") {
                options.releaseTag = *value;
            } else if (arg == "--pace") {
                try {
                    size_t used = 0;
                    // stod stops quietly at trailing text, so used is compared with the length:
                    // "2x" uses 1 of 2 characters and is refused. Text without a number throws.
                    options.pace = std::stod(*value, &used);
                    if (used != value->size() || options.pace < 0 || options.pace > 100)
                        return "--pace wants a number from 0 to 100";
                } catch (...) {
                    return "--pace wants a number from 0 to 100";
                }
            }
        } else {
            return "unknown argument: " + arg;
        }
    }
    // Checked here so that the order of the flags does not matter. dataGiven is needed because
    // dataDir already holds a default.
    if (options.largeFleet && dataGiven) return "--fleet large makes its fleet; it takes no --data";
    return options;
}

}  // namespace sim
