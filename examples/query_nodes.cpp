// Asks each node number of a range what it carries and prints the answers.
//
//   query_nodes [--port N] [--timeout MS] [--search ADDRESS]... [FIRST [LAST]]
//   query_nodes --version
//
// Discovery broadcasts, so the development build refuses to run outside
// scripts/netns-run (program_guard.hpp).
#include "NorvaleProtocol.h"
#include "program_guard.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: query_nodes [--port N] [--timeout MS] [--search ADDRESS]... [FIRST [LAST]]\n"
                 "       query_nodes --version\n");
    return 2;
}

bool ParseNumber(const char* text, unsigned long max, unsigned long* out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value > max) return false;
    *out = value;
    return true;
}

void Fail(const char* what) {
    std::fprintf(stderr, "query_nodes: %s failed: %u %s (%s)\n", what, NV_GetLastErrorCode(),
                 NV_GetLastErrorCodeString(), NV_GetLastErrorFile());
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long port = 2435, timeout = 100, first = 1, last = 10;
    std::vector<std::string> search;
    std::vector<unsigned long> range;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", nv::version_text("query_nodes", NV_GetVersion()).c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--port") == 0 && has_value) {
            if (!ParseNumber(argv[++i], 65535, &port)) return Usage();
        } else if (std::strcmp(argv[i], "--timeout") == 0 && has_value) {
            if (!ParseNumber(argv[++i], 65535, &timeout)) return Usage();
        } else if (std::strcmp(argv[i], "--search") == 0 && has_value) {
            search.emplace_back(argv[++i]);
        } else {
            unsigned long n = 0;
            if (!ParseNumber(argv[i], 255, &n) || range.size() == 2) return Usage();
            range.push_back(n);
        }
    }
    if (!range.empty()) first = last = range[0];
    if (range.size() == 2) last = range[1];
    if (first > last) return Usage();

    nv::program_guard("query_nodes");

    NV_NetworkTimeout(static_cast<int32_t>(timeout));
    if (!NV_NetworkInit(static_cast<uint16_t>(port), NV_PROTOCOL_UDP, static_cast<uint16_t>(timeout), 3)) {
        Fail("NV_NetworkInit");
        return 1;
    }
    for (const std::string& address : search) {
        if (!NV_NetworkAddIPSearchAddress(address.c_str())) Fail("NV_NetworkAddIPSearchAddress");
    }

    int found = 0;
    for (unsigned long node = first; node <= last; ++node) {
        uint8_t types[10] = {}, byte_a[10] = {}, byte_b[10] = {};
        uint8_t b0 = 0, b1 = 0, b2 = 0;
        const int32_t count = NV_QueryNode(static_cast<uint16_t>(node), &b0, types, byte_a, byte_b, &b2, &b1);
        if (count <= 0) {
            std::printf("node %lu: no answer (%s)\n", node, NV_GetLastErrorCodeString());
            continue;
        }
        ++found;
        std::printf("node %lu: %d modules, node bytes %u %u %u\n", node, count, b0, b1, b2);
        for (int32_t j = 0; j < count; ++j) {
            std::printf("  position %d: type %3u  (%u, %u)%s\n", j, types[j], byte_a[j], byte_b[j],
                        j == count - 1 ? "  base" : "");
        }
    }
    NV_NetworkClose();
    std::printf("%d node(s) answered\n", found);
    return found > 0 ? 0 : 1;
}
