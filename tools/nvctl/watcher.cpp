#include "watcher.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "NorvaleProtocol.h"
#include "commands.hpp"
#include "module_sample.hpp"
#include "modules.hpp"

namespace nvctl {

namespace {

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

namespace tools = nv::tools;

// The values of a module's buffered read as this command shows them; none for a
// kind without a read of its own.
std::optional<Output> Shown(std::uint8_t type, const tools::ModuleValues& values) {
    using Result = std::optional<Output>;
    return std::visit(
        tools::Overloaded{
            [](std::monostate) -> Result { return std::nullopt; },
            [&](const tools::DigitalInputs& v) -> Result { return DigitalInputValues(type, v.value); },
            [&](const tools::DigitalReadback& v) -> Result { return DigitalReadbackValues(type, v.value); },
            [](const tools::AnalogInputs& v) -> Result { return AnalogValues(v.channels); },
            [](const tools::PulseCounts& v) -> Result { return CounterValues(v.counts.data(), v.input_state); },
            [](const tools::HsCounterCount& v) -> Result {
                return HsCounterValues(v.count.data(), v.further.data(), v.input_state, v.mode_state);
            },
            [](const tools::SerialBytes& v) -> Result {
                std::vector<PortData> ports;
                for (const tools::SerialPortBytes& p : v.ports) ports.push_back({p.port, p.status, p.bytes});
                return SerialValues(ports);
            },
            [](const tools::PanelStatus& v) -> Result { return PanelValues(v.buttons, v.number); },
        },
        values);
}

// The module's buffered read: hands back what the last cycle stored and asks
// for it again in the next one.
void ReadModule(std::uint16_t node, ModuleSample& m) {
    const tools::ModuleSample read = tools::ReadModule(node, m.slot, m.type);
    if (read.failure) {
        const tools::ReadFailure& f = *read.failure;
        m.read_failure = FailureOutput(f.call, f.code, f.text, f.file);
        return;
    }
    m.values = Shown(m.type, read.values);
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
