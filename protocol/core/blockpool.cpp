// The pool of request blocks, the items put into them, and the block an item goes to.
#include "core/level0.hpp"

#include "core/errors.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace nv {
namespace {

// The calling thread's open collect block, as buffered mode reports it.
constinit std::atomic<CollectingBlockHook> g_collecting_block{nullptr};

// Loads the hook with acquire ordering to pair with the release store in SetCollectingBlockHook.
// With no hook installed there is no collecting block; otherwise the hook decides, and it may also
// return null.
RequestBlock* CollectingBlock() {
    const CollectingBlockHook hook = g_collecting_block.load(std::memory_order_acquire);
    return hook != nullptr ? hook() : nullptr;
}

// Blocks no one holds, for the next request. The pool outlives every block:
// it is never destroyed.
class BlockPool {
public:
    // Reuses the most recently returned block, taking it under the lock. It allocates outside the
    // lock, and only when nothing is free. A failed allocation returns null, and NewRequestBlock
    // reports that null as kNoMemory.
    RequestBlock* Take() {
        {
            const std::lock_guard guard(mutex_);
            if (!free_.empty()) {
                RequestBlock* block = free_.back();
                free_.pop_back();
                return block;
            }
        }
        return new (std::nothrow) RequestBlock;
    }

    void Give(RequestBlock* block) noexcept {
        {
            const std::lock_guard guard(mutex_);
            // The vector reserved room for kKept pointers, so this push_back stays within capacity
            // and never reallocates; the noexcept method cannot throw here.
            if (free_.size() < free_.capacity()) {
                free_.push_back(block);
                return;
            }
        }
        delete block;  // more blocks were out at once than the pool keeps
    }

    // Counts the pointer storage plus each free block and its wire buffer's capacity. Blocks that
    // callers hold are not counted. For example, with capacity 8 and 3 free blocks, the result is
    // 8 pointers plus 3 times (block size + wire capacity).
    std::size_t Bytes() {
        const std::lock_guard guard(mutex_);
        std::size_t bytes = free_.capacity() * sizeof(RequestBlock*);
        for (const RequestBlock* block : free_) bytes += sizeof(RequestBlock) + block->wire.capacity();
        return bytes;
    }

private:
    static constexpr std::size_t kKept = 8;
    BlockPool() { free_.reserve(kKept); }
    friend BlockPool& Pool();

    std::mutex mutex_;
    std::vector<RequestBlock*> free_;
};

BlockPool& Pool() {
    // The pool is heap-allocated and never deleted, so Give still works when a block is released
    // during static destruction. Function-local static initialisation makes the first call
    // construct it once, even across threads.
    static BlockPool& pool = *new BlockPool;
    return pool;
}

}  // namespace

// This is the deleter of BlockPtr: dropping a block hands it back to the pool instead of freeing
// it.
void BlockRecycler::operator()(RequestBlock* block) const noexcept { Pool().Give(block); }

std::size_t PooledBlockBytes() { return Pool().Bytes(); }

BlockPtr NewRequestBlock(std::string_view file) {
    BlockPtr block(Pool().Take());
    if (!block) {
        Raise(kNoMemory, file);
        return nullptr;
    }
    // A pooled block still carries the header of its last use, so every header field is reset
    // here. Each block gets a fresh sequence, which replies are later paired by.
    block->version = 1;
    block->header_length = kHeaderLength;
    block->item_count = 0;
    block->node = 0;
    block->sequence = DrawSequence();
    return block;
}

RequestItem NewRequestItem(std::uint8_t slot, std::uint8_t type, std::uint8_t command,
                           std::span<const std::uint8_t> data) {
    // Callers cap their data; never send a wrong length.
    if (data.size() > kMaxItemLength) data = data.first(kMaxItemLength);
    // Only the first length bytes of data are written; the remainder is whatever default
    // initialisation left.
    RequestItem item;
    item.slot = slot;
    item.type = type;
    item.command = command;
    item.length = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), item.data.begin());
    return item;
}

bool AddItem(RequestBlock& block, const RequestItem& item, std::string_view file) {
    // A full block is left unchanged and the item is refused with kBlockFull.
    if (block.item_count >= kMaxItems) {
        Raise(kBlockFull, file);
        return false;
    }
    // The item takes the next free position, so 0 items become 1 with the item in items[0]. Only
    // length data bytes are copied.
    RequestItem& into = block.items[block.item_count++];
    into.slot = item.slot;
    into.type = item.type;
    into.command = item.command;
    into.length = item.length;
    std::copy_n(item.data.begin(), item.length, into.data.begin());
    return true;
}

CurrentBlockResult CurrentBlock(const RequestItem& item, std::string_view file) {
    CurrentBlockResult result;
    // When a collecting block exists but is full, the result has no block and kBlockFull is
    // raised. There is no fallback to a fresh block.
    if (RequestBlock* open = CollectingBlock()) {
        if (AddItem(*open, item, file)) {
            result.block = open;
            result.collecting = true;
        }
        return result;
    }
    result.owned = NewRequestBlock(file);
    // If adding fails, the fresh block is still owned by the result but block stays null. Callers
    // therefore test result.block, not result.owned.
    if (result.owned && AddItem(*result.owned, item, file)) result.block = result.owned.get();
    return result;
}

void SetCollectingBlockHook(CollectingBlockHook hook) { g_collecting_block.store(hook, std::memory_order_release); }

}  // namespace nv
