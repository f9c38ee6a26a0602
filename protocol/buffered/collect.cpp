#include "buffered/collect.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace nv {
namespace {

// Collect mode belongs to the thread that opened it: only that thread's direct
// operations add to the open block; other threads keep exchanging directly.
// Opening, closing and handing over the block happen under `change`; while the
// mode is open only its owner touches the block.
struct CollectState {
    std::mutex change;
    std::atomic<bool> open{false};
    std::atomic<std::thread::id> owner{};
    BlockPtr block;
};

bool OwnsCollectMode(const CollectState& collect) {
    return collect.open.load(std::memory_order_acquire) &&
           collect.owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

CollectState& Collect() {
    static CollectState state;
    return state;
}

// What the message layer asks before it makes a block of its own.
RequestBlock* CollectingBlock() {
    CollectState& collect = Collect();
    return OwnsCollectMode(collect) ? collect.block.get() : nullptr;
}

}  // namespace

bool CollectMode() { return OwnsCollectMode(Collect()); }

bool OpenCollectMode(BlockPtr block) {
    // Only a thread that opened collect mode ever collects, so the hook is in
    // place before any direct operation could need it.
    SetCollectingBlockHook(&CollectingBlock);
    CollectState& collect = Collect();
    const std::thread::id self = std::this_thread::get_id();
    const std::lock_guard guard(collect.change);
    if (collect.open.load(std::memory_order_relaxed) && collect.owner.load(std::memory_order_relaxed) != self) {
        return false;
    }
    collect.block = std::move(block);
    collect.owner.store(self, std::memory_order_relaxed);
    collect.open.store(collect.block != nullptr, std::memory_order_release);
    return true;
}

BlockPtr TakeOpenBlock() {
    CollectState& collect = Collect();
    const std::lock_guard guard(collect.change);
    if (collect.open.load(std::memory_order_relaxed) &&
        collect.owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        return nullptr;
    }
    collect.open.store(false, std::memory_order_release);
    return std::move(collect.block);
}

BlockPtr DetachOpenBlock() {
    CollectState& collect = Collect();
    const std::lock_guard guard(collect.change);
    return OwnsCollectMode(collect) ? std::move(collect.block) : nullptr;
}

void CloseCollectMode() { TakeOpenBlock().reset(); }

}  // namespace nv
