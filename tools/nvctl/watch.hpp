// The pieces of `nvctl watch` that need no network: the --set arguments, the
// values of one update cycle, the round trips of its requests, and their table and
// JSON line.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format.hpp"
#include "parse.hpp"

namespace nvctl {

// ---- --set NODE:SLOT=PATTERN -------------------------------------------

// A --set as written: where and what, not yet checked against the node's modules.
struct SetSpec {
    std::string text;  // the argument, for messages
    std::uint16_t node = 0;
    std::uint16_t slot = 0;
    std::string value;  // PATTERN, or analog values separated by commas
};

// Checks the form of every --set: NODE one of `nodes`, SLOT 0..9, a value after
// '=', no position given twice. Throws UsageError.
std::vector<SetSpec> ParseSets(const std::vector<std::string>& args, const NodeList& nodes);

// A write to queue before the first cycle.
struct SetRequest {
    std::uint16_t node = 0;
    std::uint16_t slot = 0;
    std::uint8_t type = 0;
    bool analog = false;
    std::uint32_t pattern = 0;          // digital output
    std::vector<std::uint16_t> values;  // analog output, one per channel
    bool operator==(const SetRequest&) const = default;
};

// Checks a --set against the query answers: the node answered, SLOT holds a
// digital output (PATTERN must fit its points) or an analog output (one value
// 0..65535 per channel, separated by commas). Throws UsageError.
SetRequest ResolveSet(const SetSpec& spec, const std::vector<NodeAnswer>& answers);

// ---- One cycle's picture --------------------------------------------------

// Slot number of the base row (type 0, its serial port 0): the base serial
// record, where a node that did not answer a cycle is reported.
constexpr std::uint16_t kBaseSlot = 81;

// The values a module's buffered reads handed back, by kind (Output.json is an object).
Output DigitalInputValues(std::uint8_t type, std::uint32_t value);
Output DigitalReadbackValues(std::uint8_t type, std::uint32_t value);
Output AnalogValues(const std::vector<std::uint16_t>& channels);
// counts: 8 bytes, channel 1 then channel 2, most significant first.
Output CounterValues(const std::uint8_t* counts, std::uint32_t input_state);
// counts: 4 bytes; further: 2 bytes.
Output HsCounterValues(const std::uint8_t* counts, const std::uint8_t* further, std::uint8_t input_state,
                       std::uint8_t mode_state);
struct PortData {
    std::uint8_t port = 0;
    std::uint8_t status = 0;
    std::vector<std::uint8_t> bytes;
};
Output SerialValues(const std::vector<PortData>& ports);
// number: the NV6915's entered number.
Output PanelValues(std::uint8_t buttons, std::optional<double> number);

struct ModuleSample {
    std::uint16_t slot = 0;  // position, or kBaseSlot
    std::uint8_t type = 0;
    std::uint8_t byte_a = 0, byte_b = 0;
    std::optional<Output> values;        // none for kinds without a buffered read
    std::optional<Output> read_failure;  // the buffered read call itself failed (FailureOutput)
    std::uint32_t error_code = 0;        // the module's error after the cycle
    std::string error_text;
};

struct NodeSample {
    std::uint16_t node = 0;
    std::optional<double> round_trip_ms;  // of its request in this cycle; none when no reply came
    std::uint32_t retries = 0;            // the library's count of re-sent messages
    bool silent = false;                  // the cycle ended without its reply
    std::vector<ModuleSample> modules;
};

struct CycleSample {
    std::uint64_t cycle = 0;  // from 1
    std::int32_t result = 0;  // of NV_Buffered_UpdateNodes
    std::chrono::microseconds elapsed{0};
    std::optional<Output> failure;  // the library's error when result is not 1 (FailureOutput)
    std::string time;               // under --timestamps: when the cycle started (LocalTimestamp)
    std::vector<NodeSample> nodes;
};

// ---- Round trips ------------------------------------------------------------

// Pairs each traced request with its reply by node and sequence number (both read
// from the datagram's header; anything else is ignored) and keeps the time from
// the request's newest attempt to the reply.
class RoundTrips {
public:
    using Clock = std::chrono::steady_clock;
    // Requests awaiting their reply kept per node; older ones are given up.
    static constexpr std::size_t kPendingLimit = 64;

    void Sent(std::span<const std::uint8_t> datagram, Clock::time_point at);
    // A reply to no request awaited (late, duplicated, foreign) changes nothing.
    void Received(std::span<const std::uint8_t> datagram, Clock::time_point at);
    // The node's newest round trip since the last Take, in milliseconds; none
    // when no reply came meanwhile.
    std::optional<double> Take(std::uint16_t node);

private:
    struct Pending {
        std::uint16_t sequence = 0;
        Clock::time_point at;
    };
    std::map<std::uint16_t, std::deque<Pending>> pending_;
    std::map<std::uint16_t, Clock::duration> latest_;
};

// The table shown on a terminal, lines ending in '\n'.
std::string WatchTable(const CycleSample& sample, std::chrono::milliseconds interval);
// The JSON object of one cycle (one line under --json or when not on a terminal).
Json WatchJson(const CycleSample& sample);
// The terminal bytes that replace the previous picture with `table`.
std::string Redraw(std::string_view table);

}  // namespace nvctl
