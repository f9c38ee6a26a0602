// The standard check of a direct exchange's reply, and the view of its data.
#include "core/level0.hpp"

#include "core/errors.hpp"

#include <algorithm>

namespace nv {

Verdict JudgeReply(std::uint8_t command, const ReplyBuffer& reply, std::size_t length, std::string_view file,
                   ReplyRules rules, std::source_location where) {
    // Only bytes that really arrived are looked at: the status byte must have been
    // received, and a refusal must carry its status data byte.
    const std::uint8_t echo = reply[kReplyCommandAt];
    const bool echoed = echo == command || (rules.also_echo != 0 && echo == rules.also_echo);
    if (length > kReplyStatusAt && length <= reply.size() && echoed) {
        if (reply[kReplyStatusAt] == kAck) return Verdict::Accepted;
        const std::size_t status_at = kReplyDataAt + rules.nak_status_at;
        if (reply[kReplyStatusAt] == kNak && length > status_at && reply[kReplyLengthAt] > rules.nak_status_at) {
            Raise(reply[status_at], file, where);
            return Verdict::Refused;
        }
    }
    Raise(kNoReply, file, where);
    return Verdict::Bad;
}

std::span<const std::uint8_t> ReplyData(const ReplyBuffer& reply, std::size_t length) {
    if (length <= kReplyDataAt) return {};
    const std::size_t received = std::min(length, reply.size()) - kReplyDataAt;
    return {reply.data() + kReplyDataAt, std::min<std::size_t>(reply[kReplyLengthAt], received)};
}

}  // namespace nv
