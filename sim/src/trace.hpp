// Text of the simulator's trace lines.
#pragma once

#include <nodesim/wire.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace nodesim {

// "read digital", "query", "module request 0xA3", ... or "command N".
std::string command_name(std::uint8_t command);
// The same with the names the type byte gives: "NV6915 keypad message", "SDS read device", ...
std::string command_name(std::uint8_t type, std::uint8_t command);
std::string hex(std::span<const std::uint8_t> bytes);         // "01 ff 20", "-" when empty
std::string peer_text(std::uint32_t ip, std::uint16_t port);  // "127.0.0.1:2435"

std::string trace_request(std::uint32_t ip, std::uint16_t port, const Request& request);
std::string trace_reply(std::uint32_t ip, std::uint16_t port, std::uint16_t node, std::uint16_t sequence,
                        const std::vector<ReplyItem>& items);

}  // namespace nodesim
