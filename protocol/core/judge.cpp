// The standard check of a direct exchange's reply, and the view of its data.
#include "core/level0.hpp"

#include "core/bytes.hpp"
#include "core/errors.hpp"

#include <algorithm>

namespace nv {

Verdict JudgeReply(std::uint8_t command, const ReplyBuffer& reply, std::size_t length, std::string_view file,
                   ReplyRules rules, std::source_location where) {
    // Only bytes that really arrived are looked at: the status byte must have been
    // received, and a refusal must carry its status data byte.
    if (length <= reply.size()) {
        ByteReader item(std::span<const std::uint8_t>(reply).first(length));
        item.Bytes(kReplyCommandAt);  // the header, the item's slot and type
        const std::uint8_t echo = item.U8();
        const std::uint8_t status = item.U8();
        const bool echoed = echo == command || (rules.also_echo != 0 && echo == rules.also_echo);
        if (item.ok() && echoed) {
            if (status == kAck) return Verdict::Accepted;
            const std::uint8_t data_length = item.U8();
            item.Bytes(rules.nak_status_at);
            const std::uint8_t node_status = item.U8();
            if (status == kNak && item.ok() && data_length > rules.nak_status_at) {
                Raise(node_status, file, where);
                return Verdict::Refused;
            }
        }
    }
    Raise(kNoReply, file, where);
    return Verdict::Bad;
}

std::span<const std::uint8_t> ReplyData(const ReplyBuffer& reply, std::size_t length) {
    if (length <= kReplyDataAt) return {};
    ByteReader item(std::span<const std::uint8_t>(reply).first(std::min(length, reply.size())));
    item.Bytes(kReplyLengthAt);
    const std::size_t data_length = item.U8();
    // A length byte that counts more than arrived gives what arrived.
    return item.Bytes(std::min(data_length, item.remaining()));
}

}  // namespace nv
