// The broker connection on a thread of its own: connects, keeps the connection
// with libmosquitto's loop, and after a loss reconnects with a growing pause
// (1 s doubling up to 30 s). The cycle thread only hands messages over and takes
// the `set` messages received; nothing it calls waits for the broker.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "settings.hpp"

struct mosquitto;
struct mosquitto_message;

namespace nvbridge {

struct Received {
    std::string topic;
    std::string payload;    // empty when the payload was too long to keep
    std::size_t size = 0;   // the payload's length as received
    bool retained = false;  // delivered from the broker's store, not published now
};

class Broker {
public:
    // Messages kept until the cycle thread takes them; more are dropped (counted).
    static constexpr std::size_t kQueueLimit = 1000;

    // Sets up the client: the last will `offline` on the bridge's status topic,
    // TLS files, user name and the password (copied into the client, not kept here).
    // Throws SettingsError for settings libmosquitto refuses.
    Broker(const Settings& settings, const std::string& password);
    ~Broker();  // Stop()
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    void Start();
    // Publishes `offline` on the bridge's status topic, disconnects (waiting up to
    // a second for both to leave) and ends the thread.
    void Stop();

    // Hands a message to the client and returns the number of the connection it
    // goes out on (1 for the first, counting every connection the broker accepted),
    // or 0 when there is no connection now: the message is dropped, and whatever is
    // retained is published again on the next connection.
    std::uint64_t Publish(const std::string& topic, const std::string& payload, bool retain);
    // The `set` messages received since the last call.
    std::vector<Received> Take();
    // True once after each connection the broker accepted: time to publish the
    // retained state again, as far as the connection has not had it.
    bool TakeConnected() { return connected_event_.exchange(false); }
    // The number of the latest connection the broker accepted (0 before the first).
    std::uint64_t Connection() const { return connection_.load(); }
    bool Connected() const { return connected_.load(); }

private:
    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    void Run();
    bool Pause(std::chrono::milliseconds delay);  // false when stopping

    const Settings settings_;
    mosquitto* client_ = nullptr;
    std::thread thread_;
    // connected_: from the broker's acceptance until the loop finds the connection
    // gone (the thread's loop clears it, so that it can tell a loss from a failed try).
    std::atomic<bool> connected_{false}, connected_event_{false};
    std::atomic<std::uint64_t> connection_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Received> queue_;
    std::size_t dropped_ = 0;
};

}  // namespace nvbridge
