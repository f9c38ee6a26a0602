// nodesim: a rack of simulated Norvale nodes behind one real UDP socket.
//
// The library under test cannot tell it from real hardware: it binds the base
// port, answers the requests addressed to the nodes of its rack file, and can
// be told to misbehave (drop, delay, duplicate, corrupt) so the retry and
// reply-check paths are exercised for real.
#pragma once

#include <nodesim/rack.hpp>
#include <nodesim/wire.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace nodesim {

class Module;

// One datagram seen by the simulator, received or sent.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::uint32_t peer_ip = 0;    // IPv4 address of the other end, host byte order
    std::uint16_t peer_port = 0;  // port of the other end, host byte order
};

struct Options {
    std::uint16_t port = kDefaultPort;     // 0: let the system choose (tests)
    std::string bind_address = "0.0.0.0";  // dotted quad
    std::uint64_t seed = 1;                // seeds every random fault decision
    FaultSpec faults;                      // applies to nodes without faults of their own
    std::ostream* trace = nullptr;         // decoded requests and replies go here when set
    bool record = true;                    // keep received()/sent() logs (counts are kept always)
    std::string pcap_path;                 // when set, every datagram sent and received is captured there
    // Datagrams waiting out a delay fault hold at most this many bytes, each counted
    // with kDelayedOverhead bytes of bookkeeping; one that would go past it is dropped
    // (and traced), so a flood of requests under a long delay cannot grow the
    // simulator without bound.
    std::size_t delayed_bytes_limit = std::size_t{64} << 20;
};

inline constexpr std::size_t kDelayedOverhead = 128;

class Simulator {
public:
    Simulator(Rack rack, Options options);
    ~Simulator();  // stops the serving thread
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Binds the socket without serving yet (start() and run() do it when needed), so
    // that port() is known before serving. Throws std::system_error when the socket
    // cannot be opened or bound.
    void open();
    // Binds the socket and serves on a thread of its own. Throws std::system_error
    // when the socket cannot be opened or bound.
    void start();
    // Binds and serves on the calling thread until stop() is called from elsewhere
    // (or a signal handler calls request_stop()).
    void run();
    void stop();
    void request_stop() noexcept;  // async-signal-safe: wakes run() to return

    std::uint16_t port() const;  // the bound port, valid after start()/run() began

    // Every datagram received and sent, in order, since start or clear_log().
    std::vector<Datagram> received() const;
    std::vector<Datagram> sent() const;
    void clear_log();
    // Blocks until at least `count` datagrams have been received or the timeout ends.
    bool wait_received(std::size_t count, std::uint32_t timeout_ms) const;

    // Run-wide faults start as Options::faults, or as the rack's own when Options::faults
    // is left at its defaults. A node's faults from the rack or set_node_faults() replace them.
    void set_faults(const FaultSpec& faults);  // run-wide faults (nodes without their own)
    void set_node_faults(std::uint16_t node, const FaultSpec& faults);
    void clear_node_faults(std::uint16_t node);

    // Sends arbitrary bytes from the simulator's socket (unsolicited datagrams in tests).
    void send_raw(const std::vector<std::uint8_t>& bytes, std::uint32_t ip, std::uint16_t port);

    // When set, a request is answered by whatever the hook returns (zero or more
    // datagrams sent back to the requester) instead of by the modules. Only
    // well-formed requests for hosted nodes reach it; faults do not apply to its
    // datagrams. It runs on the serving thread; an empty function clears it.
    using Script = std::function<std::vector<std::vector<std::uint8_t>>(const Datagram& request)>;
    void set_script(Script script);

    // Module objects for tests to inspect or drive; nullptr when absent. Position as in
    // the rack file (the base entry is the last one).
    // Position == module count is the base's serial port. The serving thread uses the
    // modules while it holds lock_modules(); hold it too while touching them.
    Module* module(std::uint16_t node, std::size_t position);
    std::unique_lock<std::mutex> lock_modules();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace nodesim
