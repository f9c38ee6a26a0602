// SDS master, type 120.
//
// The simulated fieldbus behind it is a table. Command 160 (send and receive I/O
// data) answers with the bytes it was sent, each XORed with 0xFF, so a client can
// tell the answer from an echo. Commands 161 (read status tables), 162 (read
// device), 163 (status and diagnostics), 168 (service request), 169 (server
// configuration) and 175 (cancel special request) answer from the scripted
// table: the first entry for the command whose request data match (or that names
// no data) gives the reply bytes; without one the ACK carries no data. 161 and
// 175 take no data, 168 at least one byte.
#pragma once

#include <nodesim/module.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nodesim {

class SdsMasterModule : public Module {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Entry {
        std::uint8_t command = 0;
        std::optional<Bytes> data;  // request data to match; nullopt matches any
        Bytes reply;
    };
    static constexpr std::uint8_t kIoMask = 0xFF;  // command 160 answers each byte XOR this

    explicit SdsMasterModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    const std::vector<Entry>& table() const { return table_; }
    // Puts an entry in front of the table, so it wins over the rack file's.
    void script(Entry entry);

    // Accepted requests per command, and the data of the last one (empty when none).
    std::size_t requests(std::uint8_t command) const { return counts_[command]; }
    const Bytes& last_data(std::uint8_t command) const { return last_[command]; }

    // Whether the module knows the command (160 and the scripted ones).
    static bool known_command(std::uint8_t command);

private:
    std::vector<Entry> table_;
    std::array<std::size_t, 256> counts_{};
    std::array<Bytes, 256> last_{};
};

}  // namespace nodesim
