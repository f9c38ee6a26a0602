/*
 * Simulates a serial interface module with one, two or four ports, each with a receive queue, line
 * parameters, a receiver switch and logs of recent bytes written and received. Incoming bytes
 * reach a port's queue only through arrive: from inject, from a write on a loopback port, from a
 * write on a port that echoes to it, or from the talker text that advance adds as the clock passes
 * whole periods. handle calls advance before every request so that reads see all talker output due
 * by then, and a read drains at most kMaxReadChars bytes. Ports are numbered from 0 on the base
 * type 81 and from 1 on the others.
 */
#include <nodesim/modules/serial.hpp>

#include "support.hpp"

#include <algorithm>
#include <stdexcept>

namespace nodesim {

using detail::config_fail;

namespace {

constexpr std::uint8_t kRead = 64;
constexpr std::uint8_t kWrite = 65;
constexpr std::uint8_t kConfigure = 66;
constexpr std::uint8_t kEnableReceiver = 67;
constexpr std::uint8_t kBaseType = 81;
// 86,400,000 ms is one day, the longest talker period.
constexpr std::uint32_t kMaxPeriodMs = 86'400'000;

// Type 112 has two ports, 113 four, and any other type, meaning the base type, one.
std::size_t ports_of(std::uint8_t type) {
    switch (type) {
        case 112: return 2;
        case 113: return 4;
        default: return 1;  // type 81
    }
}

// A baud code 1 to 7, 7 or 8 data bits, parity 0 to 2 and a stop bit code 1 to 3; anything else
// makes the configure command fail.
bool valid_line(const SerialModule::LineParams& l) {
    return l.baud_code >= 1 && l.baud_code <= 7 && (l.data_bits == 7 || l.data_bits == 8) && l.parity <= 2 &&
           l.stop_bits >= 1 && l.stop_bits <= 3;
}

}  // namespace

SerialModule::SerialModule(const ModuleSpec& spec)
    : Module(spec), first_port_(spec.type == kBaseType ? 0 : 1), ports_(ports_of(spec.type)) {
    const auto& c = detail::config_object(spec.config, {"ports"});
    if (!c.contains("ports")) return;
    // No more entries than the module has ports, and each port may appear only once.
    const auto& list = detail::get_array(c["ports"], "config.ports", 0, ports_.size());
    std::vector<bool> seen(ports_.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string path = "config.ports[" + std::to_string(i) + "]";
        const auto& e = list[i];
        detail::check_keys(e, path, {"port", "mode", "echo_to", "text", "period_ms", "receiver"});
        if (!e.contains("port")) config_fail(path, "missing \"port\"");
        const auto number = static_cast<std::uint8_t>(detail::get_uint(e["port"], path + ".port", 255));
        if (!has_port(number))
            config_fail(path + ".port", "type " + std::to_string(type()) + " has no port " + std::to_string(number));
        // has_port passed, so number - first_port_ is a valid index into seen.
        if (seen[number - first_port_]) config_fail(path + ".port", "port " + std::to_string(number) + " listed twice");
        seen[number - first_port_] = true;
        Port& p = port(number);

        // A port without a mode keeps its written bytes in the log, but they reach no queue.
        std::string mode = "none";
        if (e.contains("mode")) {
            if (!e["mode"].is_string())
                config_fail(path + ".mode", "expected a string, got " + detail::excerpt(e["mode"]));
            mode = e["mode"].get<std::string>();
        }
        // Rejects a key that belongs to another mode, such as text on an echo port.
        auto only_with = [&](const char* key, const char* wanted) {
            if (e.contains(key) && mode != wanted)
                config_fail(path + "." + key, std::string("only with \"mode\": \"") + wanted + "\"");
        };
        only_with("echo_to", "echo");
        only_with("text", "talker");
        only_with("period_ms", "talker");
        if (mode == "none") {
            p.mode = Mode::none;
        } else if (mode == "loopback") {
            p.mode = Mode::loopback;
        } else if (mode == "echo") {
            p.mode = Mode::echo;
            if (!e.contains("echo_to")) config_fail(path, "missing \"echo_to\"");
            p.echo_to = static_cast<std::uint8_t>(detail::get_uint(e["echo_to"], path + ".echo_to", 255));
            // The echo target must exist and differ from the port itself.
            if (!has_port(p.echo_to) || p.echo_to == number)
                config_fail(path + ".echo_to",
                            "expected another port of this module, got " + std::to_string(p.echo_to));
        } else if (mode == "talker") {
            p.mode = Mode::talker;
            if (!e.contains("text")) config_fail(path, "missing \"text\"");
            if (!e.contains("period_ms")) config_fail(path, "missing \"period_ms\"");
            if (!e["text"].is_string())
                config_fail(path + ".text", "expected a string, got " + detail::excerpt(e["text"]));
            const std::string text = e["text"].get<std::string>();
            // The text must fit into an empty queue at least once.
            if (text.empty() || text.size() > kQueueCapacity)
                config_fail(path + ".text", "expected 1 to 1024 bytes, got " + std::to_string(text.size()));
            p.talk.assign(text.begin(), text.end());
            p.period_ms =
                static_cast<std::uint32_t>(detail::get_int(e["period_ms"], path + ".period_ms", 1, kMaxPeriodMs));
        } else {
            config_fail(path + ".mode",
                        "expected \"none\", \"loopback\", \"echo\" or \"talker\", got \"" + detail::clip(mode) + "\"");
        }
        if (e.contains("receiver")) {
            if (!e["receiver"].is_boolean()) config_fail(path + ".receiver", "expected true or false");
            p.receiver_on = e["receiver"].get<bool>();
        }
    }
}

bool SerialModule::has_port(std::uint8_t number) const {
    // The first test keeps the subtraction from going below zero; type 113, for example, accepts
    // ports 1 to 4.
    return number >= first_port_ && std::size_t{number} - first_port_ < ports_.size();
}

SerialModule::Port& SerialModule::port(std::uint8_t number) {
    // Unlike handle, which answers NAK for a missing port, these accessors throw.
    if (!has_port(number)) throw std::out_of_range("nodesim: serial module has no port " + std::to_string(number));
    return ports_[number - first_port_];
}

const SerialModule::Port& SerialModule::port(std::uint8_t number) const {
    if (!has_port(number)) throw std::out_of_range("nodesim: serial module has no port " + std::to_string(number));
    return ports_[number - first_port_];
}

SerialModule::Mode SerialModule::mode(std::uint8_t number) const { return port(number).mode; }
const SerialModule::LineParams& SerialModule::line(std::uint8_t number) const { return port(number).line; }
bool SerialModule::receiver_on(std::uint8_t number) const { return port(number).receiver_on; }
std::vector<std::uint8_t> SerialModule::written(std::uint8_t number) const {
    const RecentBytes& log = port(number).written;
    return {log.bytes.begin(), log.bytes.end()};
}
std::uint64_t SerialModule::written_dropped(std::uint8_t number) const { return port(number).written.dropped; }
std::vector<std::uint8_t> SerialModule::received(std::uint8_t number) const {
    const RecentBytes& log = port(number).received;
    return {log.bytes.begin(), log.bytes.end()};
}
std::uint64_t SerialModule::received_dropped(std::uint8_t number) const { return port(number).received.dropped; }

std::vector<std::uint8_t> SerialModule::pending(std::uint8_t number) const {
    const Port& p = port(number);
    return {p.queue.begin(), p.queue.end()};
}

void SerialModule::RecentBytes::append(std::span<const std::uint8_t> more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    // Keeps only the newest kLogCapacity bytes: if a log kLogCapacity - 2 long gets 5 more, the
    // oldest 3 go and dropped grows by 3.
    if (bytes.size() <= kLogCapacity) return;
    const std::size_t excess = bytes.size() - kLogCapacity;
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped += excess;
}

void SerialModule::inject(std::uint8_t number, std::span<const std::uint8_t> bytes) { arrive(port(number), bytes); }

void SerialModule::arrive(Port& p, std::span<const std::uint8_t> bytes) {
    if (!p.receiver_on) return;  // nobody listens: the bytes pass by
    const std::size_t room = kQueueCapacity - p.queue.size();
    // Bytes that find no room are lost and reported only through the overrun bit; the received log
    // gets just the bytes queued.
    const std::size_t taken = std::min(room, bytes.size());
    p.queue.insert(p.queue.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    p.received.append(bytes.first(taken));
    if (taken < bytes.size()) p.overrun = true;
}

void SerialModule::advance(std::uint32_t now_ms) {
    for (Port& p : ports_) {
        if (p.mode != Mode::talker) continue;
        // The talker speaks at every whole period of the clock: period, 2 x period, ...
        const std::uint64_t due = now_ms / p.period_ms;
        if (due <= p.periods_spoken) {
            p.periods_spoken = due;  // a clock that went back (a new run) starts over
            continue;
        }
        // A long silence of the client fills the queue; more texts than fit change nothing.
        const std::uint64_t most = kQueueCapacity / p.talk.size() + 1;
        // With a period of 1000 ms at 3500 ms, due is 3; if one period had been spoken, two texts
        // arrive now. The cap most ends the loop once a full queue would take no more.
        for (std::uint64_t n = std::min(due - p.periods_spoken, most); n > 0; --n) arrive(p, p.talk);
        p.periods_spoken = due;
    }
}

ReplyItem SerialModule::handle(const RequestItem& request, std::uint32_t now_ms) {
    // The base type also accepts requests with type 0; any other foreign type gets a NAK with
    // kStatusBadCommand.
    const bool own_type = request.type == type() || (type() == kBaseType && request.type == 0);
    if (!own_type) return nak(request, kStatusBadCommand);
    // Talker text due by now_ms is queued first, so a read in this same request sees it.
    advance(now_ms);

    const auto& d = request.data;
    // Every command starts with the port number; a write adds 0 to 254 characters, configure four
    // line bytes and enable one switch byte.
    std::size_t want_min = 1, want_max = 1;
    switch (request.command) {
        case kRead: break;
        case kWrite: want_max = 255; break;
        case kConfigure: want_min = want_max = 5; break;
        case kEnableReceiver: want_min = want_max = 2; break;
        default: return nak(request, kStatusBadCommand);
    }
    if (d.size() < want_min || d.size() > want_max) return nak(request, kStatusBadLength);
    // The length check above ensures d[0] exists.
    if (!has_port(d[0])) return nak(request, kStatusNotPresent);
    const std::uint8_t number = d[0];
    Port& p = port(number);

    switch (request.command) {
        case kRead: {
            std::uint8_t status = 0;
            if (p.overrun) status |= kStatusOverrun;
            if (!p.receiver_on) status |= kStatusReceiverOff;
            // The overrun bit is reported once and then cleared.
            p.overrun = false;
            const std::size_t n = std::min(p.queue.size(), kMaxReadChars);
            ReplyItem reply = ack(request);
            reply.data.reserve(2 + n);
            reply.data.push_back(number);
            reply.data.push_back(status);
            reply.data.insert(reply.data.end(), p.queue.begin(), p.queue.begin() + static_cast<std::ptrdiff_t>(n));
            // Bytes beyond kMaxReadChars stay queued for the next read.
            p.queue.erase(p.queue.begin(), p.queue.begin() + static_cast<std::ptrdiff_t>(n));
            return reply;
        }
        case kWrite: {
            const std::span<const std::uint8_t> chars = std::span(d).subspan(1);
            p.written.append(chars);
            // The log gets every written byte; loopback queues them on the same port and echo on
            // the echo_to port, each only if that port's receiver is on.
            if (p.mode == Mode::loopback) arrive(p, chars);
            if (p.mode == Mode::echo) arrive(port(p.echo_to), chars);
            // The reply repeats the port number followed by a zero status.
            return ack(request, {number, 0});
        }
        case kConfigure: {
            const LineParams line{d[1], d[2], d[3], d[4]};
            // A rejected line leaves the previous parameters in place.
            if (!valid_line(line)) return nak(request, kStatusBadCommand);
            p.line = line;
            return ack(request);
        }
        default:  // kEnableReceiver
            // Any nonzero byte turns the receiver on; turning it off leaves bytes already queued
            // in place.
            p.receiver_on = d[1] != 0;
            return ack(request);
    }
}

}  // namespace nodesim
