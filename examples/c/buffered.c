/* buffered: asks a range of nodes what they carry, then serves all of them in
 * update cycles (buffered mode): one message per node and cycle, carrying the
 * requests queued for its modules. Writes a pattern to every digital output,
 * then prints the inputs, the outputs read back, the analog inputs and every
 * module's error.
 *
 *   buffered [--port N] [FIRST [LAST]]   nodes FIRST to LAST (default 1 to 1)
 *
 * Exit status: 0 when every node answered and every module did its work, 1
 * after a failure, 2 for bad arguments. */
#include <NorvaleProtocol.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define OUTPUT_PATTERN 0x0Au
#define BASE_SLOT 81 /* the base's record: where a silent node is reported */

struct node {
    uint16_t number;
    int32_t count;
    uint8_t types[10];
};

static int usage(FILE* to, int status) {
    fprintf(to,
            "usage: buffered [--port N] [FIRST [LAST]]\n"
            "       buffered --help | --version\n"
            "Queries nodes FIRST to LAST (default 1 to 1) on UDP base port N (default 2435),\n"
            "writes their digital outputs and reads their inputs in update cycles.\n");
    return status;
}

static int parse(const char* text, unsigned long max, unsigned long* out) {
    char* end = NULL;
    *out = strtoul(text, &end, 10);
    return end != text && *end == '\0' && *out <= max;
}

static int is_digital_input(uint8_t type) { return type >= 1 && type <= 5; }
static int is_digital_output(uint8_t type) { return type >= 8 && type <= 12; }
/* Channels of an analog input module (types 16 to 19), 0 for other types. */
static unsigned analog_channels(uint8_t type) { return type >= 16 && type <= 19 ? 2u << (type - 16) : 0; }

/* The reason of a failed call, from the library's error record. */
static void report(const char* call, unsigned node) {
    const uint32_t code = NV_GetLastErrorCode();
    fprintf(stderr, "buffered: %s failed for node %u: error %u (0x%04X) \"%s\" in %s\n", call, node, (unsigned)code,
            (unsigned)code, NV_GetLastErrorCodeString(), NV_GetLastErrorFile());
}

/* The outcome of the last cycles for one module; 0 when it reported an error.
 * Reading the code clears it; the text stays until the next error. */
static int module_ok(uint16_t node, uint16_t slot) {
    const uint32_t code = NV_Buffered_GetErrorCode(node, slot);
    if (code == NV_ERR_NONE) return 1;
    fprintf(stderr, "buffered: node %u slot %u: error %u (0x%04X) \"%s\"\n", (unsigned)node, (unsigned)slot,
            (unsigned)code, (unsigned)code, NV_Buffered_GetErrorCodeString(node, slot));
    return 0;
}

/* Queues the requests of one cycle: on the first the output writes, on every
 * one a read-back of each output (sent ahead of a write in the same message). */
static int queue_requests(const struct node* n, int first_cycle) {
    int ok = 1;
    for (uint16_t slot = 0; slot < n->count; ++slot) {
        uint32_t value = 0;
        if (!is_digital_output(n->types[slot])) continue;
        if (first_cycle && !NV_Buffered_WriteDigitalOutput(n->number, slot, n->types[slot], OUTPUT_PATTERN)) {
            report("NV_Buffered_WriteDigitalOutput", n->number), ok = 0;
        }
        if (!NV_Buffered_ReadDigitalOutput(n->number, slot, n->types[slot], &value)) {
            report("NV_Buffered_ReadDigitalOutput", n->number), ok = 0;
        }
    }
    return ok;
}

/* Prints what the cycles stored for one node's modules, and their errors. */
static int print_node(const struct node* n) {
    int ok = module_ok(n->number, BASE_SLOT);
    printf("node %u:\n", (unsigned)n->number);
    for (uint16_t slot = 0; slot < n->count; ++slot) {
        const uint8_t type = n->types[slot];
        const unsigned channels = analog_channels(type);
        const char* call = NULL;
        int read = 0;
        uint32_t value = 0;
        int16_t values[16];
        if (is_digital_input(type)) {
            call = "NV_Buffered_ReadDigitalInput";
            read = NV_Buffered_ReadDigitalInput(n->number, slot, type, &value);
            if (read) printf("  slot %u: digital input 0x%02X\n", (unsigned)slot, (unsigned)value);
        } else if (is_digital_output(type)) {
            call = "NV_Buffered_ReadDigitalOutput";
            read = NV_Buffered_ReadDigitalOutput(n->number, slot, type, &value);
            if (read) printf("  slot %u: digital output reads back 0x%02X\n", (unsigned)slot, (unsigned)value);
        } else if (channels > 0) {
            call = "NV_Buffered_ReadAnalogInputs";
            read = NV_Buffered_ReadAnalogInputs(n->number, slot, values, type, (uint8_t)channels);
            if (read) {
                printf("  slot %u: analog input", (unsigned)slot);
                for (unsigned i = 0; i < channels; ++i) printf(" %u", (unsigned)(uint16_t)values[i]);
                printf("\n");
            }
        } else {
            continue;
        }
        if (!read) {
            report(call, n->number);
            ok = 0;
        } else if (!module_ok(n->number, slot)) {
            ok = 0;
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
            printf("buffered (NorvaleProtocol example)\nlibrary: NorvaleProtocol %s (built against %s)\n",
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

    if (!NV_NetworkInit((uint16_t)port, NV_PROTOCOL_UDP, 200, 2)) {
        report("NV_NetworkInit", 0);
        return 1;
    }
    /* The query makes the node records the cycles work on. */
    struct node nodes[256];
    uint16_t list[256];
    uint32_t listed = 0;
    int ok = 1;
    for (unsigned long number = first; number <= last; ++number) {
        struct node* n = &nodes[listed];
        uint8_t byte_a[10], byte_b[10], node_byte_0, node_byte_1, node_byte_2;
        n->number = (uint16_t)number;
        n->count = NV_QueryNode(n->number, &node_byte_0, n->types, byte_a, byte_b, &node_byte_2, &node_byte_1);
        if (n->count <= 0) {
            report("NV_QueryNode", n->number);
            ok = 0;
            continue;
        }
        list[listed++] = n->number;
    }

    /* Two cycles: the first writes the outputs, the second reads them back. */
    for (int cycle = 1; cycle <= 2 && listed > 0; ++cycle) {
        for (uint32_t i = 0; i < listed; ++i) {
            if (!queue_requests(&nodes[i], cycle == 1)) ok = 0;
        }
        /* 0 when a node did not answer; its base record then holds NV_ERR_NODE_SILENT. */
        if (!NV_Buffered_UpdateNodes(list, listed)) {
            fprintf(stderr, "buffered: update cycle %d: not every node answered\n", cycle);
            ok = 0;
        }
    }
    for (uint32_t i = 0; i < listed; ++i) {
        if (!print_node(&nodes[i])) ok = 0;
    }
    NV_NetworkClose();
    return ok ? 0 : 1;
}
