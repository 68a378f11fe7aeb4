#include "window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "home.h"

namespace halvo {
namespace {

// A missing or null key stays 0; a value that is no int spoils the whole file.
bool readInt(const nlohmann::json& object, const char* key, int& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        auto value = it->get<unsigned long long>();
        if (value > static_cast<unsigned long long>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(value);
        return true;
    }
    auto value = it->get<long long>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(value);
    return true;
}

bool writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

std::filesystem::path windowStatePath() {
    // Without a home there is no place for the file; never fall back to the working folder.
    auto home = homeDirectory();
    return home ? *home / ".config" / "halvo" / "window.json" : std::filesystem::path{};
}

std::optional<windowState> loadWindowState() { return loadWindowStateFrom(windowStatePath()); }

std::optional<windowState> loadWindowStateFrom(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;

    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !(json.is_object() || json.is_null())) return std::nullopt;
    windowState state;
    if (json.is_object()) {
        if (!readInt(json, "x", state.x) || !readInt(json, "y", state.y) || !readInt(json, "width", state.width) ||
            !readInt(json, "height", state.height))
            return std::nullopt;
    }
    // The position is kept as stored: a negative x is a screen left of the main one.
    if (state.width <= 199 || state.height <= 199) return std::nullopt;
    return state;
}

void saveWindowState(const windowState& state) { saveWindowStateTo(state, windowStatePath()); }

void saveWindowStateTo(const windowState& state, const std::filesystem::path& file) {
    if (file.empty()) return;
    nlohmann::ordered_json json = {{"x", state.x}, {"y", state.y}, {"width", state.width}, {"height", state.height}};
    std::string text = json.dump();

    std::error_code ec;
    std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        // mkdir, not create_directories, so that the mode is 0755 (less the umask) at every level.
        std::filesystem::path partial;
        for (const auto& part : folder) {
            partial /= part;
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return;
        }
    }

    // Written beside the target and renamed over it, so a crash mid-write never
    // leaves a half file behind.
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool written = writeAll(fd, text);
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) ::unlink(temporary.c_str());
}

}  // namespace halvo
