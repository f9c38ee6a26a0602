// The in-memory picture of every node that answered a query: per node its
// module records by position, the base serial record after them, and the
// state of its buffered message.
#pragma once

#include "nv_catalogue.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nv {

inline constexpr std::size_t kMaxModules = 10;
inline constexpr std::size_t kModulePositions = kMaxModules + 1;
inline constexpr std::uint8_t kPanelSlot = catalogue::kPanelSlot;
inline constexpr std::uint8_t kBaseSerialSlot = catalogue::kBaseSerialSlot;
inline constexpr std::uint8_t kBaseSerialType = catalogue::type::kBaseSerial;
inline constexpr std::size_t kTextLineSize = 21;
inline constexpr std::size_t kSerialPorts = 5;
inline constexpr std::size_t kSerialBufferSize = 1024;

// What a record of a type code holds, as the catalogue has it.
using RecordGroup = catalogue::Group;

bool IsPanelType(std::uint8_t type);
// Bytes of channel_values for an analog type (2 per channel), 0 for others.
std::size_t AnalogChannelBytes(std::uint8_t type);
// Text lines a panel type owns (2 or 4), 0 for panels without text.
std::size_t PanelTextLines(std::uint8_t type);

struct DigitalBody {
    std::uint32_t value = 0;
    std::uint32_t latched_value = 0;
    std::uint32_t output_readback = 0;
    std::uint8_t write_pending = 0;
    std::uint8_t readback_pending = 0;
    std::uint8_t latched_pending = 0;
};

struct AnalogBody {
    std::vector<std::uint8_t> channel_values;
    std::uint8_t write_pending = 0;
    std::uint8_t config_pending = 0;
};

struct PulseCounterBody {
    std::array<std::uint8_t, 8> count_bytes{};
    std::uint8_t control_byte = 0;
    std::array<std::uint8_t, 3> config_bytes{};
    std::uint32_t input_status = 0;
};

struct HsCounterBody {
    std::array<std::uint8_t, 8> count_bytes{};
    std::array<std::uint8_t, 8> extra_bytes{};
    std::uint8_t status_byte_1 = 0;
    std::uint8_t status_byte_2 = 0;
    std::uint8_t config_mode = 0;
    std::uint8_t config_flags = 0;
    std::array<std::uint8_t, 8> preset_bytes{};
    std::array<std::uint8_t, 8> out1_min{}, out1_max{}, out2_min{}, out2_max{};
    std::uint8_t range_pending = 0;
};

struct SdsArea {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 128> bytes{};
};

struct SdsBody {
    SdsArea io_out, io_in, request_out, reply_in;
    std::uint8_t io_pending = 0;
    std::uint8_t status_tables_pending = 0;
    std::uint8_t device_read_pending = 0;
    std::uint8_t status_diag_pending = 0;
    std::uint8_t service_request_pending = 0;
    std::uint8_t server_config_pending = 0;
    std::uint8_t cancel_pending = 0;
};

// Outgoing serial data waiting for a buffered update.
struct TxChunk {
    std::uint16_t sent = 0;  // bytes of it already acknowledged
    std::vector<std::uint8_t> data;
};

struct SerialPort {
    std::array<std::uint8_t, kSerialBufferSize> rx_data{};
    std::uint8_t rx_count = 0;
    std::deque<TxChunk> tx_queue;
    std::uint16_t tx_capacity = 1000;
    std::uint16_t tx_queued = 0;
    std::uint8_t tx_free_reported = 0;
    std::uint8_t tx_in_flight = 0;
    std::uint8_t write_status = 0;
    std::uint8_t rx_status = 0;
    std::uint8_t baud_code = 5;
    std::uint8_t data_bits = 8;
    std::uint8_t parity = 0;
    std::uint8_t stop_bits = 1;
};

struct SerialBody {
    // On the heap, so that a serial record's receive buffers do not make every
    // other record as large as it.
    std::vector<SerialPort> ports = std::vector<SerialPort>(kSerialPorts);
    std::uint32_t status_time = 0;
    std::uint8_t tx_pending = 0;
};

// One stored text line of a panel: its characters, space-filled.
using TextLine = std::array<std::uint8_t, kTextLineSize>;

// Every panel kind shares one body; each kind uses the fields its requests need.
struct PanelBody {
    std::vector<TextLine> text_lines;             // 20 spaces then a zero byte when created
    std::array<std::uint8_t, 4> control_bytes{};  // NV6730: LED on, light on, LED flash, light flash
    std::uint8_t button_status = 0;               // NV6730 status reply
    std::uint8_t led_control = 0;                 // NV6770
    std::uint8_t light_control = 0;               // NV6915
    std::uint8_t flash_control = 0;               // NV6915
    std::uint8_t panel_config = 0;
    std::uint8_t force_mode = 0;
    std::uint8_t button_bits = 0;  // force request; NV6770 and NV6915 status replies land here too
    std::uint8_t force_pending = 0;
    std::uint8_t read_config_pending = 0;
    std::array<std::uint8_t, 4> line_pending{};
    // NV6915 keypad and arrow messages.
    std::uint8_t decimal_count = 0;
    double starting_value = 0;
    double entered_number = 0;
    std::uint32_t arrow_value = 0;
    std::uint32_t low_limit = 0;
    std::uint32_t high_limit = 0;
    std::array<std::uint8_t, 2> keypad_pending{};
    std::array<std::uint8_t, 2> arrow_pending{};
};

// The head fields that are read and cleared without buffer_lock (the error
// getters, the module reset) are atomics; everything else is guarded by it.
struct ModuleRecord {
    std::uint8_t type_code = 0;
    std::atomic<std::uint32_t> error_code{0};
    std::atomic<std::uint32_t> error_code_for_text{0};
    std::atomic<std::int32_t> error_line{0};
    std::string error_file;
    std::uint32_t in_message = 0;
    std::atomic<std::uint8_t> command_pending{0};
    std::variant<std::monostate, DigitalBody, AnalogBody, PulseCounterBody, HsCounterBody, SerialBody, SdsBody,
                 PanelBody>
        body;
};
using ModulePtr = std::unique_ptr<ModuleRecord>;

// The buffered-message fields are shared by the update cycle and the receive
// thread without buffer_lock: the cycle writes pending_message, pending_length
// and pending_sequence and then publishes awaiting_reply with release; the
// thread reads awaiting_reply with acquire before it touches the others.
struct NodeRecord {
    std::uint32_t module_count = 0;
    std::array<ModulePtr, kModulePositions> modules;
    std::atomic<std::uint32_t> retry_count{0};
    std::vector<std::uint8_t> pending_message;
    std::uint16_t pending_length = 0;
    std::atomic<std::uint32_t> awaiting_reply{0};
    std::uint16_t pending_sequence = 0;
};
using NodePtr = std::unique_ptr<NodeRecord>;

using NodeTable = std::array<NodePtr, 256>;

NodeTable& Nodes();
// The node's record, or null for an unknown node or a number outside the table.
NodeRecord* FindNode(std::uint16_t node);
// The record at `position` of the node, or null (positions 0 to 10).
ModuleRecord* ModuleAt(NodeRecord& node, std::size_t position);
// The node's attached panel record (position module_count - 1), or null.
ModuleRecord* PanelRecord(NodeRecord& node);
// The base serial record (position module_count), or null.
ModuleRecord* BaseSerialRecord(NodeRecord& node);

// A new record of the type's group, initialised; null for codes without a record.
ModulePtr MakeModuleRecord(std::uint8_t type);

// Creates the node's record with its base serial record at position module_count.
NodeRecord& CreateNodeRecord(std::uint16_t node, std::uint32_t module_count);
// Raises module_count to `module_count` (at most 10) and moves the base serial
// record, with its state, to its new position.
void GrowNodeRecord(NodeRecord& node, std::uint32_t module_count);
// Records module `position` of a query reply as having `type` (keep, replace or create).
void RecordModule(NodeRecord& node, std::size_t position, std::uint8_t type);
void FreeModuleRecord(NodeRecord& node, std::size_t position);
void FreeNodeRecord(std::uint16_t node);
// Frees every node record (the network is closing).
void FreeAllNodes();

}  // namespace nv
