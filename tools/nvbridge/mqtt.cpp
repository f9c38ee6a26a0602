/*
 * Keeps one MQTT connection to the broker alive on a thread of its own, reconnecting after pauses
 * that double from 1 s to 30 s, and speaking MQTT 3.1.1 for the next attempt when a broker refuses
 * MQTT 5. Run() drives mosquitto_loop, and the four callbacks run inside it: they record the
 * attempt, subscribe to the `set` filter, publish "online" and queue received `set` messages under
 * mutex_. Publish, from any thread, queues into outgoing_ under out_mutex_, and PumpLocked hands
 * messages on while fewer than kMaxInFlight await their acknowledgement. Start begins the loop,
 * and Stop ends it, including the retained "offline".
 */
#include "mqtt.hpp"

#include <mqtt_protocol.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "messages.hpp"

namespace nvbridge {

namespace {

// Pauses run 1, 2, 4, 8, 16, then 30 s, since each doubling is capped at kLongestPause; each
// mosquitto_loop call waits at most 100 ms.
constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{30000};
constexpr int kLoopWaitMs = 100;
// Dropped messages are told at most this often.
constexpr std::chrono::seconds kReportEvery{10};
// Leaving: the time for what waits to go out, then for `offline` and the disconnection.
constexpr std::chrono::seconds kFlushWait{1}, kLeaveWait{1};

// libmosquitto is initialised once for the process.
struct Library {
    // The function-local static in the constructor builds this on the first Broker and cleans it
    // up at process exit.
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};

// Turns a failed setup call into a SettingsError that names the step along with libmosquitto's own
// text.
void Check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS) throw SettingsError(std::string(what) + ": " + mosquitto_strerror(rc));
}

// An empty setting reaches libmosquitto as null, meaning not given.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// Null, or text starting with "Unknown", means libmosquitto has no name for the code, so callers
// fall back to the number.
bool Unknown(const char* text) { return text == nullptr || std::strncmp(text, "Unknown", 7) == 0; }

// Only the low byte is shown: 135 gives "0x87", and -1 gives "0xFF".
std::string Hex(int code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(code) & 0xFFu);
    return text;
}

// An MQTT 5 reason code the broker gave, as text.
std::string ReasonText(int reason) {
    // A code with no name reads, for example, "reason code 135 (0x87)".
    const char* text = mosquitto_reason_string(reason);
    return Unknown(text) ? "reason code " + std::to_string(reason) + " (" + Hex(reason) + ")"
                         : std::string(text) + " (" + Hex(reason) + ")";
}

// A CONNACK's refusal: an MQTT 5 reason code, or a 3.1.1 return code.
std::string RefusalText(int protocol, int code) {
    // A 3.1.1 CONNACK carries a return code rather than a reason code, so it goes through the
    // CONNACK strings.
    if (protocol == MQTT_PROTOCOL_V5) return ReasonText(code);
    const char* text = mosquitto_connack_string(code);
    return Unknown(text) ? "return code " + std::to_string(code) : std::string(text);
}

// A libmosquitto error code as text; errno_value is errno as the call left it.
std::string ErrorText(int rc, int errno_value) {
    // Named cases get wording of their own; errno is read only for MOSQ_ERR_ERRNO, and 0 there
    // means the call set none.
    switch (rc) {
        case MOSQ_ERR_CONN_LOST: return "the broker closed the connection";
        case MOSQ_ERR_ERRNO:
            if (errno_value == 0) return "a system call failed";
            return std::error_code(errno_value, std::generic_category()).message();
        case MOSQ_ERR_NO_CONN: return "the connection ended";
        case MOSQ_ERR_UNKNOWN: return "an error libmosquitto does not name (code 13)";
        case MOSQ_ERR_MALFORMED_PACKET: return "the broker sent a malformed packet";
        case MOSQ_ERR_LOOKUP: return "the broker's host name cannot be looked up";
        case MOSQ_ERR_TLS_HANDSHAKE: return "the TLS handshake failed";
        case MOSQ_ERR_OVERSIZE_PACKET: return "the message is larger than the broker takes";
        case MOSQ_ERR_QOS_NOT_SUPPORTED: return "the broker does not take this QoS";
        case MOSQ_ERR_RETAIN_NOT_SUPPORTED: return "the broker does not take retained messages";
        case MOSQ_ERR_TIMEOUT: return "timed out";
        default: break;
    }
    const char* text = mosquitto_strerror(rc);
    return Unknown(text) ? "libmosquitto error " + std::to_string(rc) : std::string(text);
}

// The client id: the one given, or one of this process's own, so that two bridges
// left at the default do not take each other's session.
std::string ClientIdOf(const Settings& settings) {
    // The buffer is one byte longer than gethostname may fill, so the name stays NUL-terminated
    // even when truncated; a failure gives an empty host.
    if (settings.client_id) return *settings.client_id;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return DefaultClientId(host, settings.prefix, static_cast<long>(::getpid()));
}

// Any protocol other than 5 is named 3.1.1.
const char* ProtocolName(int protocol) { return protocol == MQTT_PROTOCOL_V5 ? "MQTT 5" : "MQTT 3.1.1"; }

}  // namespace

// The client uses a clean session and gets `this` as the context every callback casts back. The
// will is a retained "offline" (7 bytes) at the configured QoS. TLS is set up only when a CA or
// certificate file is given, and a password is sent only with a user name and a password file.
Broker::Broker(const Settings& settings, const std::string& password)
    : settings_(settings), client_id_(ClientIdOf(settings)) {
    static Library library;
    client_ = mosquitto_new(client_id_.c_str(), true, this);
    if (client_ == nullptr) throw SettingsError("cannot create the MQTT client");
    try {
        // This program runs the loop on its own thread.
        Check(mosquitto_threaded_set(client_, true), "MQTT client");
        // Run() sets the version again before each attempt; this call only checks that the option
        // is taken.
        Check(mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5), "MQTT 5");
        const std::string will_topic = BridgeStatusTopic(settings_.prefix);
        Check(mosquitto_will_set(client_, will_topic.c_str(), 7, "offline", settings_.qos, true), "last will");
        if (!settings_.tls_ca_file.empty() || !settings_.tls_cert_file.empty()) {
            Check(mosquitto_tls_set(client_, OrNull(settings_.tls_ca_file), nullptr, OrNull(settings_.tls_cert_file),
                                    OrNull(settings_.tls_key_file), nullptr),
                  "TLS files");
        }
        if (!settings_.username.empty()) {
            Check(mosquitto_username_pw_set(client_, settings_.username.c_str(),
                                            settings_.password_file.empty() ? nullptr : password.c_str()),
                  "user name");
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the client is freed here.
        mosquitto_destroy(client_);
        throw;
    }
    // Callbacks are set after the try, since setting them returns nothing to check.
    mosquitto_connect_v5_callback_set(client_, &Broker::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &Broker::OnDisconnect);
    mosquitto_publish_v5_callback_set(client_, &Broker::OnPublish);
    mosquitto_message_v5_callback_set(client_, &Broker::OnMessage);
}

// The loop thread uses client_, so it is joined before the client is freed.
Broker::~Broker() {
    Stop();
    mosquitto_destroy(client_);
}

void Broker::Start() {
    // Run() keeps going until Stop.
    thread_ = std::thread([this] { Run(); });
}

// stopping_ is set under mutex_ so the predicate in Pause sees it; the notify ends a pause early.
// A second call finds the thread already joined.
void Broker::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Nothing is queued while disconnected, and 0 is returned. Otherwise the result is the number of
// connections made so far (1 for the first). OnConnect raises that number before it sets
// connected_, so a caller that sees connected_ true also reads the new number.
std::uint64_t Broker::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!connected_.load()) return 0;
    const std::uint64_t connection = connection_.load();
    const std::lock_guard<std::mutex> lock(out_mutex_);
    outgoing_.Push({topic, payload, retain});
    PumpLocked();
    return connection;
}

// PumpLocked expects out_mutex_ held; this takes it.
void Broker::Pump() {
    const std::lock_guard<std::mutex> lock(out_mutex_);
    PumpLocked();
}

// Sends in queue order. A message that is handed over is popped, and its in-flight count is
// released by OnPublish. A refused one is counted, kept as the last refusal and popped, so it
// cannot block those behind it. One that meets a lost connection stays at the front.
void Broker::PumpLocked() {
    while (connected_.load() && in_flight_.load() < kMaxInFlight) {
        const Outgoing* m = outgoing_.Front();
        if (m == nullptr) return;
        // Counted before it is handed over: its callback may come before this call returns.
        in_flight_.fetch_add(1);
        const int rc = mosquitto_publish_v5(client_, nullptr, m->topic.c_str(), static_cast<int>(m->payload.size()),
                                            m->payload.data(), settings_.qos, m->retain, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) Settle();
        // Gone with the connection: it waits for the next one.
        if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) return;
        if (rc != MOSQ_ERR_SUCCESS) {
            ++refused_;
            refusal_ = m->topic + ": " + ErrorText(rc, 0);
        }
        outgoing_.Pop();
    }
}

// Decrements, but never below zero: a QoS 0 reconnect resets the count to 0, and acknowledgements
// that arrive later must not drive it negative. A failed exchange reloads n.
void Broker::Settle() {
    int n = in_flight_.load();
    while (n > 0 && !in_flight_.compare_exchange_weak(n, n - 1)) {}
}

// Reports at most once per 10 s unless `now`; a zero last_report_ means nothing was reported yet.
// The time is stored only when something is printed, so a quiet stretch does not hold back the
// next report. The counts are read under out_mutex_ and printed outside it.
void Broker::ReportDropped(bool now) {
    const auto time = std::chrono::steady_clock::now();
    if (!now && last_report_ != std::chrono::steady_clock::time_point{} && time - last_report_ < kReportEvery) return;
    std::uint64_t dropped = 0, refused = 0;
    std::string refusal;
    std::size_t waiting = 0;
    {
        const std::lock_guard<std::mutex> lock(out_mutex_);
        dropped = outgoing_.TakeDropped();
        refused = std::exchange(refused_, 0);
        refusal = refusal_;
        waiting = outgoing_.Count();
    }
    if (dropped == 0 && refused == 0) return;
    last_report_ = time;
    if (dropped > 0) {
        std::fprintf(stderr,
                     "nvbridge: %llu message(s) dropped while the broker was not taking them (%zu waiting, answers "
                     "to writes up to %zu bytes)\n",
                     static_cast<unsigned long long>(dropped), waiting, kOutgoingBudget);
    }
    if (refused > 0) {
        std::fprintf(stderr, "nvbridge: %llu message(s) not published, the last on %s\n",
                     static_cast<unsigned long long>(refused), refusal.c_str());
    }
}

// Moves out everything received and empties the queue. dropped_ counts drops since the last Take
// and is reset here, while sets_dropped_ keeps the total for Count.
std::vector<Received> Broker::Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Received> taken(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
    queue_.clear();
    if (dropped_ > 0) {
        std::fprintf(stderr, "nvbridge: %zu set message(s) dropped: more than %zu waiting\n", dropped_, kQueueLimit);
        dropped_ = 0;
    }
    return taken;
}

// The first connection is not a reconnect: a connection_ of 3 gives 2. The two locks are taken one
// after the other, never together.
Broker::Counts Broker::Count() {
    Counts counts;
    const std::uint64_t connections = connection_.load();
    counts.reconnects = connections > 0 ? connections - 1 : 0;
    counts.published = published_.load(std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        counts.sets_dropped = sets_dropped_;
    }
    const std::lock_guard<std::mutex> lock(out_mutex_);
    counts.queued = outgoing_.Count();
    return counts;
}

void Broker::OnConnect(mosquitto* client, void* context, int rc, int, const mosquitto_property* properties) {
    auto* self = static_cast<Broker*>(context);
    Attempt& attempt = self->attempt_;
    attempt.answered = true;
    attempt.connack = rc;
    if (rc != 0) return;  // the loop ends the attempt, and Run() tells why
    if (attempt.protocol == MQTT_PROTOCOL_V5) {
        // The broker may set a keep-alive of its own.
        std::uint16_t keepalive = 0;
        // A non-null result means the broker sent the property.
        if (mosquitto_property_read_int16(properties, MQTT_PROP_SERVER_KEEP_ALIVE, &keepalive, false) != nullptr) {
            attempt.keepalive_s = keepalive;
        }
    }
    // MQTT 5: the retain flag of a `set` as its publisher set it, also when the
    // message is delivered at once, so that a retained write is refused at once.
    const int options = attempt.protocol == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0;
    const std::string filter = SetFilter(self->settings_.prefix);
    mosquitto_subscribe_v5(client, nullptr, filter.c_str(), self->settings_.qos, options, nullptr);
    // QoS 0 messages not written by the end of the last connection went with it
    // unannounced; QoS 1 and 2 ones are sent again, and acknowledged, on this one.
    if (self->settings_.qos == 0) self->in_flight_.store(0);
    const std::string status = BridgeStatusTopic(self->settings_.prefix);
    self->in_flight_.fetch_add(1);
    if (mosquitto_publish_v5(client, nullptr, status.c_str(), 6, "online", self->settings_.qos, true, nullptr) !=
        MOSQ_ERR_SUCCESS) {
        self->Settle();
    }
    if (attempt.protocol != MQTT_PROTOCOL_V5 && self->spoken_ != attempt.protocol) {
        std::fprintf(stderr,
                     "nvbridge: the broker at %s:%u does not take MQTT 5: speaking MQTT 3.1.1, with which a retained "
                     "set message is refused only when the broker delivers it again, not when it is published\n",
                     self->settings_.host.c_str(), self->settings_.port);
    }
    self->spoken_ = attempt.protocol;
    std::fprintf(stderr, "nvbridge: connected to %s:%u as %s (%s)\n", self->settings_.host.c_str(),
                 self->settings_.port, self->client_id_.c_str(), ProtocolName(attempt.protocol));
    self->connection_.fetch_add(1);
    self->connected_.store(true);
    self->connected_event_.store(true);
}

void Broker::OnDisconnect(mosquitto*, void* context, int rc, const mosquitto_property*) {
    // The broker's DISCONNECT gives its MQTT 5 reason code (0x80 and up for a
    // fault), libmosquitto its own error code; either may be followed by a 0.
    auto* self = static_cast<Broker*>(context);
    // Keeps the first nonzero code of the attempt, so a trailing 0 does not wipe it out.
    if (self->attempt_.disconnect == 0) self->attempt_.disconnect = rc;
}

// Every acknowledgement releases a slot, but only a reason below 0x80 counts as published.
void Broker::OnPublish(mosquitto*, void* context, int, int reason, const mosquitto_property*) {
    auto* self = static_cast<Broker*>(context);
    self->Settle();
    if (reason >= 0x80) {
        // An MQTT 5 broker acknowledged it, but refused it (not authorised, quota...).
        const std::lock_guard<std::mutex> lock(self->out_mutex_);
        ++self->refused_;
        self->refusal_ = "the broker refused it: " + ReasonText(reason);
        return;
    }
    self->published_.fetch_add(1, std::memory_order_relaxed);
}

// A 5000-byte payload is queued with size 5000 and an empty payload. Once kQueueLimit messages
// wait, the new one is dropped and counted twice: once for Take's report and once for the running
// total.
void Broker::OnMessage(mosquitto*, void* context, const mosquitto_message* message, const mosquitto_property*) {
    auto* self = static_cast<Broker*>(context);
    Received r;
    r.topic = message->topic != nullptr ? message->topic : "";
    r.retained = message->retain;
    r.size = message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0;
    // An overlong payload is kept by its length only: its answer needs no more.
    if (r.size <= kMaxSetPayload && r.size > 0) r.payload.assign(static_cast<const char*>(message->payload), r.size);
    const std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->queue_.size() >= kQueueLimit) {
        ++self->dropped_;
        ++self->sets_dropped_;
        return;
    }
    self->queue_.push_back(std::move(r));
}

// True when the whole delay passed; false as soon as stopping_ is set, or at once if it already
// was.
bool Broker::Pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

// Checks in order: session taken over, a broker reason of 0x80 or above, keep-alive, then
// MOSQ_ERR_NO_CONN replaced by the recorded disconnect code. A lost connection after the broker
// had answered gets the client-id hint.
std::string Broker::EndText(int rc, int errno_value) const {
    const int reason = attempt_.disconnect;
    if (reason == MQTT_RC_SESSION_TAKEN_OVER) {
        return "session taken over: another client connected with the client id \"" + client_id_ +
               "\"; give each bridge a client id of its own";
    }
    if (reason >= 0x80) return "the broker disconnected: " + ReasonText(reason);
    if (rc == MOSQ_ERR_KEEPALIVE || reason == MOSQ_ERR_KEEPALIVE) {
        return "the broker did not answer within the keep-alive of " + std::to_string(attempt_.keepalive_s) + " s";
    }
    if (rc == MOSQ_ERR_NO_CONN && reason > 0) rc = reason;
    if (rc == MOSQ_ERR_CONN_LOST && attempt_.answered) {
        return "the broker closed the connection; some brokers do so without a reason when another client connects "
               "with the same client id \"" +
               client_id_ + "\"";
    }
    return ErrorText(rc, errno_value);
}

// Tells whether this failed attempt shows a broker that does not speak MQTT 5, so that the next
// attempt can use 3.1.1.
bool Broker::RefusedMqtt5(int rc) const {
    if (attempt_.protocol != MQTT_PROTOCOL_V5) return false;
    // A broker of MQTT 3.1.1 answers an MQTT 5 CONNECT with a 3.1.1 CONNACK
    // "unacceptable protocol version", which reads as a malformed MQTT 5 one, or
    // closes the connection without a word.
    if (attempt_.answered) return attempt_.connack == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
    return rc == MOSQ_ERR_MALFORMED_PACKET || rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_CONN_LOST;
}

// `ever` switches from connect to reconnect, which reuses the host and port of the first call.
// `mqtt311` lasts for one attempt only, so after a 3.1.1 connection is lost, MQTT 5 is tried
// again. `reported` keeps a failure from being printed again until a connection succeeds.
void Broker::Run() {
    std::chrono::milliseconds pause = kFirstPause;
    bool ever = false, socket = false, reported = false, mqtt311 = false;
    auto stopping = [this] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    };
    auto report = [&](const char* what, const std::string& why) {
        std::fprintf(stderr, "nvbridge: %s the broker at %s:%u (%s); trying again\n", what, settings_.host.c_str(),
                     settings_.port, why.c_str());
        reported = true;
    };
    while (!stopping()) {
        if (!socket) {
            attempt_ = Attempt{};
            attempt_.protocol = mqtt311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5;
            attempt_.keepalive_s = settings_.keepalive_s;
            mqtt311 = false;
            mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, attempt_.protocol);
            // Without waiting for the broker's answer: the loop below completes the
            // connection, so a stop is never held up by a broker that does not answer.
            errno = 0;
            const int rc =
                ever ? mosquitto_reconnect_async(client_)
                     : mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port, settings_.keepalive_s);
            if (rc == MOSQ_ERR_SUCCESS) {
                ever = socket = true;
                continue;
            }
            if (!reported) report("cannot reach", ErrorText(rc, errno));
            if (!Pause(pause)) break;
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        errno = 0;
        const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
        const int loop_errno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            // Only a connected loop resets the backoff and the report flag, and pumps the queue.
            if (connected_.load()) {
                pause = kFirstPause;
                reported = false;
                Pump();
            }
            ReportDropped(false);
            continue;
        }
        // The next pass starts a new attempt. A lost connection is always reported; a refusal of
        // MQTT 5 is retried at once, without a pause.
        socket = false;
        if (connected_.exchange(false)) {
            report("lost", EndText(rc, loop_errno));
        } else if (RefusedMqtt5(rc)) {
            mqtt311 = true;  // at once, in MQTT 3.1.1
            continue;
        } else if (!reported) {
            if (attempt_.answered && attempt_.connack != 0) {
                std::fprintf(stderr, "nvbridge: the broker at %s:%u refused the connection (%s); trying again\n",
                             settings_.host.c_str(), settings_.port,
                             RefusalText(attempt_.protocol, attempt_.connack).c_str());
                reported = true;
            } else {
                report("cannot reach", EndText(rc, loop_errno));
            }
        }
        if (!Pause(pause)) break;
        pause = std::min(pause * 2, kLongestPause);
    }
    // Leave only when connected. Clearing connected_ afterwards makes every later Publish return
    // 0.
    if (socket && connected_.load()) Leave();
    connected_.store(false);
    ReportDropped(true);
    const std::lock_guard<std::mutex> lock(out_mutex_);
    if (!outgoing_.Empty()) {
        std::fprintf(stderr, "nvbridge: %zu message(s) still waiting for the broker were not published\n",
                     outgoing_.Count());
    }
}

// Spends up to 1 s pumping and looping until outgoing_ is empty; a loop failure ends it without
// "offline". A normal disconnection discards the will, so "offline" is published explicitly, then
// up to 1 s lets it and the DISCONNECT go out.
void Broker::Leave() {
    // What waits goes out first, as far as the broker takes it in time.
    const auto flushed = std::chrono::steady_clock::now() + kFlushWait;
    while (std::chrono::steady_clock::now() < flushed) {
        Pump();
        {
            const std::lock_guard<std::mutex> lock(out_mutex_);
            if (outgoing_.Empty()) break;
        }
        if (mosquitto_loop(client_, kLoopWaitMs, 1) != MOSQ_ERR_SUCCESS) return;
    }
    const std::string status = BridgeStatusTopic(settings_.prefix);
    mosquitto_publish_v5(client_, nullptr, status.c_str(), 7, "offline", settings_.qos, true, nullptr);
    mosquitto_disconnect_v5(client_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    // Let the two leave: the loop ends with MOSQ_ERR_NO_CONN once disconnected.
    const auto until = std::chrono::steady_clock::now() + kLeaveWait;
    while (std::chrono::steady_clock::now() < until && mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS) {}
}

}  // namespace nvbridge
