#include "http/connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace sim {

namespace {

// The peer's address of a socket, as the HTTP library reports it on a request.
bool peerIs(int socket, const std::string& address, int port) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    char text[INET6_ADDRSTRLEN] = {};
    int peerPort = -1;
    if (peer.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        peerPort = ntohs(v4->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        peerPort = ntohs(v6->sin6_port);
    }
    return peerPort == port && address == text;
}

}  // namespace

// The HTTP library keeps a connection's socket to itself, so it is found among the process's sockets by its peer: one
// connection to this server per peer address and port.
bool cutConnection(const Request& req) {
    if (req.remotePort <= 0) return false;
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return false;
    bool cut = false;
    while (auto* entry = ::readdir(descriptors)) {
        char* end = nullptr;
        long socket = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || socket == ::dirfd(descriptors)) continue;
        if (peerIs(static_cast<int>(socket), req.remoteAddress, req.remotePort)) {
            ::shutdown(static_cast<int>(socket), SHUT_RDWR);
            cut = true;
            break;
        }
    }
    ::closedir(descriptors);
    return cut;
}

}  // namespace sim
