// The capture writer's bytes, and a simulator capturing what it receives and sends.
#include "pcap.hpp"
#include "udp_peer.hpp"

#include <nodesim/simulator.hpp>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using nodesim::PcapEndpoint;
using Bytes = std::vector<std::uint8_t>;

// Reads four bytes from at as a little-endian value, the byte order of the capture's file header
// and record stamps. The top byte is widened first because a byte above 0x7F shifted 24 places as
// an int would not fit.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Big-endian readers for the IPv4 and UDP header fields, which the record carries in network
// order.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// Ones' complement sum over the bytes; a correct header (or UDP checksum with its
// pseudo header) sums to 0xFFFF.
std::uint16_t ones_sum(const Bytes& b) {
    std::uint32_t sum = 0;
    // Adds the bytes as big-endian 16-bit words. An odd final byte becomes the high half of a word
    // whose low half is zero, and the carries are then folded back into 16 bits.
    for (std::size_t i = 0; i < b.size(); i += 2) sum += (b[i] << 8) | (i + 1 < b.size() ? b[i + 1] : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

// The header is compared byte for byte, so any change to its fields, their order or their byte
// order fails here.
TEST(Pcap, FileHeaderIsClassicLittleEndianRawIp) {
    const Bytes want{0xD4, 0xC3, 0xB2, 0xA1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 101, 0, 0, 0};
    EXPECT_EQ(nodesim::pcap_file_header(), want);
}

TEST(Pcap, RecordCarriesStampLengthsAndValidIpv4UdpHeaders) {
    // 1'700'000'000'123'456 microseconds must split into 1'700'000'000 whole seconds and 123'456
    // microseconds in the record's first two fields.
    const auto when = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'456));
    const Bytes payload{'N', 'O', 'R', 'V', 1};  // odd length: the UDP sum pads a zero byte
    const PcapEndpoint from{0xC6120002, 40000}, to{0xC6120001, 2435};
    const Bytes r = nodesim::pcap_record(when, from, to, payload, 0x1234);

    // Five payload bytes plus a 20-byte IPv4 header and an 8-byte UDP header give 33. That value
    // is written as both the captured and the original length, after the 16-byte record header.
    ASSERT_EQ(r.size(), 16u + 20 + 8 + payload.size());
    EXPECT_EQ(le32(r, 0), 1'700'000'000u);
    EXPECT_EQ(le32(r, 4), 123'456u);
    EXPECT_EQ(le32(r, 8), 33u);
    EXPECT_EQ(le32(r, 12), 33u);

    const Bytes ip(r.begin() + 16, r.begin() + 36);
    // 0x45 is IPv4 with a five-word (20-byte) header. Offset 4 holds the identification, taken
    // from pcap_record's last argument; offset 8 holds TTL 64 and offset 9 protocol 17, UDP.
    EXPECT_EQ(ip[0], 0x45);
    EXPECT_EQ(be16(ip, 2), 33);
    EXPECT_EQ(be16(ip, 4), 0x1234);
    EXPECT_EQ(ip[8], 64);
    EXPECT_EQ(ip[9], 17);
    EXPECT_EQ(be32(ip, 12), from.ip);
    EXPECT_EQ(be32(ip, 16), to.ip);
    EXPECT_EQ(ones_sum(ip), 0xFFFF);

    const Bytes udp(r.begin() + 36, r.end());
    EXPECT_EQ(be16(udp, 0), 40000);
    EXPECT_EQ(be16(udp, 2), 2435);
    // The UDP length of 13 is its 8-byte header plus the 5 payload bytes.
    EXPECT_EQ(be16(udp, 4), 13);
    EXPECT_EQ(Bytes(udp.begin() + 8, udp.end()), payload);
    // The UDP checksum covers a pseudo header: both addresses, a zero byte, protocol 17 and the
    // UDP length, followed by the whole UDP segment with its odd final byte padded.
    Bytes pseudo(ip.begin() + 12, ip.begin() + 20);
    pseudo.insert(pseudo.end(), {0, 17, 0, 13});
    pseudo.insert(pseudo.end(), udp.begin(), udp.end());
    // UDP over IPv4 reads a zero checksum as none sent, so the writer must fill in a real one.
    EXPECT_NE(be16(udp, 6), 0);
    EXPECT_EQ(ones_sum(pseudo), 0xFFFF);
}

TEST(Pcap, OversizedPayloadIsCutToWhatOnePacketHolds) {
    // 70000 bytes do not fit, because the IPv4 total length tops out at 65535. The record holds
    // 65535 packet bytes, 65507 of them payload, and both the captured length and the IP total
    // length say 65535.
    const Bytes big(70000, 0xAB);
    const Bytes r = nodesim::pcap_record({}, {1, 1}, {2, 2}, big, 0);
    EXPECT_EQ(r.size(), 16u + 65535);
    EXPECT_EQ(le32(r, 8), 65535u);
    EXPECT_EQ(be16(Bytes(r.begin() + 16, r.begin() + 20), 2), 65535);
}

// Each record of a capture file: source, destination and payload.
struct Packet {
    PcapEndpoint from, to;
    Bytes payload;
};

// Parses a capture back into packets and returns none when the first 24 bytes differ from
// pcap_file_header(). The walk stops at a record that runs past the end of the file or is shorter
// than the 28 bytes of IPv4 and UDP headers.
std::vector<Packet> read_capture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    std::vector<Packet> packets;
    if (file.size() < 24 || Bytes(file.begin(), file.begin() + 24) != nodesim::pcap_file_header()) return packets;
    std::size_t at = 24;
    while (at + 16 <= file.size()) {
        const std::uint32_t length = le32(file, at + 8);
        if (at + 16 + length > file.size() || length < 28) break;
        const Bytes packet(file.begin() + static_cast<std::ptrdiff_t>(at + 16),
                           file.begin() + static_cast<std::ptrdiff_t>(at + 16 + length));
        // Addresses sit at IP offsets 12 and 16 and ports at 20 and 22, which holds for the
        // 20-byte IP header the writer produces. The payload starts at 28.
        packets.push_back({{be32(packet, 12), be16(packet, 20)},
                           {be32(packet, 16), be16(packet, 22)},
                           Bytes(packet.begin() + 28, packet.end())});
        at += 16 + length;
    }
    return packets;
}

TEST(Pcap, SimulatorCapturesWhatItReceivesAndSendsWithRealEndpoints) {
    // The process id keeps this file name apart from other test runs that share the temporary
    // directory.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("nodesim_pcap_" + std::to_string(::getpid()) + ".pcap")).string();
    nodesim::Rack rack;
    nodesim::NodeSpec node;
    node.number = 4;
    node.modules = {{1, 0, 0, {}}, {0, 0, 0, {}}};
    rack.nodes.push_back(node);
    nodesim::Options options;
    // Port 0 lets the system pick a free port, which sim.port() then reports.
    options.port = 0;
    options.bind_address = "0.0.0.0";  // the packets' own addresses come from IP_PKTINFO and the route
    options.pcap_path = path;
    nodesim::Simulator sim(rack, options);
    sim.start();

    simtest::UdpPeer peer;
    const Bytes query{'N', 'O', 'R', 'V', 1, 0, 18, 0, 1, 0, 4, 0, 7, 0, 255, 0, 254, 0};
    const Bytes garbage{1, 2, 3};
    // The garbage datagram goes first and must still be captured as received. With only three
    // records expected, it draws no reply, and the records appear in arrival order.
    peer.send(garbage, sim.port());
    peer.send(query, sim.port());
    const auto reply = peer.receive(2000);
    ASSERT_TRUE(reply);
    sim.stop();

    const auto packets = read_capture(path);
    std::filesystem::remove(path);
    ASSERT_EQ(packets.size(), 3u);
    // Both sides are expected at the loopback address even though the simulator binds the wildcard
    // address.
    const PcapEndpoint client{simtest::kLoopback, peer.port()}, server{simtest::kLoopback, sim.port()};
    const Bytes* want[] = {&garbage, &query, &*reply};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const bool to_server = i < 2;
        const PcapEndpoint& from = to_server ? client : server;
        const PcapEndpoint& to = to_server ? server : client;
        EXPECT_EQ(packets[i].from.ip, from.ip);
        EXPECT_EQ(packets[i].from.port, from.port);
        EXPECT_EQ(packets[i].to.ip, to.ip);
        EXPECT_EQ(packets[i].to.port, to.port);
        EXPECT_EQ(packets[i].payload, *want[i]);
    }
}

// Replies to ever new addresses do not grow the table of source addresses.
TEST(Pcap, KnownSourcesStayBounded) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("nodesim_sources_" + std::to_string(::getpid()) + ".pcap")).string();
    nodesim::PcapWriter writer(path);
    // Three times as many distinct destinations as the limit, checking after each one that the
    // table never holds more than kMaxKnownSources entries.
    for (std::uint32_t i = 0; i < 3 * nodesim::PcapWriter::kMaxKnownSources; ++i) {
        writer.source_toward(0x7F010000 + i);  // 127.1.x.y: loopback, nothing leaves
        ASSERT_LE(writer.known_sources(), nodesim::PcapWriter::kMaxKnownSources);
    }
    // After all that eviction a lookup still answers, giving loopback itself as the source toward
    // loopback.
    EXPECT_EQ(writer.source_toward(simtest::kLoopback), simtest::kLoopback);
    std::filesystem::remove(path);
}

// A bad capture path must throw std::system_error from the constructor, before start() is ever
// called.
TEST(Pcap, UnwritableFileIsReportedAtConstruction) {
    nodesim::Options options;
    options.port = 0;
    options.pcap_path = "/nonexistent-directory/capture.pcap";
    EXPECT_THROW(nodesim::Simulator(nodesim::Rack{}, options), std::system_error);
}

}  // namespace
