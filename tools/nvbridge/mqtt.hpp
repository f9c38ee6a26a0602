// The broker connection on a thread of its own: connects, keeps the connection
// with libmosquitto's loop, and after a loss reconnects with a growing pause
// (1 s doubling up to 30 s). The cycle thread only hands messages over and takes
// the `set` messages received; nothing it calls waits for the broker.
//
// It speaks MQTT 5, so that the subscription can ask for the retain flag as
// published: a retained `set` is then seen as such when it is published, not
// only when the broker delivers it again. A broker that refuses MQTT 5 is spoken
// to in MQTT 3.1.1 on that connection. What is published waits in a bounded queue
// of this class's own (outgoing.hpp) and is handed to libmosquitto only while
// fewer than kMaxInFlight messages are unacknowledged.
#pragma once

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outgoing.hpp"
#include "settings.hpp"

namespace nvbridge {

struct Received {
    std::string topic;
    std::string payload;    // empty when the payload was too long to keep
    std::size_t size = 0;   // the payload's length as received
    bool retained = false;  // published retained (as MQTT 5 tells), or delivered from the broker's store
};

class Broker {
public:
    // Messages kept until the cycle thread takes them; more are dropped (counted).
    static constexpr std::size_t kQueueLimit = 1000;
    // Messages handed to libmosquitto and not yet acknowledged (QoS 1, 2) or
    // written (QoS 0), at most.
    static constexpr int kMaxInFlight = 64;
    // Bytes of topic and payload that messages other than retained ones may hold
    // while they wait for the broker; more are dropped, counted in the log.
    static constexpr std::size_t kOutgoingBudget = 1 << 20;

    // Sets up the client: the last will `offline` on the bridge's status topic,
    // TLS files, user name and the password (copied into the client, not kept here).
    // Throws SettingsError for settings libmosquitto refuses.
    Broker(const Settings& settings, const std::string& password);
    ~Broker();  // Stop()
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    void Start();
    // Hands over what waits (for up to a second), publishes `offline` on the
    // bridge's status topic, disconnects (waiting up to a second for both to
    // leave) and ends the thread.
    void Stop();

    // Queues a message for the broker and returns the number of the connection now
    // (1 for the first, counting every connection the broker accepted), or 0 when
    // there is no connection now: the message is dropped, and whatever is retained
    // is published again on the next connection. A queued message goes out as soon
    // as the broker takes more; a retained one replaces the retained one still
    // waiting on its topic, any other is dropped (counted in the log) beyond
    // kOutgoingBudget. One still waiting when the connection is lost goes out on
    // the next.
    std::uint64_t Publish(const std::string& topic, const std::string& payload, bool retain);
    // The `set` messages received since the last call.
    std::vector<Received> Take();
    // True once after each connection the broker accepted: time to publish the
    // retained state again, as far as the connection has not had it.
    bool TakeConnected() { return connected_event_.exchange(false); }
    // The number of the latest connection the broker accepted (0 before the first).
    std::uint64_t Connection() const { return connection_.load(); }
    bool Connected() const { return connected_.load(); }

    // What the health message tells of the broker connection, counted since the start.
    struct Counts {
        std::uint64_t reconnects = 0;    // connections the broker accepted after the first
        std::uint64_t published = 0;     // messages the broker acknowledged (QoS 0: written to it)
        std::uint64_t sets_dropped = 0;  // set messages dropped: more than kQueueLimit waiting
        std::size_t queued = 0;          // messages waiting in the outgoing queue now
    };
    Counts Count();

private:
    static void OnConnect(mosquitto* client, void* self, int rc, int flags, const mosquitto_property* properties);
    static void OnDisconnect(mosquitto* client, void* self, int rc, const mosquitto_property* properties);
    static void OnPublish(mosquitto* client, void* self, int mid, int reason, const mosquitto_property* properties);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message,
                          const mosquitto_property* properties);
    void Run();
    bool Pause(std::chrono::milliseconds delay);  // false when stopping
    // Hands waiting messages to libmosquitto while the connection has room for
    // them (PumpLocked: out_mutex_ held).
    void Pump();
    void PumpLocked();
    // One message fewer in flight.
    void Settle();
    // Logs what was dropped or refused meanwhile: at once when `now`, otherwise at
    // most every ten seconds.
    void ReportDropped(bool now);
    // Why the connection attempt in progress ended, from the loop's result and
    // what the callbacks saw; errno_value is errno right after the loop returned.
    std::string EndText(int rc, int errno_value) const;
    // True when the attempt ended as a broker of MQTT 3.1.1 ends an MQTT 5 one.
    bool RefusedMqtt5(int rc) const;
    // Stop() on a live connection.
    void Leave();

    const Settings settings_;
    const std::string client_id_;
    mosquitto* client_ = nullptr;
    std::thread thread_;
    // connected_: from the broker's acceptance until the loop finds the connection
    // gone (the thread's loop clears it, so that it can tell a loss from a failed try).
    std::atomic<bool> connected_{false}, connected_event_{false};
    std::atomic<std::uint64_t> connection_{0};
    // Messages the broker acknowledged: counted by the broker thread, read by the cycle thread.
    std::atomic<std::uint64_t> published_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Received> queue_;
    std::size_t dropped_ = 0;
    std::uint64_t sets_dropped_ = 0;  // dropped_ since the start, never taken

    // The messages on their way out, and those handed over but not yet acknowledged.
    std::mutex out_mutex_;
    OutgoingQueue outgoing_{kOutgoingBudget};
    std::atomic<int> in_flight_{0};
    std::uint64_t refused_ = 0;  // messages libmosquitto would not take (out_mutex_)
    std::string refusal_;        // why the last of them was not taken (out_mutex_)

    // The broker thread's own: the connection attempt in progress, as the callbacks
    // (run inside libmosquitto's loop, on that thread) saw it.
    struct Attempt {
        int protocol = 0;       // MQTT_PROTOCOL_V5 or MQTT_PROTOCOL_V311
        bool answered = false;  // a CONNACK came
        int connack = 0;        // its reason code (MQTT 5) or return code (3.1.1)
        int disconnect = 0;     // the first non-zero reason the disconnect callback gave
        int keepalive_s = 0;    // the keep-alive in force
    } attempt_;
    int spoken_ = 0;  // the protocol of the last connection the broker accepted
    std::chrono::steady_clock::time_point last_report_{};
};

}  // namespace nvbridge
