/*
 * Puts the local time in front of a message and writes the finished line to standard error in one
 * call, so lines from several threads do not mix.
 */
#include "log.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace halvo {

void logLine(std::string_view message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " " + std::string(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace halvo
