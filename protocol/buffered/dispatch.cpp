// The receive thread's storing of one reply: item by item into the records the
// items address, each by the kind its type code names. Every length a reply
// states is checked here against what arrived, and by the kind's store against
// the field it lands in.
#include "buffered/dispatch.hpp"

#include "buffered/buffered.hpp"
#include "buffered/kinds.hpp"
#include "core/level0.hpp"

#include <optional>

namespace nv {
namespace {

constexpr std::size_t kItemHead = 5;

}  // namespace

int DispatchReply(std::uint16_t number, std::span<const std::uint8_t> reply, std::optional<std::size_t> items_sent) {
    BufferLockHold hold;
    if (!hold.TryLockFor(kDispatchLockWaitMs)) return 0;
    NodeRecord* node = FindNode(number);
    if (node == nullptr) return 0;

    int result = 0;
    std::size_t answered = 0;
    bool cut = false;
    std::size_t at = kHeaderLength;
    while (at + kItemHead <= reply.size()) {
        const std::size_t length = reply[at + 4];
        // An item whose data would run past the datagram is not there at all.
        if (at + kItemHead + length > reply.size()) {
            cut = true;
            break;
        }
        ++answered;
        const ReplyItem item{reply[at], reply[at + 1], reply[at + 2], reply[at + 3],
                             reply.subspan(at + kItemHead, length)};
        at += kItemHead + length;

        ModuleRecord* record = item.slot == kPanelSlot        ? PanelRecord(*node)
                               : item.slot == kBaseSerialSlot ? BaseSerialRecord(*node)
                                                              : ModuleAt(*node, item.slot);
        if (record == nullptr) continue;
        if (item.status != kAck) {
            record->in_message = 0;
            // A refusal without its status byte is no acceptable answer.
            const std::uint32_t code = item.data.empty() ? std::uint32_t{kNoReply} : item.data[0];
            record->error_code.store(code);
            record->error_code_for_text.store(code);
            result = 1;
            continue;
        }
        record->error_code.store(0);
        // An item of a type some kind stores takes its module out of the message.
        if (const KindDescriptor* kind = KindOfReply(item.type)) {
            if (kind->store != nullptr) kind->store(number, *record, item);
            record->in_message = 0;
        }
    }
    // A reply that leaves items of the message unanswered (none at all, fewer
    // than were sent, or one cut short) brings no fresh data for the modules it
    // skipped: they report 0xA002 rather than hand out their old values as
    // current, and the node is not done with.
    if (cut || (items_sent && answered < *items_sent)) {
        for (const ModulePtr& module : node->modules) {
            if (!module || module->in_message == 0) continue;
            module->error_code.store(kNoReply);
            module->error_code_for_text.store(kNoReply);
        }
        result = 1;
    }
    return result;
}

}  // namespace nv
