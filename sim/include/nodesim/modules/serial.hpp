// Serial ports: the base's own port (type 81, port 0) and the serial modules
// (type 112: ports 1 and 2; type 113: ports 1 to 4).
//
// Command 64 reads what a port has received: [port] in, [port, status, up to 253
// characters] out. Command 65 writes characters: [port, characters...] in,
// [port, write status] out. Command 66 sets the line parameters (port, baud code,
// data bits, parity code, stop bits), command 67 switches the receiver (port, flag).
// The base port answers to type byte 0 as well as 81. A port the module does not
// have is refused with status 3, line parameters out of range with status 2.
//
// What a port does with written characters is set per port in the rack file:
// nothing, loopback (they arrive on the same port), echo (they arrive on another
// port of the module) or, independently of writes, a talker that puts a text on
// the line every period of the simulator's clock. Arriving bytes wait in a receive
// queue of 1024 bytes while the receiver is on; bytes that do not fit are lost and
// the next read reports the overrun. For inspection each port keeps the newest
// 8 KiB written to it and received by it, and counts the older bytes let go, so a
// long run of traffic does not grow the simulator.
#pragma once

#include <nodesim/module.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace nodesim {

class SerialModule : public Module {
public:
    enum class Mode { none, loopback, echo, talker };

    struct LineParams {
        std::uint8_t baud_code = 5;  // 1 to 7: 300 to 38400 baud
        std::uint8_t data_bits = 8;  // 7 or 8
        std::uint8_t parity = 0;     // 0 none, 1 odd, 2 even
        std::uint8_t stop_bits = 1;  // 1, 2 or 3 (1.5)
        bool operator==(const LineParams&) const = default;
    };

    static constexpr std::size_t kQueueCapacity = 1024;
    static constexpr std::size_t kMaxReadChars = 253;  // what one reply item holds after port and status
    static constexpr std::size_t kLogCapacity = 8192;  // bytes written() and received() keep per port
    // Port status bits of a read reply.
    static constexpr std::uint8_t kStatusOverrun = 0x01;      // bytes were lost since the last read
    static constexpr std::uint8_t kStatusReceiverOff = 0x02;  // the receiver is switched off

    explicit SerialModule(const ModuleSpec& spec);  // throws RackError for a bad config
    ReplyItem handle(const RequestItem& request, std::uint32_t now_ms) override;

    // Port numbers as on the wire: 0 for the base port, from 1 on a module.
    std::uint8_t first_port() const { return first_port_; }
    std::size_t port_count() const { return ports_.size(); }
    bool has_port(std::uint8_t port) const;

    // Getters and setters throw std::out_of_range for a port the module lacks.
    Mode mode(std::uint8_t port) const;
    const LineParams& line(std::uint8_t port) const;
    bool receiver_on(std::uint8_t port) const;
    // The newest characters clients wrote to the port, at most kLogCapacity, in order.
    std::vector<std::uint8_t> written(std::uint8_t port) const;
    // How many older written characters no longer stand in written().
    std::uint64_t written_dropped(std::uint8_t port) const;
    // The newest bytes that entered the port's receive queue (read or not), at most
    // kLogCapacity, in order.
    std::vector<std::uint8_t> received(std::uint8_t port) const;
    // How many older received bytes no longer stand in received().
    std::uint64_t received_dropped(std::uint8_t port) const;
    // Bytes waiting to be read.
    std::vector<std::uint8_t> pending(std::uint8_t port) const;

    // Bytes arriving on the port's line now, as a device on the far end would send them.
    void inject(std::uint8_t port, std::span<const std::uint8_t> bytes);
    // Lets the talkers speak up to `now_ms` (each request does this first).
    void advance(std::uint32_t now_ms);

private:
    // The newest bytes of a stream, at most kLogCapacity, and how many older ones went.
    struct RecentBytes {
        std::deque<std::uint8_t> bytes;
        std::uint64_t dropped = 0;
        void append(std::span<const std::uint8_t> more);
    };
    struct Port {
        Mode mode = Mode::none;
        std::uint8_t echo_to = 0;
        std::vector<std::uint8_t> talk;
        std::uint32_t period_ms = 1000;
        std::uint64_t periods_spoken = 0;  // talker periods accounted for
        LineParams line;
        bool receiver_on = true;
        bool overrun = false;
        std::deque<std::uint8_t> queue;
        RecentBytes written;
        RecentBytes received;
    };
    Port& port(std::uint8_t number);
    const Port& port(std::uint8_t number) const;
    void arrive(Port& p, std::span<const std::uint8_t> bytes);

    std::uint8_t first_port_;
    std::vector<Port> ports_;
};

}  // namespace nodesim
