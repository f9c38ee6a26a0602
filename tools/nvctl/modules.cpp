/*
 * Turns module type codes into the phrases nvctl uses in its messages, taking each code's family,
 * width and description from the catalogue. KindText says what a slot holds, ExpectedText says
 * what a command wants, and UnsuitableModule joins the two into one sentence, or returns nullopt
 * when the slot's family is the expected one. RangeDescription gives the text for an analog output
 * range code.
 */
#include "modules.hpp"

namespace nvctl {

namespace {

// Picks the article from the first character only. '8' is counted with the vowels because it is
// spoken with a vowel sound, so "8-point ..." becomes "an 8-point ...". An empty word gets "a ".
std::string Article(std::string_view word) {
    const bool vowel = !word.empty() && std::string_view("aeiouAEIOU8").find(word[0]) != std::string_view::npos;
    return std::string(vowel ? "an " : "a ") + std::string(word);
}

}  // namespace

std::string KindText(std::uint8_t type) {
    const Family family = catalogue::FamilyOf(type);
    // The width is worked out for every family, but only the four digital and analog cases below
    // use it. For any other type, DigitalPoints and AnalogChannels give 0.
    const std::string width = std::to_string(catalogue::IsDigital(family) ? DigitalPoints(type) : AnalogChannels(type));
    switch (family) {
        case Family::DigitalInput: return Article(width + "-point digital input module");
        case Family::DigitalOutput: return Article(width + "-point digital output module");
        case Family::AnalogInput: return Article(width + "-channel analog input module");
        case Family::AnalogOutput: return Article(width + "-channel analog output module");
        case Family::Base: return "the node's base";
        case Family::Nv6730:
        case Family::PointDisplay:
        case Family::Nv6770:
        case Family::Nv6790:
        // All five panel families share one phrase, told apart only by the catalogue description.
        case Family::Nv6915: return "the node's panel " + std::string(TypeDescription(type));
        case Family::Unknown: return "an unknown module (type " + std::to_string(type) + ")";
        default: return Article(std::string(TypeDescription(type)) + " module");
    }
}

std::string ExpectedText(Family family) {
    switch (family) {
        case Family::DigitalInput: return "a digital input module";
        case Family::DigitalOutput: return "a digital output module";
        case Family::AnalogInput: return "an analog input module";
        case Family::AnalogOutput: return "an analog output module";
        case Family::PulseCounter: return "a pulse counter";
        case Family::HsCounter: return "a high-speed counter";
        case Family::Serial: return "a serial port module";
        case Family::SdsMaster: return "an SDS master";
        default: return "another module";
    }
}

std::optional<std::string> UnsuitableModule(std::uint16_t node, std::uint16_t slot,
                                            const std::vector<std::uint8_t>& types, Family expected) {
    const std::string where = "node " + std::to_string(node) + " slot " + std::to_string(slot);
    // A slot past the end of the answer and a slot reporting kNoModule both read as empty. The
    // count in the message is the size of the whole answer.
    if (slot >= types.size() || types[slot] == catalogue::kNoModule) {
        return where + " is empty (the node reports " + std::to_string(types.size()) + " module(s))";
    }
    const std::uint8_t type = types[slot];
    // Only the family is compared, so modules of different widths in the same family all suit.
    if (catalogue::FamilyOf(type) == expected) return std::nullopt;
    return where + " holds " + KindText(type) + " (type " + std::to_string(type) + "), not " + ExpectedText(expected);
}

// Only codes 0..3 have a text; every other code shares the fallback.
std::string_view RangeDescription(std::uint8_t code) {
    switch (code) {
        case 0: return "0-5 V";
        case 1: return "0-10 V";
        case 2: return "+-5 V";
        case 3: return "+-10 V";
        default: return "unknown range";
    }
}

}  // namespace nvctl
