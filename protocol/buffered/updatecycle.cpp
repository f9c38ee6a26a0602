// The update cycle: one message per listed node, built by calling the direct
// operations in collect mode with what the buffered calls recorded, sent on the
// buffered socket; the receive thread stores the replies and sends again.
#include "buffered/updatecycle.hpp"

#include "NorvaleProtocol.h"
#include "buffered/buffered.hpp"
#include "buffered/collect.hpp"
#include "buffered/footprint.hpp"
#include "buffered/kinds.hpp"
#include "buffered/receivethread.hpp"
#include "core/callgate.hpp"
#include "core/level0.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace nv {
namespace {

// Every position, 10 included: a node that reports ten modules keeps its base
// serial record there, and a write queued on it must leave like any other.
constexpr std::size_t kBuildPositions = kModulePositions;

// Adds the items one module asks for; nothing for a module no kind serves.
std::optional<ModuleItems> AddModuleItems(std::uint16_t node, std::size_t position, ModuleRecord& record,
                                          Scratch& scratch) {
    const KindDescriptor* kind = KindOfRecord(record.type_code);
    if (kind == nullptr || kind->add_items == nullptr) return std::nullopt;
    return kind->add_items(node, position, record, scratch);
}

void StoreError(ModuleRecord& record, std::uint32_t code) {
    record.error_code.store(code);
    record.error_code_for_text.store(code);
}

std::atomic<std::uint64_t> g_lock_waits{0};
std::atomic<std::uint64_t> g_lock_wait_ns{0};

// Takes buffer_lock for a build; a wait for the receive thread is counted.
bool TakeBuildLock(platform::TimedLock& lock) {
    if (lock.TryLock()) return true;
    const auto start = std::chrono::steady_clock::now();
    const bool taken = lock.TryLockFor(kBuildLockWaitMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    g_lock_waits.fetch_add(1, std::memory_order_relaxed);
    g_lock_wait_ns.fetch_add(static_cast<std::uint64_t>(std::chrono::nanoseconds(waited).count()),
                             std::memory_order_relaxed);
    return taken;
}

// Builds the node's message into the open block with buffer_lock held. True
// when the message may be sent: then the lock stays held for the caller.
bool BuildNodeMessage(std::uint16_t number, NodeRecord& node, NodeMessage& message, Scratch& scratch) {
    platform::TimedLock* lock = Net().buffer_lock.get();
    if (lock == nullptr || !TakeBuildLock(*lock)) return false;
    if (NV_Buffered_StartMessage() == 0) {
        lock->Unlock();
        return false;
    }
    bool send = true;
    for (std::size_t position = 0; position < kBuildPositions; ++position) {
        ModuleRecord* record = ModuleAt(node, position);
        if (record == nullptr) continue;
        const std::optional<ModuleItems> items = AddModuleItems(number, position, *record, scratch);
        if (!items) continue;
        if (!items->ok) {
            StoreError(*record, LastErrorCode());
            send = false;
        }
        if (!items->in_message) continue;
        // Still in the message only when the node stands twice in the list and
        // the first reply has not been stored yet.
        if (record->in_message != 0) {
            StoreError(*record, kNodeSilent);
            send = false;
        }
        record->in_message = 1;
    }
    // A message still awaited from an earlier entry of the list is not replaced.
    if (message.awaiting_reply.load(std::memory_order_acquire) != kNotAwaited) send = false;
    if (!send) {
        DetachOpenBlock().reset();
        lock->Unlock();
    }
    return send;
}

// Makes the built message the node's pending message, releases the lock and
// marks the node as awaited by a message about to leave. False when the
// message could not be made.
bool PrepareNodeMessage(std::uint16_t number, NodeMessage& message) {
    Network& net = Net();
    const BlockPtr block = DetachOpenBlock();
    // The node's message buffer keeps its capacity from cycle to cycle.
    const std::span<const std::uint8_t> bytes = BuildMessage(number, *block, message.pending_message);
    if (bytes.empty()) {
        net.buffer_lock->Unlock();
        return false;
    }
    message.pending_length = static_cast<std::uint16_t>(bytes.size());
    message.pending_sequence = block->sequence;
    net.buffer_lock->Unlock();
    // Expected before it leaves, so that a quick reply is not passed over.
    message.awaiting_reply.store(kAwaitingSending, std::memory_order_release);
    return true;
}

// Messages built and not yet sent; they leave together, and only then may the
// receive thread send them again.
class SendQueue {
public:
    void Add(std::uint16_t number, NodeMessage& message) {
        sends_[count_] = {number,
                          std::span<const std::uint8_t>(message.pending_message.data(), message.pending_length)};
        messages_[count_++] = &message;
        if (count_ == sends_.size()) Flush();
    }

    void Flush() {
        const Network& net = Net();
        SendMessages(std::span(sends_).first(count_), net.buffered_send, net.buffered_port);
        for (std::size_t i = 0; i < count_; ++i) {
            std::uint32_t sending = kAwaitingSending;
            messages_[i]->awaiting_reply.compare_exchange_strong(sending, kAwaitingSent, std::memory_order_acq_rel);
        }
        count_ = 0;
    }

private:
    // Few enough that the first message of a batch is not held back for long.
    static constexpr std::size_t kBatch = 16;
    std::array<BufferedSend, kBatch> sends_;
    std::array<NodeMessage*, kBatch> messages_{};
    std::size_t count_ = 0;
};

// Every node record gets its message.
PartPtr MakeNodeMessage() { return std::make_unique<NodeMessage>(); }

struct AttachmentMakerInstaller {
    AttachmentMakerInstaller() { SetAttachmentMaker(&MakeNodeMessage); }
} const g_attachment_maker_installer;

// A node's record and message, which stay while the cycle holds the node
// table; both or neither (every node kept in the list has both).
struct ListedNode {
    NodeRecord* record = nullptr;
    NodeMessage* message = nullptr;
};

ListedNode Listed(std::uint16_t number) {
    NodeRecord* node = FindNode(number);
    NodeMessage* message = node != nullptr ? MessageOf(*node) : nullptr;
    return message != nullptr ? ListedNode{node, message} : ListedNode{};
}

}  // namespace

CycleList& Cycle() {
    static CycleList list;
    return list;
}

void ResetCycleList() { Cycle().count.store(0, std::memory_order_release); }

std::mutex& CycleMutex() {
    static std::mutex mutex;
    return mutex;
}

std::size_t HeldCycleBytes() { return PooledBlockBytes(); }

LockWaits CycleLockWaits() {
    return {g_lock_waits.load(std::memory_order_relaxed), g_lock_wait_ns.load(std::memory_order_relaxed)};
}

void FinishCycle() {
    CycleList& list = Cycle();
    {
        std::lock_guard guard(list.mutex);
        list.count.store(0, std::memory_order_release);
    }
    list.done.notify_all();
}

}  // namespace nv

extern "C" {

NV_API int32_t NV_Buffered_StartMessage(void) {
    nv::BlockPtr block = nv::NewRequestBlock(nv::src::level0);
    if (!block) return 0;
    if (!nv::OpenCollectMode(std::move(block))) {
        // Another thread's update cycle is building its messages.
        nv::Raise(nv::kLockTimeout, nv::src::level0);
        return 0;
    }
    return 1;
}

NV_API int32_t NV_Buffered_UpdateNodes(uint16_t* nodes, uint32_t count) {
    using namespace nv;
    // Collect mode ends on every way out, also when no message goes out at all.
    struct CollectCloser {
        ~CollectCloser() { CloseCollectMode(); }
    } const closer;
    if (nodes == nullptr && count != 0) {
        Raise(kNodeNotFound, src::level0);
        return 0;
    }
    const CallScope call;
    if (!call.ok()) {
        Raise(kSendFailed, src::level0);
        return 0;
    }
    // One cycle at a time; the node records stay put until it is over.
    const std::lock_guard one_cycle(CycleMutex());
    const std::shared_lock table(TableLock());
    // Keep, in place and in order, the nodes that have a record (and with it a message).
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Listed(nodes[i]).message != nullptr) nodes[kept++] = nodes[i];
    }
    if (kept == 0) return 1;
    // The cycle list holds 256 entries; the rest are not cycled, and the result
    // tells the caller that not every node was updated.
    int32_t result = kept > kCycleNodes ? 0 : 1;
    const std::uint32_t cycled = std::min<std::uint32_t>(kept, kCycleNodes);

    CycleList& list = Cycle();
    for (std::uint32_t j = 0; j < cycled; ++j) {
        list.nodes[j] = nodes[j];
        const auto [node, message] = Listed(nodes[j]);
        if (message == nullptr) continue;
        message->awaiting_reply.store(kNotAwaited, std::memory_order_relaxed);
        message->pending_message.clear();
        message->pending_length = 0;
        if (ModuleRecord* base = BaseSerialRecord(*node)) StoreError(*base, 0);
        for (std::size_t position = 0; position < kBuildPositions; ++position) {
            if (ModuleRecord* record = ModuleAt(*node, position)) record->in_message = 0;
        }
    }
    ReceiveThread& receiver = Receiver();
    const bool thread_runs = receiver.Running();
    list.count.store(cycled, std::memory_order_release);
    receiver.Kick();

    Scratch scratch;
    SendQueue queue;
    for (std::uint32_t j = 0; j < cycled; ++j) {
        const auto [node, message] = Listed(list.nodes[j]);
        if (message == nullptr) continue;
        if (BuildNodeMessage(list.nodes[j], *node, *message, scratch) && PrepareNodeMessage(list.nodes[j], *message)) {
            queue.Add(list.nodes[j], *message);
        }
    }
    queue.Flush();
    // The receive thread takes replies off the socket beside the builds at the
    // caller's priority; raised any earlier, it would take the CPU from the
    // caller at every reply on a machine with fewer cores than busy threads,
    // and the cycle would take about twice as long.
    receiver.RaisePriority();

    if (thread_runs) {
        std::unique_lock lock(list.mutex);
        list.done.wait(lock, [&] { return list.count.load(std::memory_order_acquire) == 0; });
    } else {
        list.count.store(0, std::memory_order_release);
    }
    receiver.LowerPriority();

    for (std::uint32_t j = 0; j < cycled; ++j) {
        const auto [node, message] = Listed(list.nodes[j]);
        if (message == nullptr) continue;
        if (message->awaiting_reply.load(std::memory_order_acquire) != kNotAwaited) {
            if (ModuleRecord* base = BaseSerialRecord(*node)) StoreError(*base, kNodeSilent);
            message->awaiting_reply.store(kNotAwaited, std::memory_order_relaxed);
            result = 0;
        }
        message->pending_message.clear();
        message->pending_length = 0;
    }
    return result;
}

NV_API int32_t NV_Buffered_ResetModule(uint16_t node, uint8_t slot) {
    const nv::TableReader table;
    if (nv::NodeRecord* record = table.ok() ? nv::FindNode(node) : nullptr) {
        if (nv::ModuleRecord* module = nv::ModuleAt(*record, slot)) module->command_pending.store(1);
    }
    return 0;
}

}  // extern "C"
