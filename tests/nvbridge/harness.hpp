// What nvbridge's tests and benchmark share: a scratch folder, child processes, a
// mosquitto broker of their own on a free loopback port (MOSQUITTO_PROGRAM names
// the broker), and an MQTT client that keeps every message it receives.
#pragma once

#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/scratch.hpp"

// environ is declared so posix_spawn below can pass this process's own environment to each child.
extern char** environ;

namespace nvbridge_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The limit for every wait in this harness unless a caller gives its own.
inline constexpr auto kWait = 10s;

// Reads the whole file as bytes, with no line-end conversion.
inline std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using nv_test::Scratch;

// A loopback TCP port nobody listens on now.
inline std::uint16_t FreePort() {
    // The address is zeroed, so its port is 0 and the bind lets the kernel pick an unused loopback
    // port, which getsockname then reads back before the socket is closed.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// True when a TCP connect to the loopback port succeeds, that is, when something accepts
// connections there.
inline bool Listening(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A child process with its output in a file.
class Process {
public:
    Process(std::vector<std::string> args, const fs::path& log) {
        // The child's standard output and standard error both go to this log, which is truncated
        // first and readable by its owner only.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) throw std::runtime_error("open " + log.string());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        std::vector<char*> argv;
        // The pointers point into args, which the constructor holds by value, so they stay valid
        // through posix_spawn; the array ends with nullptr as exec-style calls need.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn rather than posix_spawnp, so args[0] must be a path to the program; the
        // child inherits this process's environment.
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fd);
        if (rc != 0) throw std::runtime_error("posix_spawn " + args[0]);
    }
    ~Process() {
        // A child still tracked when the object ends is killed and reaped, so no test leaves it
        // running.
        if (pid_ > 0) Kill(SIGKILL);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Sends the signal and waits for the end; the exit status, or -1 after a signal.
    // A process already waited for is left alone (kill(-1) would hit every process).
    int Kill(int signal) {
        // pid_ is -1 once the child has been reaped, so the stored status is returned without
        // sending a signal.
        if (pid_ <= 0) return status_;
        ::kill(pid_, signal);
        return Wait(kWait);
    }
    // Polls waitpid every 10 ms without blocking. If limit passes first, the child is killed with
    // SIGKILL and reaped, and -2 is returned, which tells a timeout apart from -1 for an end by
    // signal.
    int Wait(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return status_;
        const auto until = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = -1;
                return status_ = -2;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Setting pid_ to -1 marks the child as reaped, so later Kill, Wait and Running calls
        // return the stored status.
        pid_ = -1;
        return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid() const { return pid_; }
    // Reaps the child if it has ended, storing its status as Wait does; true only while it still
    // runs.
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// mosquitto on a loopback port, with a configuration of its own.
class TestBroker {
public:
    TestBroker(const Scratch& scratch, std::uint16_t port, const std::string& extra = "") : port_(port) {
        // The configuration and the log are named after the port, so brokers on different ports in
        // one scratch folder stay apart.
        const fs::path config = scratch / ("mosquitto-" + std::to_string(port) + ".conf");
        std::ofstream(config) << "listener " << port
                              << " 127.0.0.1\npersistence false\n"
                              // Started by root it would drop to the user mosquitto, which cannot read
                              // the test's private folder.
                              << "user root\n"
                              << (extra.empty() ? "allow_anonymous true\n" : extra);
        process_ = std::make_unique<Process>(std::vector<std::string>{MOSQUITTO_PROGRAM, "-c", config.string()},
                                             scratch / ("mosquitto-" + std::to_string(port) + ".log"));
        // The constructor returns only once the broker accepts connections, or throws after kWait.
        const auto until = std::chrono::steady_clock::now() + kWait;
        while (!Listening(port_)) {
            if (std::chrono::steady_clock::now() > until) throw std::runtime_error("mosquitto does not listen");
            std::this_thread::sleep_for(20ms);
        }
    }
    void Kill() { process_->Kill(SIGKILL); }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_;
    std::unique_ptr<Process> process_;
};

struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
    // Taken from the steady clock so tests can measure the time between messages.
    std::chrono::steady_clock::time_point at;  // when the client received it
};

// The test's MQTT client: everything under its filter, in order of arrival.
class Client {
public:
    Client(std::uint16_t port, const std::string& filter, const std::string& user = "",
           const std::string& password = "") {
        // A function-local static runs mosquitto_lib_init once per process however many clients
        // are made, and C++ makes that first run thread-safe.
        static const int init = mosquitto_lib_init();
        (void)init;
        // A null id with a clean session lets the library choose the client id; this is passed as
        // user data so the capture-less callbacks below can reach the object.
        client_ = mosquitto_new(nullptr, true, this);
        if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
        // Subscribing in the connect callback, with QoS 1, ties the subscription to each
        // successful connect. The callback reads filter_, which is why filter_ is set before
        // mosquitto_connect below.
        mosquitto_connect_callback_set(client_, [](mosquitto* m, void* self, int rc) {
            auto* c = static_cast<Client*>(self);
            if (rc == 0) mosquitto_subscribe(m, nullptr, c->filter_.c_str(), 1);
        });
        // The subscription acknowledgement sets subscribed_ under mutex_ and wakes the
        // constructor, which waits for it.
        mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
            auto* c = static_cast<Client*>(self);
            const std::lock_guard<std::mutex> lock(c->mutex_);
            c->subscribed_ = true;
            c->changed_.notify_all();
        });
        mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* c = static_cast<Client*>(self);
            const std::lock_guard<std::mutex> lock(c->mutex_);
            // The payload is copied by its length, so bytes after a NUL are kept; messages are
            // appended in arrival order and every waiter is woken.
            c->messages_.push_back(
                {m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                 m->retain, std::chrono::steady_clock::now()});
            c->changed_.notify_all();
        });
        filter_ = filter;
        if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("test client cannot connect");
        }
        // From here the network loop runs on its own thread. The callbacks run there and take
        // mutex_ before touching the object's state.
        mosquitto_loop_start(client_);
        std::unique_lock<std::mutex> lock(mutex_);
        // Construction fails unless the subscription is acknowledged within kWait, so a test does
        // not go on before it can receive messages.
        if (!changed_.wait_for(lock, kWait, [this] { return subscribed_; })) {
            throw std::runtime_error("test client: no subscription");
        }
    }
    ~Client() {
        // Disconnecting first lets mosquitto_loop_stop, with force false, wait for the loop thread
        // to finish on its own.
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        mosquitto_destroy(client_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Publish(const std::string& topic, const std::string& payload, bool retain = false) {
        // Sent with QoS 1; the payload size is cast to the int the library takes.
        if (mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              retain) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("test client cannot publish on " + topic);
        }
    }

    // The first message from index `from` on `topic` that `accept` takes, waiting up
    // to `limit`; its index is in *at when given.
    std::optional<Message> WaitFor(
        const std::string& topic,
        const std::function<bool(const Message&)>& accept = [](const Message&) { return true; }, std::size_t from = 0,
        std::size_t* at = nullptr, std::chrono::milliseconds limit = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Message> found;
        // The predicate runs under the lock at each wake and rescans from index from, so messages
        // that arrived before the call count too; on a timeout found stays empty.
        changed_.wait_for(lock, limit, [&] {
            for (std::size_t i = from; i < messages_.size(); ++i) {
                if (messages_[i].topic == topic && accept(messages_[i])) {
                    found = messages_[i];
                    if (at != nullptr) *at = i;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Counts messages whose topic equals the text exactly; wildcards in it are not expanded.
    std::size_t Count(const std::string& topic) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const Message& m : messages_) n += m.topic == topic ? 1 : 0;
        return n;
    }
    // The messages received on `topic`, in order of arrival.
    std::vector<Message> Messages(const std::string& topic) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Message> found;
        for (const Message& m : messages_) {
            if (m.topic == topic) found.push_back(m);
        }
        return found;
    }
    std::size_t Size() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }

private:
    mosquitto* client_ = nullptr;
    std::string filter_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool subscribed_ = false;
    std::vector<Message> messages_;
};

inline std::function<bool(const Message&)> Payload(const std::string& text) {
    // Accepts a message whose payload equals text byte for byte.
    return [text](const Message& m) { return m.payload == text; };
}

// A state message whose "values" member has `key` equal to `value`.
inline std::function<bool(const Message&)> Value(const std::string& key, const Json& value) {
    return [key, value](const Message& m) {
        // Parsing without exceptions: a payload that is not JSON gives a discarded value, which is
        // not an object, so the message is not accepted.
        const Json state = Json::parse(m.payload, nullptr, false);
        return state.is_object() && state["values"].is_object() && state["values"].value(key, Json()) == value;
    };
}

// Waits, at most `limit`, until `done` holds; true when it does.
inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
    // Polls every 20 ms; done is checked before each deadline check, so a condition already true
    // returns at once.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace nvbridge_test
