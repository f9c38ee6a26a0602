#include "watcher.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "NorvaleProtocol.h"
#include "commands.hpp"
#include "modules.hpp"

namespace nvctl {

namespace {

constexpr std::uint8_t kCounterControl = 0x11;  // both channels enabled, nothing reset
constexpr std::size_t kSerialReadSize = 253;    // what a serial read may hand back

// One row per module the node reported, then the base row; the base's own query
// entry (type 0) only lends its model bytes to the base row.
std::vector<NodeSample> Layout(const std::vector<NodeAnswer>& answers) {
    std::vector<NodeSample> nodes;
    for (const NodeAnswer& answer : answers) {
        NodeSample node;
        node.node = answer.node;
        ModuleSample base;
        base.slot = kBaseSlot;
        for (std::size_t p = 0; p < answer.modules.size(); ++p) {
            const ModuleEntry& entry = answer.modules[p];
            if (entry.type == 0) {
                base.byte_a = entry.byte_a;
                base.byte_b = entry.byte_b;
                continue;
            }
            ModuleSample m;
            m.slot = static_cast<std::uint16_t>(p);
            m.type = entry.type;
            m.byte_a = entry.byte_a;
            m.byte_b = entry.byte_b;
            node.modules.push_back(m);
        }
        node.modules.push_back(base);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

void ReadSerial(std::uint16_t node, ModuleSample& m) {
    // The base's port is 0; serial modules number theirs from 1.
    const std::uint8_t first =
        m.type == catalogue::type::kSerial2Port || m.type == catalogue::type::kSerial4Port ? 1 : 0;
    const std::uint8_t last = m.type == catalogue::type::kSerial4Port   ? 4
                              : m.type == catalogue::type::kSerial2Port ? 2
                                                                        : 0;
    std::vector<PortData> data;
    for (std::uint8_t port = first; port <= last; ++port) {
        std::uint8_t buffer[kSerialReadSize] = {};
        std::uint8_t count = 0, status = 0;
        if (NV_Buffered_ReadSerialData(node, m.slot, m.type, port, &count, &status, buffer) != 1) {
            m.read_failure = LibraryFailureOutput("NV_Buffered_ReadSerialData");
            return;
        }
        const std::size_t n = count < kSerialReadSize ? count : kSerialReadSize;
        data.push_back({port, status, std::vector<std::uint8_t>(buffer, buffer + n)});
    }
    m.values = SerialValues(data);
}

void ReadPanel(std::uint16_t node, ModuleSample& m) {
    std::uint8_t status = 0;
    switch (m.type) {
        case catalogue::type::kNv6730: {
            const std::uint8_t control[4] = {};  // LEDs and lights off
            if (NV_Buffered_NV6730_StatusControl(node, control, &status) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_NV6730_StatusControl");
                return;
            }
            m.values = PanelValues(status, std::nullopt);
            return;
        }
        case catalogue::type::kNv6770:
            if (NV_Buffered_NV6770_StatusRequest(node, 0, &status) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_NV6770_StatusRequest");
                return;
            }
            m.values = PanelValues(status, std::nullopt);
            return;
        case catalogue::type::kNv6915: {
            double number = 0;
            if (NV_Buffered_NV6915_StatusRequest(node, 0, 0, &status, &number) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_NV6915_StatusRequest");
                return;
            }
            m.values = PanelValues(status, number);
            return;
        }
        default: return;  // point displays and the NV6790 have no buffered status read
    }
}

// The module's buffered read: hands back what the last cycle stored and asks
// for it again in the next one.
void ReadModule(std::uint16_t node, ModuleSample& m) {
    const Family family = catalogue::FamilyOf(m.type);
    switch (family) {
        case Family::DigitalInput:
        case Family::DigitalOutput: {
            const bool input = family == Family::DigitalInput;
            std::uint32_t value = 0;
            const int32_t ok = input ? NV_Buffered_ReadDigitalInput(node, m.slot, m.type, &value)
                                     : NV_Buffered_ReadDigitalOutput(node, m.slot, m.type, &value);
            if (ok != 1) {
                m.read_failure =
                    LibraryFailureOutput(input ? "NV_Buffered_ReadDigitalInput" : "NV_Buffered_ReadDigitalOutput");
                return;
            }
            m.values = input ? DigitalInputValues(m.type, value) : DigitalReadbackValues(m.type, value);
            return;
        }
        case Family::AnalogInput: {
            std::int16_t values[16] = {};  // the widest analog module
            const auto channels = static_cast<std::uint8_t>(AnalogChannels(m.type));
            if (NV_Buffered_ReadAnalogInputs(node, m.slot, values, m.type, channels) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_ReadAnalogInputs");
                return;
            }
            std::vector<std::uint16_t> counts;
            for (int i = 0; i < channels; ++i) counts.push_back(static_cast<std::uint16_t>(values[i]));
            m.values = AnalogValues(counts);
            return;
        }
        case Family::PulseCounter: {
            std::uint8_t counts[8] = {};
            std::uint32_t status = 0;
            if (NV_Buffered_Read_Counter(node, m.slot, kCounterControl, counts, &status) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_Read_Counter");
                return;
            }
            m.values = CounterValues(counts, status);
            return;
        }
        case Family::HsCounter: {
            std::uint8_t counts[8] = {}, further[8] = {};  // room beyond the 4 and 2 bytes handed back
            std::uint8_t status1 = 0, status2 = 0;
            if (NV_Buffered_Read_HS_Counter(node, m.slot, counts, further, &status1, &status2) != 1) {
                m.read_failure = LibraryFailureOutput("NV_Buffered_Read_HS_Counter");
                return;
            }
            m.values = HsCounterValues(counts, further, status1, status2);
            return;
        }
        case Family::Serial:
        case Family::Base: ReadSerial(node, m); return;
        case Family::Nv6730:
        case Family::PointDisplay:
        case Family::Nv6770:
        case Family::Nv6790:
        case Family::Nv6915: ReadPanel(node, m); return;
        default: return;  // analog outputs, the SDS master: nothing to read back
    }
}

void ReadError(std::uint16_t node, ModuleSample& m) {
    m.error_code = NV_Buffered_GetErrorCode(node, m.slot);
    if (m.error_code == 0) return;
    const char* text = NV_Buffered_GetErrorCodeString(node, m.slot);
    m.error_text = text ? text : "";
}

void Queue(const SetRequest& request) {
    if (request.analog) {
        std::int16_t values[16] = {};
        for (std::size_t i = 0; i < request.values.size() && i < 16; ++i) {
            values[i] = static_cast<std::int16_t>(request.values[i]);
        }
        const auto count = static_cast<std::uint8_t>(request.values.size());
        if (NV_Buffered_WriteAnalogOutput(request.node, request.slot, values, request.type, count) != 1) {
            FailFromLibrary("NV_Buffered_WriteAnalogOutput");
        }
        return;
    }
    if (NV_Buffered_WriteDigitalOutput(request.node, request.slot, request.type, request.pattern) != 1) {
        FailFromLibrary("NV_Buffered_WriteDigitalOutput");
    }
}

// The trace hook while watching: pairs requests and replies for the round trips
// and, under --trace, prints every datagram as the --trace of other commands does.
class RoundTripTrace {
public:
    explicit RoundTripTrace(const WatchOptions& options)
        : print_(options.trace), json_(options.json), timestamps_(options.timestamps) {
        // Without the hook the rows only lack their round trips.
        installed_ = NV_SetTraceHandler(&RoundTripTrace::Handle, this) == 1;
    }
    ~RoundTripTrace() {
        if (installed_) NV_SetTraceHandler(nullptr, nullptr);
    }
    RoundTripTrace(const RoundTripTrace&) = delete;
    RoundTripTrace& operator=(const RoundTripTrace&) = delete;

    std::optional<double> Take(std::uint16_t node) {
        const std::lock_guard<std::mutex> lock(mutex_);
        return trips_.Take(node);
    }

private:
    // Runs on the caller's and the receive thread, possibly at once.
    static void Handle(std::int32_t direction, std::uint16_t node, const std::uint8_t* datagram, std::uint32_t length,
                       std::uint32_t tick_ms, void* context) {
        const RoundTrips::Clock::time_point now = RoundTrips::Clock::now();
        auto* self = static_cast<RoundTripTrace*>(context);
        const std::span<const std::uint8_t> bytes(datagram, datagram != nullptr ? length : 0);
        const std::lock_guard<std::mutex> lock(self->mutex_);
        if (direction == NV_TRACE_SENT) self->trips_.Sent(bytes, now);
        if (direction == NV_TRACE_RECEIVED) self->trips_.Received(bytes, now);
        if (!self->print_) return;
        TraceRecord record;
        record.sent = direction == NV_TRACE_SENT;
        record.node = node;
        record.bytes.assign(bytes.begin(), bytes.end());
        if (self->timestamps_) record.time = LocalTimestamp(std::chrono::system_clock::now());
        if (!self->first_tick_) self->first_tick_ = tick_ms;
        // The tick wraps at 2^32 ms; the unsigned difference stays right across the wrap.
        record.seconds = static_cast<double>(tick_ms - *self->first_tick_) / 1000.0;
        const std::string line = TraceLine(record, self->json_);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }

    const bool print_, json_, timestamps_;
    bool installed_ = false;
    std::mutex mutex_;
    RoundTrips trips_;
    std::optional<std::uint32_t> first_tick_;
};

void Show(const CycleSample& sample, const WatchOptions& options, bool table) {
    const std::string text = table ? Redraw(WatchTable(sample, options.interval))
                                   : WatchJson(sample).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int Watch(const WatchOptions& options, StopSignals& signals) {
    using Clock = std::chrono::steady_clock;
    RoundTripTrace trips(options);
    const std::vector<NodeAnswer> answers = QueryNodes(options.nodes);
    std::vector<SetRequest> requests;
    for (const SetSpec& spec : options.sets) requests.push_back(ResolveSet(spec, answers));

    const std::vector<NodeSample> layout = Layout(answers);
    std::vector<std::uint16_t> numbers;
    for (const NodeAnswer& answer : answers) numbers.push_back(answer.node);

    for (const SetRequest& request : requests) Queue(request);
    // The first reads only ask for the values: the first cycle brings them.
    for (NodeSample node : layout) {
        for (ModuleSample& m : node.modules) ReadModule(node.node, m);
    }

    for (std::uint16_t node : numbers) trips.Take(node);  // the queries' round trips are not a cycle's

    const bool table = !options.json && ::isatty(STDOUT_FILENO) == 1;
    Clock::time_point next = Clock::now();
    std::int32_t result = 0;
    for (std::uint64_t cycle = 1;; ++cycle) {
        next += options.interval;
        std::vector<std::uint16_t> nodes = numbers;  // the call may rearrange its list
        CycleSample sample;
        if (options.timestamps) sample.time = LocalTimestamp(std::chrono::system_clock::now());
        const Clock::time_point start = Clock::now();
        result = NV_Buffered_UpdateNodes(nodes.data(), static_cast<std::uint32_t>(nodes.size()));
        sample.cycle = cycle;
        sample.result = result;
        sample.elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        if (result != 1) sample.failure = LibraryFailureOutput("NV_Buffered_UpdateNodes");
        sample.nodes = layout;
        for (NodeSample& node : sample.nodes) {
            for (ModuleSample& m : node.modules) {
                ReadModule(node.node, m);
                ReadError(node.node, m);
                if (m.slot == kBaseSlot && m.error_code == NV_ERR_NODE_SILENT) node.silent = true;
            }
            node.round_trip_ms = trips.Take(node.node);
            node.retries = NV_GetNodeRetryCount(node.node);
        }
        Show(sample, options, table);

        if (options.count > 0 && cycle >= options.count) break;
        const Clock::time_point now = Clock::now();
        if (next < now) next = now;  // a slow cycle: go on at once rather than catch up in a burst
        if (signals.Wait(std::chrono::ceil<std::chrono::milliseconds>(next - now))) break;
    }
    return result == 1 ? 0 : 1;
}

}  // namespace nvctl
