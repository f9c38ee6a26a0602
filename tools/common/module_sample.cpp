/*
 * Reads one module in buffered mode according to the family the catalogue gives for its type code.
 * Each family calls its own NV_Buffered_* function. On a return of 1, the call's outputs go into
 * one alternative of ModuleValues. On any other return, Failed captures the library's last error
 * code, text and file. Failed must run straight after the failing call, before any other library
 * call replaces that error. Serial and base records are handled by ReadSerial and panels by
 * ReadPanel, and both fill the caller's sample in place. Families with no buffered read return
 * std::monostate with no failure.
 */
#include "module_sample.hpp"

#include <algorithm>

#include "NorvaleProtocol.h"

namespace nv::tools {

namespace {

using catalogue::Family;

// A null pointer from either getter becomes an empty string, because building a std::string from
// null is undefined.
ReadFailure Failed(const char* call) {
    const char* text = NV_GetLastErrorCodeString();
    const char* file = NV_GetLastErrorFile();
    return {call, NV_GetLastErrorCode(), text ? text : "", file ? file : ""};
}

// The record is emplaced before the loop, so the ports already read stay in it if a later port
// fails. Ports are read in order and the loop stops at the first failure. The base type gives {0,
// 0}, so the loop runs once, for port 0.
void ReadSerial(std::uint16_t node, std::uint16_t slot, std::uint8_t type, ModuleSample& sample) {
    const auto [first, last] = SerialPorts(type);
    SerialBytes& read = sample.values.emplace<SerialBytes>();
    for (unsigned port = first; port <= last; ++port) {
        std::uint8_t buffer[kSerialReadSize] = {};
        std::uint8_t count = 0, status = 0;
        if (NV_Buffered_ReadSerialData(node, slot, type, static_cast<std::uint8_t>(port), &count, &status, buffer) !=
            1) {
            sample.failure = Failed("NV_Buffered_ReadSerialData");
            return;
        }
        // The count is capped at the buffer size, so a count above 253 cannot copy past the
        // buffer.
        const std::size_t n = std::min<std::size_t>(count, kSerialReadSize);
        read.ports.push_back({static_cast<std::uint8_t>(port), status, std::vector<std::uint8_t>(buffer, buffer + n)});
    }
}

// Only the three panel types with a status read reach a library call. The control bytes sent to
// the NV6730 are all zero.
void ReadPanel(std::uint16_t node, std::uint8_t type, ModuleSample& sample) {
    std::uint8_t status = 0;
    switch (type) {
        case catalogue::type::kNv6730: {
            const std::uint8_t control[4] = {};
            if (NV_Buffered_NV6730_StatusControl(node, control, &status) != 1) {
                sample.failure = Failed("NV_Buffered_NV6730_StatusControl");
                return;
            }
            sample.values = PanelStatus{status, std::nullopt};
            return;
        }
        case catalogue::type::kNv6770:
            if (NV_Buffered_NV6770_StatusRequest(node, 0, &status) != 1) {
                sample.failure = Failed("NV_Buffered_NV6770_StatusRequest");
                return;
            }
            sample.values = PanelStatus{status, std::nullopt};
            return;
        case catalogue::type::kNv6915: {
            double number = 0;
            if (NV_Buffered_NV6915_StatusRequest(node, 0, 0, &status, &number) != 1) {
                sample.failure = Failed("NV_Buffered_NV6915_StatusRequest");
                return;
            }
            sample.values = PanelStatus{status, number};
            return;
        }
        // values stays std::monostate and failure stays empty.
        default: return;  // point displays and the NV6790 have no buffered status read
    }
}

}  // namespace

ModuleSample ReadModule(std::uint16_t node, std::uint16_t slot, std::uint8_t type) {
    ModuleSample sample;
    const Family family = catalogue::FamilyOf(type);
    switch (family) {
        case Family::DigitalInput:
        case Family::DigitalOutput: {
            const bool input = family == Family::DigitalInput;
            std::uint32_t value = 0;
            // Both calls take the same arguments. Only the function and the alternative stored
            // afterwards differ.
            const std::int32_t ok = input ? NV_Buffered_ReadDigitalInput(node, slot, type, &value)
                                          : NV_Buffered_ReadDigitalOutput(node, slot, type, &value);
            if (ok != 1) {
                sample.failure = Failed(input ? "NV_Buffered_ReadDigitalInput" : "NV_Buffered_ReadDigitalOutput");
            } else if (input) {
                sample.values = DigitalInputs{value};
            } else {
                sample.values = DigitalReadback{value};
            }
            return sample;
        }
        case Family::AnalogInput: {
            // The buffer is sized for the widest module, and channels is capped at it, so the
            // library is never asked for more than 16 values.
            std::int16_t values[kMaxAnalogChannels] = {};
            const auto channels =
                static_cast<std::uint8_t>(std::min<std::size_t>(catalogue::AnalogChannels(type), kMaxAnalogChannels));
            if (NV_Buffered_ReadAnalogInputs(node, slot, values, type, channels) != 1) {
                sample.failure = Failed("NV_Buffered_ReadAnalogInputs");
                return sample;
            }
            AnalogInputs& read = sample.values.emplace<AnalogInputs>();
            // The cast keeps the bit pattern: a channel read as -1 comes back as 65535, as the
            // test rack's third channel expects.
            for (std::size_t i = 0; i < channels; ++i) read.channels.push_back(static_cast<std::uint16_t>(values[i]));
            return sample;
        }
        case Family::PulseCounter: {
            PulseCounts read;
            // The 8 count bytes are written straight into read.counts. The value is stored only
            // after the call returns 1.
            if (NV_Buffered_Read_Counter(node, slot, kCounterControl, read.counts.data(), &read.input_state) != 1) {
                sample.failure = Failed("NV_Buffered_Read_Counter");
                return sample;
            }
            sample.values = read;
            return sample;
        }
        case Family::HsCounter: {
            // The call writes 4 count bytes and 2 further ones; room beyond them.
            std::uint8_t count[8] = {}, further[8] = {};
            HsCounterCount read;
            if (NV_Buffered_Read_HS_Counter(node, slot, count, further, &read.input_state, &read.mode_state) != 1) {
                sample.failure = Failed("NV_Buffered_Read_HS_Counter");
                return sample;
            }
            // Only the first 4 and 2 bytes are meaningful. The rest of each 8-byte buffer is spare
            // room.
            std::copy_n(count, read.count.size(), read.count.begin());
            std::copy_n(further, read.further.size(), read.further.begin());
            sample.values = read;
            return sample;
        }
        case Family::Serial:
        // A plain base's port is read the same way as a serial module's ports, with its own port
        // range.
        case Family::Base: ReadSerial(node, slot, type, sample); return sample;
        case Family::Nv6730:
        case Family::Nv6770:
        case Family::Nv6915: ReadPanel(node, type, sample); return sample;
        // Analog outputs, the SDS master, point displays, the NV6790 and unknown codes fall here.
        default: return sample;  // nothing of its own to read back
    }
}

}  // namespace nv::tools
