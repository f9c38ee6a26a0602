/*
 * Simulates an analog output module with 2, 4 or 8 channels, chosen by module type, holding one
 * 16-bit value per channel and four range bytes. The constructor seeds both from the rack-file
 * config. handle has a write command that replaces every channel value at once and a configure
 * command that replaces all four range bytes. It answers any other command with a bad-command NAK.
 */
#include <nodesim/modules/analog_output.hpp>

#include "support.hpp"

namespace nodesim {

namespace {

constexpr std::uint8_t kWrite = 26;
constexpr std::uint8_t kConfigure = 192;

// Any type other than 24 or 25 falls through to 8 channels.
std::size_t channels_of(std::uint8_t type) {
    switch (type) {
        case 24: return 2;
        case 25: return 4;
        default: return 8;  // type 26
    }
}

}  // namespace

AnalogOutputModule::AnalogOutputModule(const ModuleSpec& spec) : Module(spec), values_(channels_of(spec.type)) {
    const auto& c = detail::config_object(spec.config, {"values", "ranges"});
    if (c.contains("values")) {
        // The list may be shorter than the channel count, or empty, and channels it leaves out
        // keep their initial value; a longer list is rejected.
        const auto& list = detail::get_array(c["values"], "config.values", 0, values_.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            values_[i] = static_cast<std::uint16_t>(
                detail::get_uint(list[i], "config.values[" + std::to_string(i) + "]", 65535));
    }
    if (c.contains("ranges")) {
        const auto& list = detail::get_array(c["ranges"], "config.ranges", 4, 4);
        for (std::size_t i = 0; i < 4; ++i)
            ranges_[i] =
                static_cast<std::uint8_t>(detail::get_uint(list[i], "config.ranges[" + std::to_string(i) + "]", 255));
    }
}

ReplyItem AnalogOutputModule::handle(const RequestItem& request, std::uint32_t /*now_ms*/) {
    ReplyItem reply;
    if (detail::refuse_foreign_type(request, type(), reply)) return reply;
    switch (request.command) {
        case kWrite:
            // One big-endian 16-bit word per channel, with channel i taken from bytes 2i and 2i+1;
            // a 4-channel module needs exactly 8 bytes, and any other length changes nothing.
            if (request.data.size() != 2 * values_.size()) return nak(request, kStatusBadLength);
            for (std::size_t i = 0; i < values_.size(); ++i)
                values_[i] = static_cast<std::uint16_t>(detail::get_be(std::span(request.data).subspan(2 * i), 2));
            // Counts only writes that were accepted, since a bad length returns before this point.
            ++writes_;
            return ack(request);
        case kConfigure:
            if (request.data.size() != ranges_.size()) return nak(request, kStatusBadLength);
            for (std::size_t i = 0; i < ranges_.size(); ++i) ranges_[i] = request.data[i];
            return ack(request);
        default: return nak(request, kStatusBadCommand);
    }
}

}  // namespace nodesim
