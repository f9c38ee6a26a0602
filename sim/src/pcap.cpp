/*
 * Writes captures in the pcap format with the raw link type, wrapping each payload in a built IPv4
 * and UDP header with computed checksums. pcap_file_header and pcap_record build the bytes;
 * PcapWriter writes the header once on creation and then one flushed record per write under a
 * mutex, taking the IP identification from a counter. source_toward finds the local address the
 * system would use to reach a peer and caches it, so callers can fill in the local end of a
 * record.
 */
#include "pcap.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace nodesim {
namespace {

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond time stamps
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;
constexpr std::uint8_t kUdpProtocol = 17;
constexpr std::uint8_t kTtl = 64;

// The pcap file and record headers use little-endian fields, matching the byte order of the magic
// as written; the IP and UDP headers use big-endian network order.
void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Ones' complement sum of big-endian 16-bit words, an odd last byte padded with zero.
std::uint32_t add_words(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // Each pair of bytes is one word, so 45 00 adds 0x4500.
    for (; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    // An odd last byte counts as a high half: 0xAB adds 0xAB00.
    if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i] << 8);
    return sum;
}

std::uint16_t fold(std::uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

}  // namespace

std::vector<std::uint8_t> pcap_file_header() {
    std::vector<std::uint8_t> out;
    out.reserve(24);
    put_le32(out, kPcapMagic);
    // Major and minor version follow, then the zone and accuracy fields left at zero.
    put_le16(out, 2);  // version 2.4
    put_le16(out, 4);
    put_le32(out, 0);  // time stamps are UTC
    put_le32(out, 0);  // accuracy of the stamps
    put_le32(out, kSnapLength);
    // With the raw link type each record's data starts directly with the IPv4 header.
    put_le32(out, kPcapLinkTypeRaw);
    return out;
}

std::vector<std::uint8_t> pcap_record(std::chrono::system_clock::time_point when, PcapEndpoint from, PcapEndpoint to,
                                      std::span<const std::uint8_t> payload, std::uint16_t ip_id) {
    using namespace std::chrono;
    // A longer payload is cut to kPcapMaxPayload bytes before the lengths are computed; a 10-byte
    // payload gives UDP length 18 and IP length 38.
    payload = payload.first(std::min(payload.size(), kPcapMaxPayload));
    const auto udp_length = static_cast<std::uint16_t>(kUdpHeader + payload.size());
    const auto ip_length = static_cast<std::uint16_t>(kIpHeader + udp_length);
    const auto micros = duration_cast<microseconds>(when.time_since_epoch()).count();

    std::vector<std::uint8_t> out;
    out.reserve(16 + ip_length);
    // Seconds and microseconds since the epoch form the record time stamp.
    put_le32(out, static_cast<std::uint32_t>(micros / 1'000'000));
    put_le32(out, static_cast<std::uint32_t>(micros % 1'000'000));
    put_le32(out, ip_length);  // captured
    put_le32(out, ip_length);  // on the wire

    const std::size_t ip_at = out.size();
    out.push_back(0x45);  // version 4, five words of header
    out.push_back(0);     // type of service
    put_be16(out, ip_length);
    put_be16(out, ip_id);
    put_be16(out, 0);  // no fragmentation
    out.push_back(kTtl);
    out.push_back(kUdpProtocol);
    put_be16(out, 0);  // checksum, filled in below
    put_be32(out, from.ip);
    put_be32(out, to.ip);
    // The checksum covers the 20-byte header while its own field is still zero, then is stored
    // big-endian at offsets 10 and 11.
    const std::uint16_t ip_sum = fold(add_words(0, std::span(out).subspan(ip_at, kIpHeader)));
    out[ip_at + 10] = static_cast<std::uint8_t>(ip_sum >> 8);
    out[ip_at + 11] = static_cast<std::uint8_t>(ip_sum);

    const std::size_t udp_at = out.size();
    put_be16(out, from.port);
    put_be16(out, to.port);
    put_be16(out, udp_length);
    put_be16(out, 0);  // checksum, filled in below
    out.insert(out.end(), payload.begin(), payload.end());
    // Pseudo header: both addresses, protocol and UDP length.
    std::uint32_t sum = add_words(0, std::span(out).subspan(ip_at + 12, 8));
    // Bytes 12 to 19 of the IP header are the source and destination addresses; protocol and UDP
    // length complete the pseudo header.
    sum += kUdpProtocol + udp_length;
    // The sum then continues over the UDP header, whose checksum field is still zero, and the
    // payload.
    std::uint16_t udp_sum = fold(add_words(sum, std::span(out).subspan(udp_at)));
    if (udp_sum == 0) udp_sum = 0xFFFF;  // zero would mean "no checksum"
    out[udp_at + 6] = static_cast<std::uint8_t>(udp_sum >> 8);
    out[udp_at + 7] = static_cast<std::uint8_t>(udp_sum);
    return out;
}

PcapWriter::PcapWriter(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::system_error(errno, std::generic_category(), "nodesim: cannot create " + path);
    const auto header = pcap_file_header();
    // Flushing at once leaves a readable file even if no record follows.
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size() || std::fflush(file_) != 0) {
        // errno is saved before fclose, which may change it.
        const int err = errno;
        std::fclose(file_);
        throw std::system_error(err, std::generic_category(), "nodesim: cannot write " + path);
    }
}

PcapWriter::~PcapWriter() { std::fclose(file_); }

bool PcapWriter::write(PcapEndpoint from, PcapEndpoint to, std::span<const std::uint8_t> payload) {
    const auto now = std::chrono::system_clock::now();
    // The time is taken before locking; the lock guards the ID counter and the file, so records
    // from several threads do not interleave.
    std::lock_guard lock(mutex_);
    const auto record = pcap_record(now, from, to, payload, next_id_++);
    // Returns false on a short write or a failed flush; the ID is used up either way.
    return std::fwrite(record.data(), 1, record.size(), file_) == record.size() && std::fflush(file_) == 0;
}

std::uint32_t PcapWriter::source_toward(std::uint32_t peer_ip) {
    std::lock_guard lock(mutex_);
    // Cached per peer, including a result of 0.
    if (const auto known = sources_.find(peer_ip); known != sources_.end()) return known->second;
    // Connecting a datagram socket sends nothing; it only picks the route and
    // with it the local address.
    std::uint32_t source = 0;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Should the socket, connect or getsockname fail, source stays 0 and is cached like any other
    // result.
    if (fd >= 0) {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(peer_ip);
        peer.sin_port = htons(9);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
            source = ntohl(local.sin_addr.s_addr);
        ::close(fd);
    }
    // Requests from ever new addresses must not grow the table without bound.
    if (sources_.size() >= kMaxKnownSources) sources_.clear();
    // A full table was just emptied, so the new entry always fits.
    sources_[peer_ip] = source;
    return source;
}

std::size_t PcapWriter::known_sources() {
    std::lock_guard lock(mutex_);
    return sources_.size();
}

}  // namespace nodesim
