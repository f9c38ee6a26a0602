#include "buffered/receivethread.hpp"

#include "buffered/collect.hpp"
#include "buffered/dispatch.hpp"
#include "buffered/updatecycle.hpp"
#include "core/errors.hpp"
#include "core/level0.hpp"
#include "core/level1.hpp"
#include "core/nodetable.hpp"
#include "platform/clock.hpp"
#include "platform/socket.hpp"
#include "platform/thread.hpp"

#include <system_error>

namespace nv {
namespace {

// The longest reply a node can give: 100 items of 255 data bytes each. A longer
// datagram is cut to this and its cut items count as unanswered.
constexpr std::size_t kSlotSize = kHeaderLength + kMaxItems * (5 + 0xFF);
// Datagrams taken off the socket per wake-up at most.
constexpr std::size_t kSlots = 16;

// The receive thread's datagram buffers, reused for every batch.
struct Slots {
    std::array<std::array<std::uint8_t, kSlotSize>, kSlots> bytes;
    std::array<platform::IncomingDatagram, kSlots> incoming;
};

std::uint16_t HeaderSequence(std::span<const std::uint8_t> datagram) {
    return static_cast<std::uint16_t>(datagram[12] | (datagram[13] << 8));
}

// Items of the node's pending message, from its header.
std::size_t ItemsSent(const NodeMessage& message) {
    if (message.pending_length < kHeaderLength || message.pending_message.size() < kHeaderLength) return 0;
    return static_cast<std::size_t>(message.pending_message[8] | (message.pending_message[9] << 8));
}

// Stores one datagram read during a cycle when it is the awaited reply of a
// node. True when that node is done with.
bool TakeReply(std::span<const std::uint8_t> datagram, const platform::NodeAddress& from) {
    const Received got = TakeReceived(datagram, from);
    if (got.length == 0) return false;
    NodeRecord* node = FindNode(got.node);
    NodeMessage* message = node != nullptr ? MessageOf(*node) : nullptr;
    if (message == nullptr || message->awaiting_reply.load(std::memory_order_acquire) == kNotAwaited) return false;
    if (HeaderSequence(datagram) != message->pending_sequence) return false;
    // Only the awaited reply teaches the node's address and last-heard time;
    // anything else, from anywhere, has changed nothing.
    AddressEntry& entry = Net().address_book[got.node];
    entry.SetLastHeard(platform::TickMs());
    entry.SetAddress(got.from);
    if (DispatchReply(got.node, datagram, ItemsSent(*message)) != 0) return false;
    message->awaiting_reply.store(kNotAwaited, std::memory_order_release);
    return true;
}

// Sends again every listed message that is still awaited and whose first send
// is over, with a fresh sequence number; returns how many nodes are awaited.
std::int64_t SendAgain(const CycleList& list, std::uint32_t count) {
    Network& net = Net();
    std::array<BufferedSend, platform::kMaxBatch> batch;
    std::size_t batched = 0;
    std::int64_t awaited = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t number = list.nodes[i];
        NodeRecord* node = FindNode(number);
        NodeMessage* pending = node != nullptr ? MessageOf(*node) : nullptr;
        if (pending == nullptr) continue;
        const std::uint32_t state = pending->awaiting_reply.load(std::memory_order_acquire);
        if (state == kNotAwaited) continue;
        ++awaited;
        // A message whose first send is still under way is only waited for.
        if (state != kAwaitingSent) continue;
        node->retry_count.fetch_add(1, std::memory_order_relaxed);
        std::span<std::uint8_t> message(pending->pending_message.data(), pending->pending_length);
        pending->pending_sequence = NextSequence(message);
        batch[batched++] = {number, message};
        if (batched == batch.size()) {
            SendMessages(batch, net.buffered_send, net.buffered_port);
            batched = 0;
        }
    }
    SendMessages(std::span(batch).first(batched), net.buffered_send, net.buffered_port);
    return awaited;
}

}  // namespace

ReceiveThread& Receiver() {
    static ReceiveThread thread;
    return thread;
}

ReceiveThread::~ReceiveThread() { Stop(); }

bool ReceiveThread::Start() {
    Stop();
    if (!stop_event_.Open()) return false;
    stop_event_.Reset();
    {
        std::lock_guard guard(mutex_);
        stop_ = false;
        kicked_ = false;
    }
    raised_ = false;
    try {
        worker_ = std::thread([this] { Body(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReceiveThread::Stop() {
    if (!worker_.joinable()) return;
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    stop_event_.Signal();
    wake_.notify_all();
    worker_.join();
}

void ReceiveThread::Kick() {
    {
        std::lock_guard guard(mutex_);
        kicked_ = true;
    }
    wake_.notify_all();
}

bool ReceiveThread::StopRequested() const {
    std::lock_guard guard(mutex_);
    return stop_;
}

ReceiveThread::Wait ReceiveThread::WaitReadable(platform::DatagramSocket& socket, std::uint32_t timeout_ms) const {
    switch (socket.Wait(timeout_ms, &stop_event_)) {
        case platform::WaitResult::Ready: return Wait::Readable;
        case platform::WaitResult::TimedOut: return Wait::TimedOut;
        case platform::WaitResult::Failed:
        case platform::WaitResult::Woken: break;
    }
    return Wait::Stopped;
}

void ReceiveThread::RaisePriority() {
    const int tid = tid_.load(std::memory_order_acquire);
    if (tid == 0) return;
    raised_ = platform::SetThreadNice(tid, platform::kHighestNice);
}

void ReceiveThread::LowerPriority() {
    const int tid = tid_.load(std::memory_order_acquire);
    if (tid == 0 || !raised_) return;
    platform::SetThreadNice(tid, platform::kLowestNice);
}

void ReceiveThread::Body() {
    tid_.store(platform::CurrentThreadId(), std::memory_order_release);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || kicked_; });
        wake_ups_.fetch_add(1, std::memory_order_relaxed);
        if (stop_) {
            lock.unlock();
            // A cycle handed over just before the stop still ends, so its caller returns.
            if (Cycle().count.load(std::memory_order_acquire) != 0) FinishCycle();
            return;
        }
        kicked_ = false;
        lock.unlock();
        RunReceiveCycle(*this);
        lock.lock();
    }
}

// Collects the replies of one update cycle and sends again to silent nodes
// until every listed node answered or the attempts are used up. Each wake-up
// takes everything that is queued on the socket.
void RunReceiveCycle(const ReceiveThread& thread) {
    CycleList& list = Cycle();
    const std::uint32_t count = list.count.load(std::memory_order_acquire);
    if (count == 0) return;
    static Slots slots;

    Network& net = Net();
    platform::DatagramSocket* socket = net.buffered_receive;
    std::uint32_t attempts = net.retry_count.load(std::memory_order_relaxed) & 0xFFu;
    std::int64_t awaited = count;
    bool stopped = socket == nullptr;

    while (!stopped && attempts > 0 && awaited > 0) {
        const std::uint32_t start = platform::TickMs();
        for (;;) {
            const std::uint32_t elapsed = platform::ElapsedMs(start, platform::TickMs());
            const std::uint32_t timeout = net.timeout_ms.load(std::memory_order_relaxed);
            if (elapsed >= timeout || awaited <= 0) break;
            const ReceiveThread::Wait wait = thread.WaitReadable(*socket, timeout - elapsed);
            if (wait == ReceiveThread::Wait::Stopped) {
                stopped = true;
                break;
            }
            if (wait != ReceiveThread::Wait::Readable || ActiveProtocol() == kProtocolNone) continue;
            for (std::size_t i = 0; i < kSlots; ++i) slots.incoming[i].buffer = slots.bytes[i];
            const long landed = socket->ReceiveBatch(slots.incoming);
            if (landed < 0) {
                Raise(kReceiveFailed, src::level0);
                continue;
            }
            for (std::size_t i = 0; i < static_cast<std::size_t>(landed); ++i) {
                const platform::IncomingDatagram& in = slots.incoming[i];
                if (TakeReply(in.buffer.first(in.length), in.from)) --awaited;
            }
        }
        if (stopped || --attempts == 0) break;
        awaited = SendAgain(list, count);
    }
    FinishCycle();
}

std::size_t HeldReceiveBytes() { return sizeof(Slots); }

namespace {

bool StartBufferedMode() {
    CloseCollectMode();
    ResetCycleList();
    return Receiver().Start();
}

void StopBufferedMode() { Receiver().Stop(); }

}  // namespace

void InstallBufferedMode() {
    static const bool installed = [] {
        SetBufferedHooks({&StartBufferedMode, &StopBufferedMode});
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace nv
