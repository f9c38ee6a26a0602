// The bridge's messages on their way to the broker, kept here until the broker
// takes more: libmosquitto keeps every message handed to it until the broker
// acknowledges it, so a broker that holds the connection open but answers
// nothing would otherwise make the bridge grow for as long as the keep-alive
// lets it. What waits here is bounded: a retained message replaces the one
// waiting on its topic (only a topic's newest state matters, and the bridge's
// topics are as many as its plan makes), the others have a budget of bytes,
// and what does not fit is dropped and counted. Not thread-safe: the owner locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace nvbridge {

struct Outgoing {
    std::string topic;
    std::string payload;
    bool retain = false;
};

class OutgoingQueue {
public:
    // The budget holds the topics and payloads of the messages that are not retained.
    explicit OutgoingQueue(std::size_t budget) : budget_(budget) {}

    // Queues a message, the oldest first out. A retained message takes the place of
    // a retained one waiting on its topic. Any other is dropped, counted, when its
    // bytes would take the waiting ones past the budget; false then.
    bool Push(Outgoing message) {
        if (message.retain) {
            const auto found = retained_.find(message.topic);
            if (found != retained_.end()) {
                *found->second = std::move(message);
                return true;
            }
            items_.push_back(std::move(message));
            retained_.emplace(items_.back().topic, std::prev(items_.end()));
            return true;
        }
        const std::size_t size = Size(message);
        if (size > budget_ - std::min(budget_, bytes_)) {
            ++dropped_;
            return false;
        }
        bytes_ += size;
        items_.push_back(std::move(message));
        return true;
    }

    // The oldest message, left in place; nullptr when none waits.
    const Outgoing* Front() const { return items_.empty() ? nullptr : &items_.front(); }
    // Removes the oldest message.
    void Pop() {
        if (items_.empty()) return;
        Outgoing& front = items_.front();
        if (front.retain) {
            retained_.erase(front.topic);
        } else {
            bytes_ -= Size(front);
        }
        items_.pop_front();
    }

    bool Empty() const { return items_.empty(); }
    std::size_t Count() const { return items_.size(); }
    // Bytes of the waiting messages that count against the budget.
    std::size_t Bytes() const { return bytes_; }
    std::size_t Budget() const { return budget_; }
    // Messages dropped since the last call.
    std::uint64_t TakeDropped() { return std::exchange(dropped_, 0); }

private:
    static std::size_t Size(const Outgoing& m) { return m.topic.size() + m.payload.size(); }

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::list<Outgoing> items_;
    std::unordered_map<std::string, std::list<Outgoing>::iterator> retained_;
};

}  // namespace nvbridge
