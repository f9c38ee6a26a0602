// Feeds arbitrary datagrams to the reply side of the transport: the pairing of a
// direct reply, the receive thread's acceptance test, the standard reply check
// and the view of the reply data.
#include "core/level0.hpp"

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t command = data[0];
    const std::span<const std::uint8_t> datagram(data + 1, size - 1);

    // What a socket would leave in the 1024-byte buffer.
    nv::ReplyBuffer buffer{};
    const std::size_t n = std::min(datagram.size(), buffer.size());
    std::copy_n(datagram.begin(), n, buffer.begin());
    const std::span<const std::uint8_t> received(buffer.data(), n);

    const bool paired = nv::IsReplyTo(received, 0x0102);
    (void)nv::BufferedSender(received);
    if (paired && nv::CheckReply(command, buffer, n, "fuzz")) {
        const auto reply = nv::ReplyData(buffer, n);
        const std::uint8_t* end = buffer.data() + n;
        if (!reply.empty() && (reply.data() < buffer.data() + nv::kReplyDataAt || reply.data() + reply.size() > end)) {
            std::abort();
        }
    }
    return 0;
}
