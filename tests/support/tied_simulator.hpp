// A simulator that hears one network interface of the namespace only, as the
// nodes of a network behind one card of a plant PC would: a broadcast reaches
// the simulators of the interface it went out of and no other. Simulators tied
// to different interfaces serve the same port, each bound to every address.
//
// nodesim binds its socket to an address and a port only, so its socket is found
// among this process's descriptors by its port (the one on that port not tied to
// an interface yet) and tied with SO_BINDTODEVICE, which needs CAP_NET_RAW: the
// namespace of scripts/netns-run gives it.
#pragma once

#include <nodesim/simulator.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nv_test {

// Opens `sim`, which must be bound to 0.0.0.0 (a socket bound to one address
// hears no broadcast), and ties its socket to `interface` ("lo", "nvns0"). Call
// it before sim.start().
inline void TieToInterface(nodesim::Simulator& sim, const std::string& interface) {
    sim.open();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) continue;
        sockaddr_in address{};
        length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != sim.port()) {
            continue;
        }
        char tied[64] = {};
        length = sizeof tied;
        if (::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, tied, &length) == 0 && length > 0 && tied[0] != '\0') {
            continue;
        }
        if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.c_str(),
                         static_cast<socklen_t>(interface.size())) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot tie the simulator to " + interface);
        }
        return;
    }
    throw std::runtime_error("no simulator socket on port " + std::to_string(sim.port()) + " to tie to " + interface);
}

}  // namespace nv_test
