#pragma once

#include <string>
#include <variant>
#include <vector>

namespace sim {

struct Options {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string token;  // empty: a random one is made at start
    std::string consoleDir;
    bool control = false;
    bool weather = false;
    unsigned seed = 1;
    std::string dataDir;
    bool largeFleet = false;  // --fleet large: the generated fleet instead of the seed files
    std::string writeFleetDir;  // --write-fleet DIR: write the fleet as seed files there and exit
    std::vector<std::string> allowedOrigins{"halvo://app"};
    std::string releaseTag = "v0.1.0";
    double pace = 1.0;
};

struct HelpRequested {};

// Parses the command line; an error message when it is wrong.
std::variant<Options, HelpRequested, std::string> parseOptions(const std::vector<std::string>& args);
std::string usage();

}  // namespace sim
