// Capture of the simulator's datagrams in the classic libpcap file format, one
// raw IPv4 packet per datagram (link type 101) with synthesized IPv4 and UDP
// headers carrying the real addresses and ports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace nodesim {

inline constexpr std::uint32_t kPcapLinkTypeRaw = 101;
// The most UDP payload one IPv4 packet carries; longer payloads are cut in the capture.
inline constexpr std::size_t kPcapMaxPayload = 65535 - 20 - 8;

struct PcapEndpoint {
    std::uint32_t ip = 0;    // host byte order
    std::uint16_t port = 0;  // host byte order
};

// The 24-byte file header: little-endian, microsecond stamps, snap length 65535, raw IPv4.
std::vector<std::uint8_t> pcap_file_header();

// One packet record: the 16-byte record header, then the IPv4 header (identification
// `ip_id`, TTL 64, checksum), the UDP header (with checksum) and the payload.
std::vector<std::uint8_t> pcap_record(std::chrono::system_clock::time_point when, PcapEndpoint from, PcapEndpoint to,
                                      std::span<const std::uint8_t> payload, std::uint16_t ip_id);

// Appends packets to a capture file; every packet is flushed as it is written, so
// the file can be read while the simulator runs. Safe to use from several threads.
class PcapWriter {
public:
    // Creates (or truncates) the file and writes its header; throws
    // std::system_error when the file cannot be written.
    explicit PcapWriter(const std::string& path);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // False when the packet could not be written.
    bool write(PcapEndpoint from, PcapEndpoint to, std::span<const std::uint8_t> payload);

    // The local address the system sends from toward `peer_ip` (host byte order),
    // looked up once per peer; 0 when no route is known. The answers of at most
    // kMaxKnownSources peers are kept; beyond that they are looked up afresh.
    std::uint32_t source_toward(std::uint32_t peer_ip);
    static constexpr std::size_t kMaxKnownSources = 256;
    std::size_t known_sources();

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::uint16_t next_id_ = 0;
    std::map<std::uint32_t, std::uint32_t> sources_;
};

}  // namespace nodesim
