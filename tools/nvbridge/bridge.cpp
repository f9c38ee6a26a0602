#include "bridge.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "NorvaleProtocol.h"
#include "health.hpp"
#include "messages.hpp"
#include "module_sample.hpp"
#include "notify.hpp"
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

// A node that did not answer its query is asked again this often.
constexpr std::chrono::seconds kRequery{10};
// Between two cycles the set messages are taken this often, so that a burst
// does not pile up in the broker's queue.
constexpr std::chrono::milliseconds kTakeEvery{10};

// A write held until the node confirms it: the library sends a queued write in
// the next cycle only, whatever becomes of that cycle's message.
struct HeldWrite {
    WriteRequest write;  // as it goes out: an analog output's every channel
    Clock::time_point deadline;
};

struct ModuleRecord {
    std::uint16_t slot = 0;
    std::uint8_t type = 0;
    bool foreign = false;  // the plan has another type (or none) at this slot: not written
    // Analog outputs: per channel the value last asked for, none for a channel
    // nobody set since the start; and the channels as last queued.
    std::vector<std::optional<std::uint16_t>> asked;
    std::optional<std::vector<std::uint16_t>> written;
    // Outputs and panel lines waiting for their acknowledgement, by panel line
    // (0 for an output): only the latest write to each is held.
    std::map<std::uint8_t, HeldWrite> held;
    // Serial ports: bytes received per port since the start. Published with the
    // text, so that the same text arriving in two cycles is two changes.
    std::vector<std::uint64_t> received;
    std::vector<std::uint64_t> written_bytes;  // serial ports: bytes of the writes queued per port
    std::string content;                       // state without the time, as last published
    std::string payload;                       // the same with its time
    std::uint64_t sent_on = 0;                 // the broker connection that got it, 0 for none
};

struct NodeRecord {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> planned;
    bool answered = false;   // its query answered: the library holds its records
    bool asking = false;     // its query is with the prober
    bool mismatch = false;   // its modules differ from the plan
    bool ask_again = false;  // published offline after it answered: asked again once back
    bool online = false;
    const char* status = "";          // as last published: online, offline or mismatch
    std::uint32_t silent_cycles = 0;  // consecutive cycles without its answer
    Clock::time_point silent_since;   // start of the first of them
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

// Asks planned nodes for their modules on a thread of its own, one query at a
// time: a node that is not there costs its query the nodes' timeout x attempts,
// which the cycles do not wait for.
class Prober {
public:
    struct Result {
        std::uint16_t number = 0;
        bool answered = false;
        std::vector<std::uint8_t> types;  // by position, as the node reported them
    };

    Prober() : thread_([this] { Run(); }) {}
    ~Prober() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();  // after the query under way
    }
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    void Ask(std::uint16_t number) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            asks_.push_back(number);
        }
        wake_.notify_all();
    }
    // The queries answered or given up since the last call.
    std::vector<Result> Take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(results_, {});
    }

private:
    static Result Query(std::uint16_t number) {
        std::uint8_t byte0 = 0, byte1 = 0, byte2 = 0, types[10] = {}, a[10] = {}, b[10] = {};
        const std::int32_t count = NV_QueryNode(number, &byte0, types, a, b, &byte2, &byte1);
        Result result;
        result.number = number;
        result.answered = count > 0;
        for (std::int32_t p = 0; p < count && p < 10; ++p) result.types.push_back(types[p]);
        return result;
    }

    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !asks_.empty(); });
            if (stopping_) return;
            const std::uint16_t number = asks_.front();
            asks_.pop_front();
            lock.unlock();
            Result result = Query(number);
            lock.lock();
            results_.push_back(std::move(result));
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::uint16_t> asks_;
    std::vector<Result> results_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

// Slot by slot, the module types of a query's list: one per position, a plain
// base as the base's serial port (slot 81), a panel base at its position.
std::map<std::uint16_t, std::uint8_t> SlotTypes(const std::vector<std::uint8_t>& types) {
    std::map<std::uint16_t, std::uint8_t> slots;
    for (std::size_t p = 0; p < types.size(); ++p) {
        if (types[p] == catalogue::kNoModule) continue;
        slots[types[p] == catalogue::type::kBase ? kBaseSlot : static_cast<std::uint16_t>(p)] = types[p];
    }
    return slots;
}

std::string TypeText(std::uint8_t type) {
    return "type " + std::to_string(type) + " (" + std::string(catalogue::Description(type)) + ")";
}

namespace tools = nv::tools;

// The serial ports' state: the bytes of this read, and per port the bytes
// received and written since the start.
Json SerialState(const tools::SerialBytes& read, const ModuleRecord& m) {
    const std::uint8_t first = SerialPorts(m.type).first;
    std::vector<PortText> ports;
    for (const tools::SerialPortBytes& p : read.ports) {
        ports.push_back({p.port, p.status, std::string(p.bytes.begin(), p.bytes.end()), m.received[p.port - first],
                         m.written_bytes[p.port - first]});
    }
    return SerialValues(ports);
}

// The module's buffered read (module_sample.hpp): what the last cycle stored (and
// a request for the next cycle). nullopt when the call failed.
std::optional<Json> ReadValues(std::uint16_t node, ModuleRecord& m) {
    // An analog output shows what the bridge last queued for it.
    if (catalogue::FamilyOf(m.type) == Family::AnalogOutput) {
        return m.written ? Json{{"written", *m.written}} : Json::object();
    }
    const tools::ModuleSample read = tools::ReadModule(node, m.slot, m.type);
    if (const auto* serial = std::get_if<tools::SerialBytes>(&read.values)) {
        // Bytes handed out count as received even when a later port's read failed:
        // the library does not hand them out again.
        const auto [first, last] = SerialPorts(m.type);
        m.received.resize(last - first + 1u);
        m.written_bytes.resize(last - first + 1u);
        for (const tools::SerialPortBytes& p : serial->ports) m.received[p.port - first] += p.bytes.size();
    }
    if (read.failure) return std::nullopt;
    return std::visit(
        tools::Overloaded{
            [](std::monostate) { return Json::object(); },  // the SDS master, point displays, ...
            [&](const tools::DigitalInputs& v) { return DigitalValues(m.type, v.value); },
            [&](const tools::DigitalReadback& v) { return DigitalValues(m.type, v.value); },
            [](const tools::AnalogInputs& v) { return AnalogValues(v.channels); },
            [](const tools::PulseCounts& v) { return CounterValues(v.counts.data(), v.input_state); },
            [](const tools::HsCounterCount& v) { return HsCounterValues(v.count.data(), v.input_state, v.mode_state); },
            [&](const tools::SerialBytes& v) { return SerialState(v, m); },
            [](const tools::PanelStatus& v) { return PanelValues(v.buttons, v.number); },
        },
        read.values);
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

// A write as its answer names it.
Json WriteJson(const WriteRequest& w) {
    switch (w.kind) {
        case WriteRequest::Kind::Digital: return Json{{"value", w.pattern}};
        case WriteRequest::Kind::Analog: return Json{{"channels", w.channels}};
        case WriteRequest::Kind::Serial: return Json{{"port", w.port}, {"text", BytesAsText(w.text)}};
        case WriteRequest::Kind::PanelText: return Json{{"line", w.line}, {"text", w.text}};
    }
    return Json();
}

// "10 s", "2.5 s".
std::string Seconds(Clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms >= 10000 || ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

std::string ModuleError(std::uint32_t code, const char* text) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(code));
    return std::string("the module reported error ") + hex + (text != nullptr && *text != '\0' ? " " : "") +
           (text != nullptr ? text : "");
}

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

    // Takes what the prober found, and hands it the nodes without a record whose
    // time has come.
    void TakeQueries(Clock::time_point now) {
        for (const Prober::Result& result : prober_.Take()) {
            NodeRecord* node = FindNode(result.number);
            if (node == nullptr) continue;
            node->asking = false;
            if (result.answered) {
                const bool again = node->answered;
                LayOut(*node, result.types);
                std::fprintf(stderr, "nvbridge: node %u answered %swith %zu module(s)\n", node->number,
                             again ? "its query again " : "", node->modules.size());
                for (ModuleRecord& m : node->modules) ReadValues(node->number, m);  // ask for the first values
                if (again && node->status_known) SetStatus(*node, node->online);
            } else if (node->answered) {
                // Asked again and not answered: its records stay as they were.
                std::fprintf(stderr, "nvbridge: node %u did not answer its query again\n", node->number);
            } else {
                node->next_query = now + kRequery;
                SetStatus(*node, false);
            }
        }
        for (NodeRecord& node : nodes_) {
            if (node.answered || node.asking || now < node.next_query) continue;
            node.asking = true;
            prober_.Ask(node.number);
        }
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
        const Clock::time_point started = Clock::now();
        NV_Buffered_UpdateNodes(list.data(), static_cast<std::uint32_t>(list.size()));
        const Clock::time_point now = Clock::now();
        for (NodeRecord& node : nodes_) {
            if (!node.answered) continue;
            // The error codes are read, and so cleared, once a cycle: for the state
            // and for the writes the cycle carried.
            const std::uint32_t base_code = NV_Buffered_GetErrorCode(node.number, kBaseSlot);
            const char* base_text = NV_Buffered_GetErrorCodeString(node.number, kBaseSlot);
            const bool silent = base_code == NV_ERR_NODE_SILENT;
            if (!silent) {
                node.silent_cycles = 0;
            } else if (node.silent_cycles++ == 0) {
                node.silent_since = started;
            }
            // A node back from an outage may have been refitted: it is asked again.
            bool ask_again = !silent && node.ask_again;
            for (ModuleRecord& m : node.modules) {
                const std::optional<Json> values = ReadValues(node.number, m);
                std::uint32_t code = base_code;
                const char* text = base_text;
                if (m.slot != kBaseSlot) {
                    code = NV_Buffered_GetErrorCode(node.number, m.slot);
                    text = NV_Buffered_GetErrorCodeString(node.number, m.slot);
                }
                // A module that refuses the commands of its type, or is not there, is
                // no longer the one the node reported.
                ask_again = ask_again || code == NV_ERR_IMPROPER_COMMAND || code == NV_ERR_MODULE_NOT_PRESENT;
                Json state = ModuleState(m.type, values ? *values : Json(nullptr), code, text ? text : "");
                std::string content = state.dump(-1, ' ', false, Json::error_handler_t::replace);
                if (content != m.content) {
                    m.content = std::move(content);
                    state["time"] = time;
                    m.payload = state.dump(-1, ' ', false, Json::error_handler_t::replace);
                    m.sent_on = broker_.Publish(StateTopic(settings_.prefix, node.number, m.slot), m.payload, true);
                }
                Settle(node, m, silent, code, text, now);
            }
            // One lost message is no outage: offline after a run of silent cycles.
            if (!silent) {
                SetStatus(node, true);
            } else if (node.silent_cycles >= settings_.offline_after) {
                SetStatus(node, false);
            }
            if (ask_again && !node.asking && now >= node.next_query) {
                node.asking = true;
                node.ask_again = false;
                node.next_query = now + kRequery;  // at most this often
                prober_.Ask(node.number);
            }
        }
        ++cycles_;
        cycle_times_.Add(Clock::now() - started);
    }

    // Publishes the health message, retained; `uptime` is the time since the start.
    void PublishHealth(Clock::duration uptime) {
        Health health;
        health.uptime_s = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(uptime).count());
        health.cycles = cycles_;
        health.cycle_ms = cycle_times_.Take();
        const auto [online, offline] = NodeCounts();
        health.nodes_online = online;
        health.nodes_offline = offline;
        for (const NodeRecord& node : nodes_) {
            if (node.answered) health.retries += NV_GetNodeRetryCount(node.number);
        }
        const Broker::Counts broker = broker_.Count();
        health.sets_accepted = sets_accepted_;
        health.sets_refused = sets_refused_;
        health.sets_dropped = broker.sets_dropped;
        health.sets_not_applied = sets_not_applied_;
        health.reconnects = broker.reconnects;
        health.published = broker.published;
        health.queued = broker.queued;
        broker_.Publish(
            HealthTopic(settings_.prefix),
            HealthJson(health, UtcTimestamp(NowUnixMs())).dump(-1, ' ', false, Json::error_handler_t::replace), true);
    }

    // The one-line summary for the service manager.
    std::string Status() const {
        const auto [online, offline] = NodeCounts();
        return StatusLine(cycles_, online, offline, broker_.Connected());
    }

    // After a (re)connection: everything retained that this connection has not had
    // (a cycle may have published while the connection was being made).
    void Republish() {
        const std::uint64_t connection = broker_.Connection();
        for (NodeRecord& node : nodes_) {
            if (node.status_known && node.status_sent_on != connection) {
                node.status_sent_on =
                    broker_.Publish(NodeStatusTopic(settings_.prefix, node.number), node.status, true);
            }
            for (ModuleRecord& m : node.modules) {
                if (!m.payload.empty() && m.sent_on != connection) {
                    m.sent_on = broker_.Publish(StateTopic(settings_.prefix, node.number, m.slot), m.payload, true);
                }
            }
        }
    }

private:
    // The plan's nodes that answer (online or mismatch), and the others.
    std::pair<std::size_t, std::size_t> NodeCounts() const {
        std::size_t online = 0;
        for (const NodeRecord& node : nodes_) online += node.online ? 1 : 0;
        return {online, nodes_.size() - online};
    }

    NodeRecord* FindNode(std::uint16_t number) {
        for (NodeRecord& node : nodes_) {
            if (node.number == number) return &node;
        }
        return nullptr;
    }

    // online, offline, or mismatch for a node that answers with modules other
    // than the plan's.
    void SetStatus(NodeRecord& node, bool online) {
        const char* status = !online ? "offline" : node.mismatch ? "mismatch" : "online";
        if (node.status_known && std::string_view(node.status) == status) return;
        node.status_known = true;
        node.online = online;
        node.status = status;
        if (!online && node.answered) node.ask_again = true;
        std::fprintf(stderr, "nvbridge: node %u %s\n", node.number, status);
        node.status_sent_on = broker_.Publish(NodeStatusTopic(settings_.prefix, node.number), status, true);
    }

    // Lays out the modules a node reported, keeping what the bridge holds for a
    // slot whose type stayed, and compares them with the plan: a slot of another
    // type than planned is bridged as it is but not written, and told on its
    // error topic.
    void LayOut(NodeRecord& node, const std::vector<std::uint8_t>& found) {
        const std::map<std::uint16_t, std::uint8_t> planned = SlotTypes(node.planned), now = SlotTypes(found);
        std::vector<ModuleRecord> old = std::move(node.modules);
        node.modules.clear();
        node.answered = true;
        for (const auto& [slot, type] : now) {
            ModuleRecord m;
            m.slot = slot;
            m.type = type;
            for (ModuleRecord& before : old) {
                if (before.slot == slot && before.type == type) {
                    m = std::move(before);
                    before.held.clear();  // went with the rest
                }
            }
            const auto plan = planned.find(slot);
            m.foreign = plan == planned.end() || plan->second != type;
            node.modules.push_back(std::move(m));
        }
        // Writes held for a module that went or became foreign are given up; the
        // retained state of a slot left empty is removed.
        for (ModuleRecord& before : old) {
            for (const auto& entry : before.held) {
                ++sets_not_applied_;
                Answer(SlotTopic(node.number, before.slot) + "/error",
                       "not applied: slot " + std::to_string(before.slot) + " no longer holds " + TypeText(before.type),
                       WriteJson(entry.second.write));
            }
            if (!before.payload.empty() && now.count(before.slot) == 0) {
                broker_.Publish(StateTopic(settings_.prefix, node.number, before.slot), "", true);
            }
        }
        for (ModuleRecord& m : node.modules) {
            if (!m.foreign) continue;
            for (const auto& entry : m.held) {
                ++sets_not_applied_;
                Answer(
                    SlotTopic(node.number, m.slot) + "/error",
                    "not applied: slot " + std::to_string(m.slot) + " holds " + TypeText(m.type) + ", not the plan's",
                    WriteJson(entry.second.write));
            }
            m.held.clear();
        }
        node.mismatch = planned != now;
        if (!node.mismatch) return;
        std::fprintf(stderr,
                     "nvbridge: node %u holds types %s, the plan has %s; slots that differ are bridged as they are "
                     "but not written\n",
                     node.number, TypesText(found).c_str(), TypesText(node.planned).c_str());
        std::set<std::uint16_t> slots;
        for (const auto& entry : planned) slots.insert(entry.first);
        for (const auto& entry : now) slots.insert(entry.first);
        for (const std::uint16_t slot : slots) {
            const auto plan = planned.find(slot), found_here = now.find(slot);
            if (plan != planned.end() && found_here != now.end() && plan->second == found_here->second) continue;
            const std::string planned_text = plan == planned.end() ? "no module" : TypeText(plan->second);
            const std::string found_text = found_here == now.end() ? "no module" : TypeText(found_here->second);
            Answer(SlotTopic(node.number, slot) + "/error",
                   "slot " + std::to_string(slot) + " holds " + found_text + ", the plan has " + planned_text, Json());
        }
    }

    // The answer on a module's error topic (PREFIX/NODE/SLOT/error), not retained.
    void Answer(const std::string& error_topic, const std::string& reason, const Json& write) {
        Json answer{{"error", reason}, {"time", UtcTimestamp(NowUnixMs())}};
        if (!write.is_null()) answer["write"] = write;
        broker_.Publish(error_topic, answer.dump(-1, ' ', false, Json::error_handler_t::replace), false);
    }

    // After a cycle: a held write the module acknowledged is done; any other goes
    // out again in the next cycle, until its deadline, when it is given up and
    // answered. `code` is the module's error code of the cycle.
    void Settle(const NodeRecord& node, ModuleRecord& m, bool silent, std::uint32_t code, const char* text,
                Clock::time_point now) {
        for (auto it = m.held.begin(); it != m.held.end();) {
            if (!silent && code == 0) {
                it = m.held.erase(it);
                continue;
            }
            const WriteRequest& write = it->second.write;
            std::optional<std::string> failure;
            if (now >= it->second.deadline) {
                // A refusal the module sent is the better reason: the library takes a
                // reply that refused items for none, so the node may count as silent.
                failure =
                    code != 0 && code != NV_ERR_NODE_SILENT
                        ? ModuleError(code, text)
                        : "node " + std::to_string(node.number) + " silent for " + Seconds(now - node.silent_since);
            } else {
                failure = Queue(write);
            }
            if (!failure) {
                ++it;
                continue;
            }
            const std::string topic = SlotTopic(node.number, m.slot);
            std::fprintf(stderr, "nvbridge: a write on %s not applied: %s\n", topic.c_str(), failure->c_str());
            ++sets_not_applied_;
            Answer(topic + "/error", "not applied: " + *failure, WriteJson(write));
            it = m.held.erase(it);
        }
    }

    // PREFIX/NODE/SLOT.
    std::string SlotTopic(std::uint16_t node, std::uint16_t slot) const {
        return settings_.prefix + "/" + std::to_string(node) + "/" + std::to_string(slot);
    }

    void Handle(const Received& message) {
        const SetTopic topic = ParseSetTopic(settings_.prefix, message.topic);
        if (topic.error_topic.empty()) return;  // not ours: the subscription lets nothing else through
        const auto refuse = [&](const std::string& reason) {
            ++sets_refused_;
            std::fprintf(stderr, "nvbridge: refused a write on %.*s: %s\n",
                         static_cast<int>(topic.error_topic.size() - 6), topic.error_topic.c_str(), reason.c_str());
            Answer(topic.error_topic, reason, Json());
        };
        if (!topic.node || !topic.slot) return refuse(topic.problem);
        if (message.retained) return refuse("a retained set message is not taken: publish writes without retain");
        if (message.size > kMaxSetPayload) {
            return refuse("payload of " + std::to_string(message.size) + " bytes, more than " +
                          std::to_string(kMaxSetPayload));
        }
        NodeRecord* node = FindNode(*topic.node);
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
        if (module->foreign) {
            return refuse("slot " + std::to_string(module->slot) + " holds " + TypeText(module->type) +
                          ", which is not the plan's: not written");
        }
        auto parsed = ParseSet(node->number, module->slot, module->type, message.payload);
        if (const auto* problem = std::get_if<std::string>(&parsed)) return refuse(*problem);
        WriteRequest& write = std::get<WriteRequest>(parsed);
        // An analog write sends every channel: those it names, and the others as
        // last asked for. A channel never asked for is not sent as 0.
        std::vector<std::optional<std::uint16_t>> asked;
        if (write.kind == WriteRequest::Kind::Analog) {
            asked = module->asked;
            asked.resize(static_cast<std::size_t>(catalogue::AnalogChannels(module->type)));
            if (write.indexes.size() != write.channels.size()) return refuse("channels and their numbers differ");
            for (std::size_t i = 0; i < write.indexes.size(); ++i) {
                if (write.indexes[i] >= asked.size()) {
                    return refuse("channel " + std::to_string(write.indexes[i]) + " is not the module's");
                }
                asked[write.indexes[i]] = write.channels[i];
            }
            write.channels.clear();
            write.indexes.clear();
            for (std::size_t channel = 0; channel < asked.size(); ++channel) {
                if (!asked[channel]) {
                    return refuse("channel " + std::to_string(channel) +
                                  " has no value yet: set it first or write every channel");
                }
                write.channels.push_back(*asked[channel]);
                write.indexes.push_back(static_cast<std::uint8_t>(channel));
            }
        }
        if (const std::optional<std::string> failure = Queue(write)) return refuse(*failure);
        ++sets_accepted_;
        switch (write.kind) {
            case WriteRequest::Kind::Serial: {
                // Bytes queued are sent until the node acknowledges them: the library
                // holds them, not the bridge.
                const auto [first, last] = SerialPorts(module->type);
                module->written_bytes.resize(last - first + 1u);
                if (write.port >= first && write.port <= last)
                    module->written_bytes[write.port - first] += write.text.size();
                return;
            }
            case WriteRequest::Kind::Analog:
                module->asked = std::move(asked);
                module->written = write.channels;
                break;
            default: break;
        }
        // The latest write to an output or a panel line replaces the one held.
        const std::uint8_t key = write.kind == WriteRequest::Kind::PanelText ? write.line : 0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(settings_.write_deadline_ms);
        module->held.insert_or_assign(key, HeldWrite{std::move(write), deadline});
    }

    const Settings& settings_;
    Broker& broker_;
    std::vector<NodeRecord> nodes_;
    // Counted where they happen, for the health message and the status line.
    std::uint64_t cycles_ = 0;
    CycleTimes cycle_times_;  // since the last health message
    std::uint64_t sets_accepted_ = 0, sets_refused_ = 0, sets_not_applied_ = 0;
    Prober prober_;  // last: its thread ends before the rest goes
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
    const Clock::time_point start = Clock::now();
    Cycler cycler(settings, plan, broker);
    ServiceNotifier notifier;
    const auto interval = std::chrono::milliseconds(settings.interval_ms);
    const auto health_every = std::chrono::seconds(settings.health_interval_s);
    Clock::time_point next = start, next_health = start + health_every;
    // After each cycle and while waiting for the next: the health message when it
    // is due, and the service manager told that the loop goes on.
    const auto tend = [&](Clock::time_point now) {
        if (health_every.count() > 0 && now >= next_health) {
            cycler.PublishHealth(now - start);
            next_health += health_every;
            if (next_health <= now) next_health = now + health_every;
        }
        notifier.Watchdog(now);
        if (notifier.StatusDue(now)) notifier.Status(now, cycler.Status());
    };
    bool ready = false;
    while (true) {
        next += interval;
        cycler.TakeQueries(Clock::now());
        cycler.HandleMessages();
        // A new connection first gets everything retained, then the cycle's changes.
        if (broker.TakeConnected()) cycler.Republish();
        cycler.Cycle();
        Clock::time_point now = Clock::now();
        if (!ready) {
            notifier.Ready(now, cycler.Status());
            ready = true;
        }
        tend(now);
        if (next < now) next = now;  // a slow cycle: go on at once rather than catch up in a burst
        // Until the next cycle, the set messages and the queries' results are taken
        // as they come.
        bool stopped = false;
        while (!(stopped = WaitForStop(stop, std::min<Clock::duration>(next - now, kTakeEvery)))) {
            now = Clock::now();
            cycler.TakeQueries(now);
            cycler.HandleMessages();
            tend(now);
            if (now >= next) break;
        }
        if (stopped) break;
    }
    notifier.Stopping();
    std::fprintf(stderr, "nvbridge: stopping\n");
    return 0;
}

}  // namespace nvbridge
