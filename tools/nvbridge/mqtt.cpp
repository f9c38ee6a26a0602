#include "mqtt.hpp"

#include <mosquitto.h>

#include <chrono>
#include <cstdio>

#include "messages.hpp"

namespace nvbridge {

namespace {

constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{30000};
constexpr int kLoopWaitMs = 100;

// libmosquitto is initialised once for the process.
struct Library {
    Library() { mosquitto_lib_init(); }
    ~Library() { mosquitto_lib_cleanup(); }
};

void Check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS) throw SettingsError(std::string(what) + ": " + mosquitto_strerror(rc));
}

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

Broker::Broker(const Settings& settings, const std::string& password) : settings_(settings) {
    static Library library;
    client_ = mosquitto_new(settings_.client_id.c_str(), true, this);
    if (client_ == nullptr) throw SettingsError("cannot create the MQTT client");
    try {
        // This program runs the loop on its own thread.
        Check(mosquitto_threaded_set(client_, true), "MQTT client");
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
        mosquitto_destroy(client_);
        throw;
    }
    mosquitto_connect_callback_set(client_, &Broker::OnConnect);
    mosquitto_message_callback_set(client_, &Broker::OnMessage);
}

Broker::~Broker() {
    Stop();
    mosquitto_destroy(client_);
}

void Broker::Start() {
    thread_ = std::thread([this] { Run(); });
}

void Broker::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::uint64_t Broker::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!connected_.load()) return 0;
    const std::uint64_t connection = connection_.load();
    const int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     settings_.qos, retain);
    return rc == MOSQ_ERR_SUCCESS ? connection : 0;
}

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

void Broker::OnConnect(mosquitto* client, void* context, int rc) {
    auto* self = static_cast<Broker*>(context);
    if (rc != 0) {
        std::fprintf(stderr, "nvbridge: the broker refused the connection: %s\n", mosquitto_connack_string(rc));
        return;
    }
    const std::string filter = SetFilter(self->settings_.prefix);
    mosquitto_subscribe(client, nullptr, filter.c_str(), self->settings_.qos);
    const std::string status = BridgeStatusTopic(self->settings_.prefix);
    mosquitto_publish(client, nullptr, status.c_str(), 6, "online", self->settings_.qos, true);
    std::fprintf(stderr, "nvbridge: connected to %s:%u\n", self->settings_.host.c_str(), self->settings_.port);
    self->connection_.fetch_add(1);
    self->connected_.store(true);
    self->connected_event_.store(true);
}

void Broker::OnMessage(mosquitto*, void* context, const mosquitto_message* message) {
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
        return;
    }
    self->queue_.push_back(std::move(r));
}

bool Broker::Pause(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, delay, [this] { return stopping_; });
}

void Broker::Run() {
    std::chrono::milliseconds pause = kFirstPause;
    bool ever = false, socket = false, reported = false;
    auto stopping = [this] {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    };
    auto report = [&](const char* what, int rc) {
        std::fprintf(stderr, "nvbridge: %s the broker at %s:%u (%s); trying again\n", what, settings_.host.c_str(),
                     settings_.port, mosquitto_strerror(rc));
        reported = true;
    };
    while (!stopping()) {
        if (!socket) {
            // Without waiting for the broker's answer: the loop below completes the
            // connection, so a stop is never held up by a broker that does not answer.
            const int rc =
                ever ? mosquitto_reconnect_async(client_)
                     : mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port, settings_.keepalive_s);
            if (rc == MOSQ_ERR_SUCCESS) {
                ever = socket = true;
                continue;
            }
            if (!reported) report("cannot reach", rc);
            if (!Pause(pause)) break;
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        const int rc = mosquitto_loop(client_, kLoopWaitMs, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (connected_.load()) {
                pause = kFirstPause;
                reported = false;
            }
            continue;
        }
        socket = false;
        if (connected_.exchange(false)) {
            report("lost", rc);
        } else if (!reported) {
            report("cannot reach", rc);
        }
        if (!Pause(pause)) break;
        pause = std::min(pause * 2, kLongestPause);
    }
    if (socket && connected_.load()) {
        const std::string status = BridgeStatusTopic(settings_.prefix);
        mosquitto_publish(client_, nullptr, status.c_str(), 7, "offline", settings_.qos, true);
        mosquitto_disconnect(client_);
        // Let the two leave: the loop ends with MOSQ_ERR_NO_CONN once disconnected.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until &&
               mosquitto_loop(client_, kLoopWaitMs, 1) == MOSQ_ERR_SUCCESS) {}
    }
    connected_.store(false);
}

}  // namespace nvbridge
