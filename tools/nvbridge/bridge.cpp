#include "bridge.hpp"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

#include "NorvaleProtocol.h"
#include "messages.hpp"
#include "nv_catalogue.hpp"
#include "rackfile/rack.hpp"

namespace nvbridge {

namespace catalogue = nv::catalogue;
using catalogue::Family;
using Clock = std::chrono::steady_clock;

std::vector<PlannedNode> LoadPlan(const std::string& path) {
    try {
        const nv::rack::Rack rack = nv::rack::load_rack(path);
        std::vector<PlannedNode> plan;
        for (const nv::rack::NodeSpec& node : rack.nodes) {
            PlannedNode p;
            p.number = node.number;
            for (const nv::rack::ModuleSpec& m : node.modules) p.types.push_back(m.type);
            plan.push_back(std::move(p));
        }
        if (plan.empty()) throw SettingsError(path + ": the rack holds no node");
        return plan;
    } catch (const nv::rack::RackError& e) {
        throw SettingsError(e.what());
    }
}

namespace {

// Waits up to `delay` for a stop signal; true when one came (and is taken).
bool WaitForStop(const sigset_t& stop, Clock::duration delay);

constexpr std::uint8_t kCounterControl = 0x11;  // both channels enabled, nothing reset
constexpr std::size_t kSerialReadSize = 253;
// A node that did not answer its query is asked again this often.
constexpr std::chrono::seconds kRequery{10};

struct ModuleRecord {
    std::uint16_t slot = 0;
    std::uint8_t type = 0;
    std::optional<std::vector<std::uint16_t>> written;  // analog outputs: what the bridge last queued
    // Serial ports: bytes received per port since the start. Published with the
    // text, so that the same text arriving in two cycles is two changes.
    std::vector<std::uint64_t> received;
    std::string content;        // state without the time, as last published
    std::string payload;        // the same with its time
    std::uint64_t sent_on = 0;  // the broker connection that got it, 0 for none
};

struct NodeRecord {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> planned;
    bool answered = false;  // its query answered: the library holds its records
    bool online = false;
    bool status_known = false;
    std::uint64_t status_sent_on = 0;  // the broker connection that got the status, 0 for none
    Clock::time_point next_query;
    std::vector<ModuleRecord> modules;
};

std::string LibraryError(const char* call) {
    const std::uint32_t code = NV_GetLastErrorCode();
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    const char* text = NV_GetLastErrorCodeString();
    return std::string(call) + " failed: error " + std::to_string(code) + " (" + hex + ") " + (text ? text : "");
}

std::string TypesText(const std::vector<std::uint8_t>& types) {
    std::string text;
    for (std::uint8_t t : types) text += (text.empty() ? "" : " ") + std::to_string(t);
    return text;
}

// Queries the node and lays out its modules: one per position, a plain base as
// the base's serial port (slot 81), a panel base at its position.
bool Query(NodeRecord& node) {
    std::uint8_t byte0 = 0, byte1 = 0, byte2 = 0, types[10] = {}, a[10] = {}, b[10] = {};
    const std::int32_t count = NV_QueryNode(node.number, &byte0, types, a, b, &byte2, &byte1);
    if (count <= 0) return false;
    node.answered = true;
    node.modules.clear();
    std::vector<std::uint8_t> found;
    for (std::int32_t p = 0; p < count && p < 10; ++p) {
        found.push_back(types[p]);
        if (types[p] == catalogue::kNoModule) continue;
        ModuleRecord m;
        m.type = types[p];
        m.slot = types[p] == catalogue::type::kBase ? kBaseSlot : static_cast<std::uint16_t>(p);
        node.modules.push_back(m);
    }
    if (found != node.planned) {
        std::fprintf(stderr, "nvbridge: node %u holds types %s, the plan has %s; bridging what it holds\n", node.number,
                     TypesText(found).c_str(), TypesText(node.planned).c_str());
    }
    return true;
}

std::optional<Json> ReadSerial(std::uint16_t node, ModuleRecord& m) {
    const auto [first, last] = SerialPorts(m.type);
    m.received.resize(last - first + 1u);
    std::vector<PortText> ports;
    for (unsigned port = first; port <= last; ++port) {
        std::uint8_t buffer[kSerialReadSize] = {};
        std::uint8_t count = 0, status = 0;
        if (NV_Buffered_ReadSerialData(node, m.slot, m.type, static_cast<std::uint8_t>(port), &count, &status,
                                       buffer) != 1) {
            return std::nullopt;
        }
        const std::size_t n = count < kSerialReadSize ? count : kSerialReadSize;
        std::uint64_t& received = m.received[port - first];
        received += n;
        ports.push_back(
            {static_cast<std::uint8_t>(port), status, std::string(reinterpret_cast<char*>(buffer), n), received});
    }
    return SerialValues(ports);
}

std::optional<Json> ReadPanel(std::uint16_t node, const ModuleRecord& m) {
    std::uint8_t status = 0;
    switch (m.type) {
        case catalogue::type::kNv6730: {
            const std::uint8_t control[4] = {};
            if (NV_Buffered_NV6730_StatusControl(node, control, &status) != 1) return std::nullopt;
            return PanelValues(status, std::nullopt);
        }
        case catalogue::type::kNv6770:
            if (NV_Buffered_NV6770_StatusRequest(node, 0, &status) != 1) return std::nullopt;
            return PanelValues(status, std::nullopt);
        case catalogue::type::kNv6915: {
            double number = 0;
            if (NV_Buffered_NV6915_StatusRequest(node, 0, 0, &status, &number) != 1) return std::nullopt;
            return PanelValues(status, number);
        }
        default: return Json::object();  // no buffered status read
    }
}

// The module's buffered read: what the last cycle stored (and a request for the
// next cycle). nullopt when the call failed.
std::optional<Json> ReadValues(std::uint16_t node, ModuleRecord& m) {
    switch (catalogue::FamilyOf(m.type)) {
        case Family::DigitalInput:
        case Family::DigitalOutput: {
            std::uint32_t value = 0;
            const bool input = catalogue::FamilyOf(m.type) == Family::DigitalInput;
            const std::int32_t ok = input ? NV_Buffered_ReadDigitalInput(node, m.slot, m.type, &value)
                                          : NV_Buffered_ReadDigitalOutput(node, m.slot, m.type, &value);
            if (ok != 1) return std::nullopt;
            return DigitalValues(m.type, value);
        }
        case Family::AnalogInput: {
            std::int16_t values[16] = {};
            const auto channels = static_cast<std::uint8_t>(catalogue::AnalogChannels(m.type));
            if (NV_Buffered_ReadAnalogInputs(node, m.slot, values, m.type, channels) != 1) return std::nullopt;
            std::vector<std::uint16_t> list;
            for (int i = 0; i < channels && i < 16; ++i) list.push_back(static_cast<std::uint16_t>(values[i]));
            return AnalogValues(list);
        }
        case Family::AnalogOutput: return m.written ? Json{{"written", *m.written}} : Json::object();
        case Family::PulseCounter: {
            std::uint8_t counts[8] = {};
            std::uint32_t status = 0;
            if (NV_Buffered_Read_Counter(node, m.slot, kCounterControl, counts, &status) != 1) return std::nullopt;
            return CounterValues(counts, status);
        }
        case Family::HsCounter: {
            std::uint8_t counts[8] = {}, further[8] = {};
            std::uint8_t status1 = 0, status2 = 0;
            if (NV_Buffered_Read_HS_Counter(node, m.slot, counts, further, &status1, &status2) != 1) {
                return std::nullopt;
            }
            return HsCounterValues(counts, status1, status2);
        }
        case Family::Serial:
        case Family::Base: return ReadSerial(node, m);
        case Family::Nv6730:
        case Family::Nv6770:
        case Family::Nv6790:
        case Family::Nv6915: return ReadPanel(node, m);
        default: return Json::object();  // the SDS master, point displays: not bridged yet
    }
}

// Queues a checked write for the next cycle; the library's reason when it refuses.
std::optional<std::string> Queue(const WriteRequest& w) {
    switch (w.kind) {
        case WriteRequest::Kind::Digital:
            if (NV_Buffered_WriteDigitalOutput(w.node, w.slot, w.type, w.pattern) != 1) {
                return LibraryError("NV_Buffered_WriteDigitalOutput");
            }
            return std::nullopt;
        case WriteRequest::Kind::Analog: {
            std::int16_t values[16] = {};
            for (std::size_t i = 0; i < w.channels.size() && i < 16; ++i) {
                values[i] = static_cast<std::int16_t>(w.channels[i]);
            }
            if (NV_Buffered_WriteAnalogOutput(w.node, w.slot, values, w.type,
                                              static_cast<std::uint8_t>(w.channels.size())) != 1) {
                return LibraryError("NV_Buffered_WriteAnalogOutput");
            }
            return std::nullopt;
        }
        case WriteRequest::Kind::Serial: {
            std::uint8_t allowance = 0;
            if (NV_Buffered_WriteSerialData(w.node, w.slot, w.type, w.port, static_cast<std::uint8_t>(w.text.size()),
                                            reinterpret_cast<const std::uint8_t*>(w.text.data()), &allowance) != 1) {
                return "not queued: the port's send queue is full or the library refused (" +
                       LibraryError("NV_Buffered_WriteSerialData") + ")";
            }
            return std::nullopt;
        }
        case WriteRequest::Kind::PanelText: {
            std::int32_t ok = 0;
            if (w.type == catalogue::type::kNv6770) {
                ok = NV_Buffered_NV6770_SendTextDisplayMessage(w.node, w.line, w.text.c_str());
            } else if (w.type == catalogue::type::kNv6790) {
                ok = NV_Buffered_NV6790_SendTextDisplayMessage(w.node, w.line, w.text.c_str());
            } else {
                ok = NV_Buffered_NV6915_SendTextDisplayMessage(w.node, w.line, w.text.c_str());
            }
            if (ok != 1) return LibraryError("NV_Buffered_SendTextDisplayMessage");
            return std::nullopt;
        }
    }
    return std::string("unknown write");
}

bool StopPending(const sigset_t& stop) { return WaitForStop(stop, Clock::duration::zero()); }

std::int64_t NowUnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Cycler {
public:
    Cycler(const Settings& settings, const std::vector<PlannedNode>& plan, Broker& broker)
        : settings_(settings), broker_(broker) {
        for (const PlannedNode& p : plan) {
            NodeRecord node;
            node.number = p.number;
            node.planned = p.types;
            nodes_.push_back(std::move(node));
        }
    }

    // Queries the nodes without a record whose time has come, at most `limit` of
    // them (each silent one costs the cycle timeout x attempts). False when a stop
    // signal came meanwhile.
    bool QueryMissing(Clock::time_point now, std::size_t limit, const sigset_t& stop) {
        for (NodeRecord& node : nodes_) {
            if (node.answered || now < node.next_query) continue;
            if (limit-- == 0) break;
            if (StopPending(stop)) return false;
            if (Query(node)) {
                std::fprintf(stderr, "nvbridge: node %u answered with %zu module(s)\n", node.number,
                             node.modules.size());
                for (ModuleRecord& m : node.modules) ReadValues(node.number, m);  // ask for the first values
            } else {
                node.next_query = now + kRequery;
                SetStatus(node, false);
            }
        }
        return true;
    }

    void HandleMessages() {
        for (const Received& message : broker_.Take()) Handle(message);
    }

    void Cycle() {
        std::vector<std::uint16_t> list;
        for (const NodeRecord& node : nodes_) {
            if (node.answered) list.push_back(node.number);
        }
        if (list.empty()) return;
        const std::string time = UtcTimestamp(NowUnixMs());
        NV_Buffered_UpdateNodes(list.data(), static_cast<std::uint32_t>(list.size()));
        for (NodeRecord& node : nodes_) {
            if (!node.answered) continue;
            const std::uint32_t base_code = NV_Buffered_GetErrorCode(node.number, kBaseSlot);
            const char* base_text = NV_Buffered_GetErrorCodeString(node.number, kBaseSlot);
            for (ModuleRecord& m : node.modules) {
                const std::optional<Json> values = ReadValues(node.number, m);
                std::uint32_t code = base_code;
                const char* text = base_text;
                if (m.slot != kBaseSlot) {
                    code = NV_Buffered_GetErrorCode(node.number, m.slot);
                    text = NV_Buffered_GetErrorCodeString(node.number, m.slot);
                }
                Json state = ModuleState(m.type, values ? *values : Json(nullptr), code, text ? text : "");
                std::string content = state.dump(-1, ' ', false, Json::error_handler_t::replace);
                if (content == m.content) continue;
                m.content = std::move(content);
                state["time"] = time;
                m.payload = state.dump(-1, ' ', false, Json::error_handler_t::replace);
                m.sent_on = broker_.Publish(StateTopic(settings_.prefix, node.number, m.slot), m.payload, true);
            }
            SetStatus(node, base_code != NV_ERR_NODE_SILENT);
        }
    }

    // After a (re)connection: everything retained that this connection has not had
    // (a cycle may have published while the connection was being made).
    void Republish() {
        const std::uint64_t connection = broker_.Connection();
        for (NodeRecord& node : nodes_) {
            if (node.status_known && node.status_sent_on != connection) {
                node.status_sent_on = broker_.Publish(NodeStatusTopic(settings_.prefix, node.number),
                                                      node.online ? "online" : "offline", true);
            }
            for (ModuleRecord& m : node.modules) {
                if (!m.payload.empty() && m.sent_on != connection) {
                    m.sent_on = broker_.Publish(StateTopic(settings_.prefix, node.number, m.slot), m.payload, true);
                }
            }
        }
    }

private:
    void SetStatus(NodeRecord& node, bool online) {
        if (node.status_known && node.online == online) return;
        node.status_known = true;
        node.online = online;
        std::fprintf(stderr, "nvbridge: node %u %s\n", node.number, online ? "online" : "offline");
        node.status_sent_on =
            broker_.Publish(NodeStatusTopic(settings_.prefix, node.number), online ? "online" : "offline", true);
    }

    void Handle(const Received& message) {
        const SetTopic topic = ParseSetTopic(settings_.prefix, message.topic);
        if (topic.error_topic.empty()) return;  // not ours: the subscription lets nothing else through
        const auto refuse = [&](const std::string& reason) {
            std::fprintf(stderr, "nvbridge: refused a write on %.*s: %s\n",
                         static_cast<int>(topic.error_topic.size() - 6), topic.error_topic.c_str(), reason.c_str());
            const Json answer{{"error", reason}, {"time", UtcTimestamp(NowUnixMs())}};
            broker_.Publish(topic.error_topic, answer.dump(-1, ' ', false, Json::error_handler_t::replace), false);
        };
        if (!topic.node || !topic.slot) return refuse(topic.problem);
        if (message.retained) return refuse("a retained set message is not taken: publish writes without retain");
        if (message.size > kMaxSetPayload) {
            return refuse("payload of " + std::to_string(message.size) + " bytes, more than " +
                          std::to_string(kMaxSetPayload));
        }
        NodeRecord* node = nullptr;
        for (NodeRecord& n : nodes_) {
            if (n.number == *topic.node) node = &n;
        }
        if (node == nullptr) return refuse("node " + std::to_string(*topic.node) + " is not in the plan");
        if (!node->answered) return refuse("node " + std::to_string(*topic.node) + " has not answered its query");
        ModuleRecord* module = nullptr;
        for (ModuleRecord& m : node->modules) {
            if (m.slot == *topic.slot) module = &m;
        }
        if (module == nullptr) {
            return refuse("node " + std::to_string(*topic.node) + " has no module at slot " +
                          std::to_string(*topic.slot));
        }
        const auto parsed = ParseSet(node->number, module->slot, module->type, message.payload);
        if (const auto* problem = std::get_if<std::string>(&parsed)) return refuse(*problem);
        const WriteRequest& write = std::get<WriteRequest>(parsed);
        if (const std::optional<std::string> failure = Queue(write)) return refuse(*failure);
        if (write.kind == WriteRequest::Kind::Analog) module->written = write.channels;
    }

    const Settings& settings_;
    Broker& broker_;
    std::vector<NodeRecord> nodes_;
};

bool WaitForStop(const sigset_t& stop, Clock::duration delay) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
    timespec wait{static_cast<std::time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (true) {
        const int signal = ::sigtimedwait(&stop, nullptr, &wait);
        if (signal > 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int RunBridge(const Settings& settings, const std::vector<PlannedNode>& plan, Broker& broker, const sigset_t& stop) {
    Cycler cycler(settings, plan, broker);
    const auto interval = std::chrono::milliseconds(settings.interval_ms);
    Clock::time_point next = Clock::now();
    // The first round asks every node of the plan; later ones one silent node a cycle.
    std::size_t query_limit = plan.size();
    while (true) {
        next += interval;
        if (!cycler.QueryMissing(Clock::now(), query_limit, stop)) break;
        query_limit = 1;
        cycler.HandleMessages();
        // A new connection first gets everything retained, then the cycle's changes.
        if (broker.TakeConnected()) cycler.Republish();
        cycler.Cycle();
        const Clock::time_point now = Clock::now();
        if (next < now) next = now;  // a slow cycle: go on at once rather than catch up in a burst
        if (WaitForStop(stop, next - now)) break;
    }
    std::fprintf(stderr, "nvbridge: stopping\n");
    return 0;
}

}  // namespace nvbridge
