/* direct: asks a range of nodes what they carry, reads the first digital input
 * module of each and writes the first digital output module, one request at a
 * time (direct mode).
 *
 *   direct [--port N] [FIRST [LAST]]     nodes FIRST to LAST (default 1 to 1)
 *
 * Exit status: 0 when every node answered and every read and write succeeded,
 * 1 after a failure (reported with the library's error record), 2 for bad
 * arguments. */
#include <NorvaleProtocol.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define OUTPUT_PATTERN 0x05u

static int usage(FILE* to, int status) {
    fprintf(to,
            "usage: direct [--port N] [FIRST [LAST]]\n"
            "       direct --help | --version\n"
            "Queries nodes FIRST to LAST (default 1 to 1) on UDP base port N (default 2435),\n"
            "reads a digital input and writes a digital output of each.\n");
    return status;
}

/* A whole number from 0 to max; 0 when text is not one. */
static int parse(const char* text, unsigned long max, unsigned long* out) {
    char* end = NULL;
    *out = strtoul(text, &end, 10);
    return end != text && *end == '\0' && *out <= max;
}

/* What a module type code stands for. */
static const char* kind(uint8_t type) {
    if (type == 0) return "base";
    if (type >= 1 && type <= 5) return "digital input";
    if (type >= 8 && type <= 12) return "digital output";
    if (type >= 16 && type <= 19) return "analog input";
    if (type >= 24 && type <= 26) return "analog output";
    if (type == 80 || type == 82) return "counter";
    if (type == 112 || type == 113) return "serial";
    if (type == 120) return "SDS master";
    if (type >= 128) return "panel";
    return "other";
}

/* Every failing call leaves its reason in the library's error record. Read the
 * code first: reading the line number clears it. */
static void report(const char* call, unsigned node) {
    const uint32_t code = NV_GetLastErrorCode();
    fprintf(stderr, "direct: %s failed for node %u: error %u (0x%04X) \"%s\" in %s, line %d\n", call, node,
            (unsigned)code, (unsigned)code, NV_GetLastErrorCodeString(), NV_GetLastErrorFile(),
            (int)NV_GetLastErrorLineNumber());
}

/* Queries one node, lists its modules, reads its first digital input and writes
 * its first digital output. 1 on success. */
static int use_node(uint16_t node) {
    uint8_t types[10], byte_a[10], byte_b[10], node_byte_0, node_byte_1, node_byte_2;
    const int32_t count = NV_QueryNode(node, &node_byte_0, types, byte_a, byte_b, &node_byte_2, &node_byte_1);
    if (count <= 0) {
        report("NV_QueryNode", node);
        return 0;
    }
    printf("node %u: %d modules\n", (unsigned)node, (int)count);
    for (int32_t slot = 0; slot < count; ++slot) {
        printf("  slot %d: type %u (%s)\n", (int)slot, (unsigned)types[slot], kind(types[slot]));
    }

    int ok = 1, read_done = 0, write_done = 0;
    for (uint16_t slot = 0; slot < count; ++slot) {
        const uint8_t type = types[slot];
        uint32_t value = 0;
        if (!read_done && type >= 1 && type <= 5) {
            read_done = 1;
            if (!NV_ReadDigitalInput(node, slot, type, &value)) {
                report("NV_ReadDigitalInput", node);
                ok = 0;
                continue;
            }
            printf("  slot %u: digital input reads 0x%02X\n", (unsigned)slot, (unsigned)value);
        } else if (!write_done && type >= 8 && type <= 12) {
            write_done = 1;
            if (!NV_WriteDigitalOutput(node, slot, type, OUTPUT_PATTERN)) {
                report("NV_WriteDigitalOutput", node);
                ok = 0;
                continue;
            }
            if (!NV_ReadDigitalOutput(node, slot, type, &value)) {
                report("NV_ReadDigitalOutput", node);
                ok = 0;
                continue;
            }
            printf("  slot %u: digital output written 0x%02X, reads back 0x%02X\n", (unsigned)slot, OUTPUT_PATTERN,
                   (unsigned)value);
        }
    }
    return ok;
}

int main(int argc, char** argv) {
    unsigned long port = 2435, first = 1, last = 1, value = 0;
    int numbers = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0) return usage(stdout, 0);
        if (strcmp(argv[i], "--version") == 0) {
            printf("direct (NorvaleProtocol example)\nlibrary: NorvaleProtocol %s (built against %s)\n",
                   NV_GetVersion(), NV_VERSION_STRING);
            return 0;
        }
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            if (!parse(argv[++i], 65535, &port)) return usage(stderr, 2);
        } else if (numbers < 2 && parse(argv[i], 255, &value)) {
            if (numbers++ == 0) first = value;
            last = value;
        } else {
            return usage(stderr, 2);
        }
    }
    if (first > last) return usage(stderr, 2);

    /* UDP, 200 ms per attempt, 2 attempts per request. */
    if (!NV_NetworkInit((uint16_t)port, NV_PROTOCOL_UDP, 200, 2)) {
        report("NV_NetworkInit", 0);
        return 1;
    }
    int ok = 1;
    for (unsigned long node = first; node <= last; ++node) {
        if (!use_node((uint16_t)node)) ok = 0;
    }
    NV_NetworkClose();
    return ok ? 0 : 1;
}
