/*
 * Cuts the connection a request arrived on by finding its socket among the process's open
 * descriptors. The request's recorded peer address and port become a socket address, each
 * descriptor's peer is compared with it, and the first match is shut down. The search relies on
 * Linux's /proc, and an unparsable peer, an unreadable directory or no match gives false.
 */
#include "http/connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace sim {

namespace {

// The request's peer as a socket address, to compare with each socket's own.
struct Peer {
    sockaddr_storage address{};
    socklen_t length = 0;
};

std::optional<Peer> peerOf(const Request& req) {
    Peer peer;
    // Kept in network byte order, so it compares directly with what getpeername fills in.
    auto port = htons(static_cast<uint16_t>(req.remotePort));
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer.address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer.address);
    // inet_pton returns 1 only for a complete address of the given family, so "::1" fails here and
    // is tried as IPv6.
    if (::inet_pton(AF_INET, req.remoteAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = port;
        peer.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, req.remoteAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = port;
        peer.length = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    return peer;
}

bool connectedTo(int socket, const Peer& wanted) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Files, pipes and listening sockets fail getpeername and are passed over. The length differs
    // between IPv4 and IPv6, so a mismatch rules out the other family.
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 || length != wanted.length)
        return false;
    if (address.ss_family == AF_INET) {
        const auto& have = reinterpret_cast<const sockaddr_in&>(address);
        const auto& want = reinterpret_cast<const sockaddr_in&>(wanted.address);
        return have.sin_port == want.sin_port && have.sin_addr.s_addr == want.sin_addr.s_addr;
    }
    const auto& have = reinterpret_cast<const sockaddr_in6&>(address);
    const auto& want = reinterpret_cast<const sockaddr_in6&>(wanted.address);
    return have.sin6_port == want.sin6_port &&
           std::memcmp(&have.sin6_addr, &want.sin6_addr, sizeof have.sin6_addr) == 0;
}

}  // namespace

// The HTTP library keeps a connection's socket to itself, so it is found among the process's sockets by its peer: one
// connection to this server per peer address and port.
bool cutConnection(const Request& req) {
    auto peer = req.remotePort > 0 ? peerOf(req) : std::nullopt;
    if (!peer) return false;
    DIR* descriptors = ::opendir("/proc/self/fd");
    if (!descriptors) return false;
    bool cut = false;
    while (auto* entry = ::readdir(descriptors)) {
        char* end = nullptr;
        long socket = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which aren't numbers, and the descriptor this scan itself opened.
        if (end == entry->d_name || *end != '\0' || socket == ::dirfd(descriptors)) continue;
        // shutdown ends the traffic but leaves the descriptor open, so its owner still closes it
        // and the number can't be reused meanwhile.
        if (connectedTo(static_cast<int>(socket), *peer)) {
            ::shutdown(static_cast<int>(socket), SHUT_RDWR);
            cut = true;
            break;
        }
    }
    ::closedir(descriptors);
    return cut;
}

}  // namespace sim
