/*
 * Simulates a module that answers a fixed set of commands from a script. Command 160 echoes its
 * data with every byte XORed by kIoMask; the others reply with the data of the first script entry
 * that matches the command and, where the entry gives data, the exact request data. Entries come
 * from config.replies in their listed order and from script(), which puts new entries ahead of
 * them. Each accepted request is counted and its data kept per command in counts_ and last_.
 */
#include <nodesim/modules/sds_master.hpp>

#include "support.hpp"

namespace nodesim {

using detail::config_fail;

namespace {

constexpr std::uint8_t kIo = 160;
constexpr std::uint8_t kStatusTables = 161;
constexpr std::uint8_t kServiceRequest = 168;
constexpr std::uint8_t kCancel = 175;

// Reads a JSON array of 0 to 255 integers, each 0 to 255, into bytes; errors name the element's
// path.
SdsMasterModule::Bytes parse_bytes(const nlohmann::json& j, const std::string& path) {
    const auto& list = detail::get_array(j, path, 0, 255);
    SdsMasterModule::Bytes out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(static_cast<std::uint8_t>(detail::get_uint(list[i], path + "[" + std::to_string(i) + "]", 255)));
    return out;
}

}  // namespace

bool SdsMasterModule::known_command(std::uint8_t command) {
    switch (command) {
        case 160:
        case 161:
        case 162:
        case 163:
        case 168:
        case 169:
        case 175: return true;
        default: return false;
    }
}

SdsMasterModule::SdsMasterModule(const ModuleSpec& spec) : Module(spec) {
    const auto& c = detail::config_object(spec.config, {"replies"});
    if (!c.contains("replies")) return;
    // At most 1000 entries, and their order is the order in which handle tries them.
    const auto& list = detail::get_array(c["replies"], "config.replies", 0, 1000);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string path = "config.replies[" + std::to_string(i) + "]";
        const auto& e = list[i];
        detail::check_keys(e, path, {"command", "data", "reply"});
        if (!e.contains("command")) config_fail(path, "missing \"command\"");
        if (!e.contains("reply")) config_fail(path, "missing \"reply\"");
        Entry entry;
        entry.command = static_cast<std::uint8_t>(detail::get_uint(e["command"], path + ".command", 255));
        // Command 160 is rejected before the general check so that its own message explains why.
        if (entry.command == kIo)
            config_fail(path + ".command", "command 160 answers its own data XOR 0xFF and takes no script");
        if (!known_command(entry.command))
            config_fail(path + ".command",
                        "expected 161, 162, 163, 168, 169 or 175, got " + std::to_string(entry.command));
        // An entry without data matches any data sent with its command.
        if (e.contains("data")) entry.data = parse_bytes(e["data"], path + ".data");
        entry.reply = parse_bytes(e["reply"], path + ".reply");
        table_.push_back(std::move(entry));
    }
}

// Inserting at the front makes the newest scripted entry win over all earlier ones and over the
// config.
void SdsMasterModule::script(Entry entry) { table_.insert(table_.begin(), std::move(entry)); }

ReplyItem SdsMasterModule::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    if (!known_command(request.command)) return nak(request, kStatusBadCommand);
    // 161 and 175 take no data and 168 needs some; the other known commands take any length.
    const bool no_data = request.command == kStatusTables || request.command == kCancel;
    if (no_data && !request.data.empty()) return nak(request, kStatusBadLength);
    if (request.command == kServiceRequest && request.data.empty()) return nak(request, kStatusBadLength);

    // Only requests that passed the checks above are counted and recorded.
    ++counts_[request.command];
    last_[request.command] = request.data;
    if (request.command == kIo) {
        reply = ack(request, request.data);
        for (std::uint8_t& b : reply.data) b ^= kIoMask;
        return reply;
    }
    for (const Entry& e : table_) {
        if (e.command == request.command && (!e.data || *e.data == request.data)) return ack(request, e.reply);
    }
    // With no matching entry the answer is a plain acknowledgement without data.
    return ack(request);
}

}  // namespace nodesim
