// Feeds arbitrary datagrams to the reply side of the transport: the pairing of a
// direct reply (the request's sequence number is 0x0102), the receive thread's
// acceptance test, the standard reply check under the rules the operations use,
// and the view of the reply data. The reply buffer starts full of an earlier
// acknowledgement's bytes, as a buffer reused across attempts does, so a check
// that looks past what arrived is caught. A query answer is decoded and
// recorded in the node table as a query would.
#include "core/discovery.hpp"
#include "core/level0.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::uint16_t kSequence = 0x0102;

// The verdict may rest only on bytes that arrived, and the data view stays
// inside them.
void CheckVerdict(nv::Verdict verdict, const nv::ReplyBuffer& buffer, std::size_t n, std::size_t nak_status_at) {
    if (verdict == nv::Verdict::Accepted) {
        if (n <= nv::kReplyStatusAt) std::abort();
        const auto data = nv::ReplyData(buffer, n);
        if (!data.empty() &&
            (data.data() < buffer.data() + nv::kReplyDataAt || data.data() + data.size() > buffer.data() + n)) {
            std::abort();
        }
    }
    if (verdict == nv::Verdict::Refused && n <= nv::kReplyDataAt + nak_status_at) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    nv::ReplyBuffer buffer;
    buffer.fill(nv::kAck);
    const std::size_t n = std::min(size, buffer.size());
    std::copy_n(data, n, buffer.begin());
    const std::span<const std::uint8_t> received(buffer.data(), n);

    (void)nv::BufferedSender(received);
    if (!nv::IsReplyTo(received, kSequence)) return 0;
    // The command the reply echoes and one it does not; refusals with their status
    // in data byte 0 and in byte 1 (the wide digital reads).
    const std::uint8_t echoed = buffer[nv::kReplyCommandAt];
    for (const std::uint8_t command : {echoed, static_cast<std::uint8_t>(echoed ^ 1)}) {
        for (const std::size_t nak_status_at : {std::size_t{0}, std::size_t{1}}) {
            const nv::Verdict verdict = nv::JudgeReply(command, buffer, n, "fuzz", {.nak_status_at = nak_status_at});
            CheckVerdict(verdict, buffer, n, nak_status_at);
        }
    }
    // Either of two commands taken as the echo (the counter's output ranges).
    CheckVerdict(nv::JudgeReply(161, buffer, n, "fuzz", {.also_echo = 162}), buffer, n, 0);

    if (const auto query = nv::ParseQueryReply(buffer, n)) {
        // The module list fits in a node's positions and in what arrived.
        if (query->count > nv::kMaxModules || n < nv::kReplyDataAt + 4u + 3u * query->count) std::abort();
        nv::RecordQueryReply(7, *query);
        const nv::NodeRecord* node = nv::FindNode(7);
        if (node == nullptr || node->module_count > nv::kMaxModules || !node->modules[node->module_count]) std::abort();
    }
    return 0;
}
