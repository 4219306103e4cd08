#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::testing_support {

// A socket bound to the loopback address of `family` (AF_INET or AF_INET6, IPv6 only) at `port`
// (0: one the system picks); -1 when it cannot be bound. The caller closes it.
inline int bind_loopback_socket(int family, std::uint16_t port) {
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    int bound = -1;
    if (family == AF_INET6) {
        const int on = 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

inline bool ipv6_loopback_available() {
    const int probe = bind_loopback_socket(AF_INET6, 0);
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    return true;
}

// A port that is free on 127.0.0.1 and (where there is IPv6) on ::1 right now, for a test's own
// loopback listener.
inline std::uint16_t free_loopback_port() {
    const bool ipv6 = ipv6_loopback_available();
    for (;;) {
        const int probe = bind_loopback_socket(AF_INET, 0);
        sockaddr_in bound{};
        socklen_t size = sizeof bound;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&bound), &size);
        const std::uint16_t port = ntohs(bound.sin_port);
        const int other = ipv6 ? bind_loopback_socket(AF_INET6, port) : -1;
        ::close(probe);
        if (!ipv6 || other >= 0) {
            if (other >= 0) {
                ::close(other);
            }
            return port;
        }
    }
}

} // namespace qv::testing_support
