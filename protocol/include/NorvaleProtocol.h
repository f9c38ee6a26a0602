/*
 * NorvaleProtocol: drives networked Norvale I/O nodes over UDP/IPv4 (and IPX
 * where the operating system has it).
 *
 * Every operation returns 1 for success and 0 for failure unless noted. The
 * reason of a failure is kept in one process-wide record read with the
 * NV_GetLastError... functions; successful calls leave it untouched. Every
 * failure sets it, also a call refused before anything is sent: a null
 * pointer gives the family's type code for digital (0xA100) and analog
 * (0xA102) calls and 0xA009 for the others; a node number above 255 gives
 * 0xA200 to queries and buffered calls.
 *
 * Plain C (C11 or C++); all functions use the platform's default calling
 * convention. Texts are zero-terminated 8-bit strings. The caller owns every
 * buffer it passes; texts returned by the library belong to the library.
 *
 * Threads: every function may be called from any thread.
 *  - Opening and closing. Every call that uses the sockets or the node records
 *    is counted while it runs. NV_NetworkInit and NV_NetworkClose first wait
 *    until the calls already under way have returned (a direct exchange ends
 *    after its current attempt, a walk after its current node, an update cycle
 *    when its replies are in or its attempts are used up), then tear down: the
 *    receive thread stops and the sockets close; NV_NetworkClose also frees
 *    every node record. Calls made meanwhile fail at once (direct operations
 *    with 0xA002 like any request without a reply, queries and cycles with
 *    0xA009, buffered calls with 0xA200; the getters answer as for an unknown
 *    node). Two of them called at once run one after the other. Called from a
 *    trace handler they fail with 0xA202.
 *  - Direct exchanges from several threads take turns: they share one socket,
 *    and an exchange keeps its turn through all of its attempts, so a caller
 *    may wait up to timeout x attempts for each exchange ahead of it.
 *  - Node records are created and replaced only by a query, and only while no
 *    update cycle runs: a query that answers during a cycle waits for the cycle
 *    to end before it touches the table. Buffered calls and getters never see a
 *    record being replaced.
 *  - The module records are also held, briefly, by an update cycle while it
 *    builds a node's message and by the receive thread while it stores a
 *    reply. A buffered call waits for them at most 100 ms, then fails with
 *    0xA202.
 *  - One update cycle runs at a time; a second waits for the first. Collect
 *    mode belongs to the thread that runs the cycle (or called
 *    NV_Buffered_StartMessage): direct operations called by other threads
 *    meanwhile are exchanged at once, and NV_Buffered_StartMessage on another
 *    thread fails with 0xA202.
 *  - NV_NetworkInit starts one thread of the library's own, the receive thread:
 *    it takes the replies of update cycles off the socket, stores them in the
 *    module records and sends again to nodes that have not answered yet.
 *    NV_NetworkClose stops it. It calls the trace handler, and records its own
 *    send (0xA009) and receive (0xA00A) failures in the last-error record.
 *  - The last-error record is one for the process: every failure, on any
 *    thread (the receive thread's included), overwrites it. Read it on the
 *    thread that saw the failure, right after the failing call.
 *    NV_GetLastErrorFile hands each calling thread a copy of its own.
 *  - Timeout, attempts and search addresses may be changed at any time: an
 *    exchange under way takes a new timeout from its next wait and keeps its
 *    number of attempts; a query asks the search addresses listed when it
 *    started.
 *  - The trace handler runs on the calling threads and on the receive thread,
 *    possibly at the same time (see NV_SetTraceHandler).
 */
#ifndef NORVALE_PROTOCOL_H
#define NORVALE_PROTOCOL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(NV_BUILDING_LIBRARY)
#define NV_API __declspec(dllexport)
#else
#define NV_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define NV_API __attribute__((visibility("default")))
#else
#define NV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The release this header belongs to. NV_GetVersion tells which release of the
 * library a program loaded at run time; the two differ when the program was built
 * against another release than the one installed. */
#define NV_VERSION_MAJOR 0
#define NV_VERSION_MINOR 1
#define NV_VERSION_PATCH 0
#define NV_VERSION_STRING "0.1.0"
#define NV_VERSION_NUMBER ((NV_VERSION_MAJOR << 16) | (NV_VERSION_MINOR << 8) | NV_VERSION_PATCH)

/* Protocol selectors for NV_NetworkInit. */
#define NV_PROTOCOL_IPX 1
#define NV_PROTOCOL_UDP 2

/* Error codes of the library (node status codes 1 to 3 are passed through). */
#define NV_ERR_NONE 0u
#define NV_ERR_IMPROPER_LENGTH 1u
#define NV_ERR_IMPROPER_COMMAND 2u
#define NV_ERR_MODULE_NOT_PRESENT 3u
#define NV_ERR_NO_MEMORY 40960u          /* 0xA000 */
#define NV_ERR_GENERAL_SOCKET 40961u     /* 0xA001 */
#define NV_ERR_NO_REPLY 40962u           /* 0xA002 */
#define NV_ERR_RECEIVE 40963u            /* 0xA003 */
#define NV_ERR_BLOCK_FULL 40964u         /* 0xA004 */
#define NV_ERR_TIMEOUT 40965u            /* 0xA005 */
#define NV_ERR_SEARCH_TABLE_FULL 40966u  /* 0xA006 */
#define NV_ERR_ADDRESS_TOO_LONG 40967u   /* 0xA007 */
#define NV_ERR_ADDRESS_NOT_FOUND 40968u  /* 0xA008 */
#define NV_ERR_SEND_FAILED 40969u        /* 0xA009 */
#define NV_ERR_RECEIVE_FAILED 40970u     /* 0xA00A */
#define NV_ERR_CREATE_MUTEX 40971u       /* 0xA00B */
#define NV_ERR_RELEASE_MUTEX 40972u      /* 0xA00C */
#define NV_ERR_SOCKET_STARTUP 40973u     /* 0xA00D */
#define NV_ERR_INVALID_PROTOCOL 40974u   /* 0xA00E */
#define NV_ERR_FAMILY_UNSUPPORTED 40975u /* 0xA00F */
#define NV_ERR_CREATE_SOCKET 40976u      /* 0xA010 */
#define NV_ERR_SET_BROADCAST 40977u      /* 0xA011 */
#define NV_ERR_BIND_IPX 40978u           /* 0xA012 */
#define NV_ERR_BIND_UDP 40979u           /* 0xA013 */
#define NV_ERR_DIGITAL_READ_TYPE 41216u  /* 0xA100 */
#define NV_ERR_DIGITAL_WRITE_TYPE 41217u /* 0xA101 */
#define NV_ERR_ANALOG_TYPE 41218u        /* 0xA102 */
#define NV_ERR_RESERVED_A103 41219u      /* 0xA103 */
#define NV_ERR_NODE_NOT_FOUND 41472u     /* 0xA200 */
#define NV_ERR_MODULE_NOT_FOUND 41473u   /* 0xA201 */
#define NV_ERR_LOCK_TIMEOUT 41474u       /* 0xA202 */
#define NV_ERR_NODE_SILENT 41475u        /* 0xA203 */

/* ---- Errors ------------------------------------------------------------ */

/* Code of the most recent failure (0 after NV_NetworkInit). Not cleared by reading. */
NV_API uint32_t NV_GetLastErrorCode(void);
/* Source line of the most recent failure; reading it clears the stored line. */
NV_API int32_t NV_GetLastErrorLineNumber(void);
/* Name of the source module that raised the most recent failure ("readdigital",
 * "level0", ...; empty after NV_NetworkInit). The text is the calling thread's
 * own copy, valid until that thread calls this function again. */
NV_API const char* NV_GetLastErrorFile(void);
/* Constant message text of the stored code ("Unknown Error" for unlisted codes). */
NV_API const char* NV_GetLastErrorCodeString(void);

/* ---- Network ----------------------------------------------------------- */

/* Opens the network: protocol NV_PROTOCOL_IPX or NV_PROTOCOL_UDP, requests go
 * to base_port on the nodes (under UDP the library's own sockets take ports the
 * system chooses), each attempt waits timeout_ms for its reply, and an exchange
 * makes up to retry_count attempts. Clears the last error first, and closes a
 * network already open (its node records stay). Returns 1, or 0 with
 * NV_ERR_INVALID_PROTOCOL, NV_ERR_FAMILY_UNSUPPORTED (no IPX on this system),
 * NV_ERR_CREATE_SOCKET, NV_ERR_SET_BROADCAST, NV_ERR_BIND_UDP (also when the
 * address chosen with NV_SetLocalAddress is none of this machine's) or
 * NV_ERR_BIND_IPX; then the network stays closed. */
NV_API int32_t NV_NetworkInit(uint16_t base_port, uint8_t protocol, uint16_t timeout_ms, uint8_t retry_count);
/* Waits for the calls under way, then stops the receive thread, closes the
 * sockets and frees every node record. Returns 1 (0 with 0xA202 when called
 * from inside a library call, such as a trace handler). */
NV_API int32_t NV_NetworkClose(void);
/* 1 while the network is open (after a successful NV_NetworkInit, until
 * NV_NetworkClose or a failed NV_NetworkInit), else 0. */
NV_API int32_t NV_IsNetworkInitialized(void);
/* Send attempts per exchange; the low 8 bits are stored. Returns the stored value. */
NV_API int32_t NV_NetworkRetryCount(int32_t retry_count);
/* Wait per attempt in ms; the low 16 bits are stored. Returns the stored value. */
NV_API int32_t NV_NetworkTimeout(int32_t timeout_ms);
/* UDP discovery also asks these addresses (up to nine, after 255.255.255.255).
 * Only dotted IPv4 addresses ("192.168.1.255") are taken; any other text fails
 * with 0xA008, NULL or a text of 16 characters or more with 0xA007, a tenth
 * address with 0xA006. NV_NetworkInit with UDP empties the list: add the
 * addresses after it. */
NV_API int32_t NV_NetworkAddIPSearchAddress(const char* address);
/* Removes an address added before, compared as text; 0xA008 when it is not
 * listed, 0xA007 as above. */
NV_API int32_t NV_NetworkRemoveIPSearchAddress(const char* address);

/* ---- Discovery --------------------------------------------------------- */

/* Asks node `node` (0 to 255) what it carries. Returns the module count, 0 when
 * the node did not answer properly. The three arrays must hold 10 entries; the
 * last module stands for the node's base (type 0, or the attached panel).
 * Under UDP it asks 255.255.255.255, then each search address in turn until
 * one answers, and later requests to the node go to the address that answered.
 * Failures: NV_ERR_TIMEOUT (no answer), NV_ERR_NO_REPLY (an answer that is no
 * query reply), the node's status code (a refusal), NV_ERR_NODE_NOT_FOUND
 * (node above 255), NV_ERR_SEND_FAILED (a NULL array or no open network). A
 * node that answers without modules returns 0 with NV_ERR_MODULE_NOT_FOUND.
 * A later query of the same node keeps the records of modules whose type did
 * not change; when it reports more modules than before the node's records
 * grow and the base serial record (slot 81) moves with its state, when fewer
 * the records beyond the reported ones stay. */
NV_API int32_t NV_QueryNode(uint16_t node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                            uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1);
/* The walks: NV_GetFirst queries node numbers from 0 up and stops at the first
 * that answers with modules: its number in *node, its query result as above.
 * NV_GetNext goes on after the node the last walk found (one walk position for
 * the process). 0 when no node up to 255 answers; the last error is then that
 * of node 255. Each silent node costs timeout x attempts per search address. */
NV_API int32_t NV_GetFirst(uint16_t* node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                           uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1);
NV_API int32_t NV_GetNext(uint16_t* node, uint8_t* node_byte_0, uint8_t* module_types, uint8_t* module_byte_a,
                          uint8_t* module_byte_b, uint8_t* node_byte_2, uint8_t* node_byte_1);
/* How often buffered mode re-sent the node's message; 0 for an unknown node. */
NV_API uint32_t NV_GetNodeRetryCount(uint16_t node);
/* Sets that count to 0; 0 with NV_ERR_NODE_NOT_FOUND for a node without a record. */
NV_API int32_t NV_ResetNodeRetryCount(uint16_t node);

/* ---- Direct operations -------------------------------------------------
 * The functions from here to the buffered section each exchange one request
 * with the node and wait for its reply (timeout x attempts at most). They
 * return 1 when the node acknowledged it. Failures: the node's status code
 * when it refused (NV_ERR_IMPROPER_LENGTH, NV_ERR_IMPROPER_COMMAND,
 * NV_ERR_MODULE_NOT_PRESENT), NV_ERR_NO_REPLY when no usable reply came (the
 * timeout included), arguments refused before sending as each family says.
 * The file text of the error names the operation ("readdigital", "serial",
 * "nv6915", ...). Outputs are written only from an acknowledged reply unless a
 * function says otherwise. In collect mode (see NV_Buffered_StartMessage) they
 * only add their request to the open message and return 1. A request goes to
 * the address the node last answered from; under UDP, before a node answered
 * a query, that is the broadcast address, so query nodes first.
 *
 * ---- Digital I/O -------------------------------------------------------
 * Node 0 to 255, slot = module position 0 to 9. Inputs are type codes 1 to 5
 * (8, 16, 24, 32, 4 points), outputs 8 to 12 (4, 8, 16, 24, 32 points); bit k
 * of a value is point k. A type outside the function's family fails with
 * NV_ERR_DIGITAL_READ_TYPE (reads) or NV_ERR_DIGITAL_WRITE_TYPE (writes)
 * before anything is sent. */

/* Present state of an input module. *value gets the points of the type, 0 on
 * failure. */
NV_API int32_t NV_ReadDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);
/* The same for a fixed type (1, 2, 3, 4). On failure the 8-point read leaves
 * *value as it was, the wider ones set it to 0. */
NV_API int32_t NV_Read8DigitalInput(uint16_t node, uint16_t slot, uint8_t* value);
NV_API int32_t NV_Read16DigitalInput(uint16_t node, uint16_t slot, uint16_t* value);
NV_API int32_t NV_Read24DigitalInput(uint16_t node, uint16_t slot, uint32_t* value);
NV_API int32_t NV_Read32DigitalInput(uint16_t node, uint16_t slot, uint32_t* value);
/* Latched state of an input module, otherwise as NV_ReadDigitalInput. */
NV_API int32_t NV_ReadLatchedDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);
/* Reads back the pattern of an output module; *value is 0 on failure. */
NV_API int32_t NV_ReadDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);
/* Sets the output points to pattern. The fixed-width writes use types 8, 9,
 * 10, 11 and 12. */
NV_API int32_t NV_WriteDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t pattern);
NV_API int32_t NV_Write4DigitalOutput(uint16_t node, uint16_t slot, uint8_t pattern);
NV_API int32_t NV_Write8DigitalOutput(uint16_t node, uint16_t slot, uint8_t pattern);
NV_API int32_t NV_Write16DigitalOutput(uint16_t node, uint16_t slot, uint16_t pattern);
NV_API int32_t NV_Write24DigitalOutput(uint16_t node, uint16_t slot, uint32_t pattern);
NV_API int32_t NV_Write32DigitalOutput(uint16_t node, uint16_t slot, uint32_t pattern);
/* Sends the module its fail-safe setting: lead_byte, pattern (as wide as the
 * type) and trail_byte, passed to the module as they are. */
NV_API int32_t NV_SetUpDigitalOutputFailSafe(uint16_t node, uint16_t slot, uint8_t type, uint8_t lead_byte,
                                             uint32_t pattern, uint8_t trail_byte);

/* ---- Analog I/O --------------------------------------------------------
 * Inputs 16 to 19 (2, 4, 8, 16 channels), outputs 24 to 26 (2, 4, 8 channels);
 * `values` holds one 16-bit count per channel of the type. A type outside the
 * function's family, or NULL values, fails with NV_ERR_ANALOG_TYPE before
 * anything is sent. */

/* Reads every channel; when the module refuses, every channel reads 0xFFFF. */
NV_API int32_t NV_ReadAnalogInput(uint16_t node, uint16_t slot, uint8_t type, uint16_t* values);
/* Sets every channel of the output module. */
NV_API int32_t NV_WriteAnalogOutput(uint16_t node, uint16_t slot, uint8_t type, const uint16_t* values);
/* Range codes of channels 0 to 3 (0: 0-5 V, 1: 0-10 V, 2: +-5 V, 3: +-10 V);
 * type is sent as given, unchecked. */
NV_API int32_t NV_ConfigAnalogOutput(uint16_t node, uint16_t slot, uint8_t type, uint8_t range0, uint8_t range1,
                                     uint8_t range2, uint8_t range3);

/* ---- Counters ------------------------------------------------------------
 * Dual pulse counter (type 80) and dual high-speed counter (type 82). Byte
 * arguments are passed to the module as they are; 32-bit values travel most
 * significant byte first. NULL pointers fail with NV_ERR_SEND_FAILED. */

/* Pulse counter: its hardware flags and the input filters of channels 1 and 2. */
NV_API int32_t NV_Configure_Counter(uint16_t node, uint16_t slot, uint8_t hardware_flags, uint8_t filter1,
                                    uint8_t filter2);
/* Pulse counter: control goes with the request; counter_bytes: 8 bytes,
 * channel 1 then channel 2, most significant first; input_state: the input byte. */
NV_API int32_t NV_Read_Counter(uint16_t node, uint16_t slot, uint8_t control, uint8_t* counter_bytes,
                               uint32_t* input_state);
/* High-speed counter: its mode, flags and the 32-bit preset *preset. */
NV_API int32_t NV_Configure_HS_Counter(uint16_t node, uint16_t slot, uint8_t mode, uint8_t flags,
                                       const int32_t* preset);
/* High-speed counter: count_bytes: the 4-byte count, most significant first;
 * further_bytes: 2 bytes; the input and mode state bytes. */
NV_API int32_t NV_Read_HS_Counter(uint16_t node, uint16_t slot, uint8_t* count_bytes, uint8_t* further_bytes,
                                  uint32_t* input_state, uint32_t* mode_state);
/* High-speed counter: the range *minimum to *maximum of output 1 or 2; any
 * other output is refused with NV_ERR_IMPROPER_COMMAND before sending. */
NV_API int32_t NV_HS_SendOutput_Range_Counter(uint16_t node, uint16_t slot, uint8_t output, const int32_t* minimum,
                                              const int32_t* maximum);

/* ---- Serial ports ------------------------------------------------------
 * The base's own port: slot 81, type 0, port 0. Serial modules: their slot,
 * type 112 or 113, ports from 1. Slot, type and port are sent as given; NULL
 * pointers fail with NV_ERR_SEND_FAILED. */

/* count: characters received; status: the port's status; data must hold 253 bytes. */
NV_API int32_t NV_ReadSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t* count,
                                 uint8_t* status, uint8_t* data);
/* Up to 48 characters (more fail with NV_ERR_IMPROPER_LENGTH, nothing sent);
 * length 0 returns 1 and sends nothing. status: the write status of the port. */
NV_API int32_t NV_WriteSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t length,
                                  const uint8_t* data, uint8_t* status);
/* baud_code 1 to 7 = 300, 1200, 2400, 4800, 9600, 19200, 38400; data_bits 7 or 8;
 * parity_code 0 none, 1 odd, 2 even; stop_bits 1 or 2. */
NV_API int32_t NV_ConfigureSerialPort(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t baud_code,
                                      uint8_t data_bits, uint8_t parity_code, uint8_t stop_bits);
/* Switches the port's receiver on or off; enable is sent as given. */
NV_API int32_t NV_EnableReceiver(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t enable);

/* ---- SDS master ----------------------------------------------------------
 * Type 120. Request bytes go to the module as they are; its answer comes back
 * as answer_count values 0 to 255, so `answer` must hold 255 entries. Count
 * and answer are written only when the whole answer arrived, else the call
 * fails with NV_ERR_NO_REPLY. NULL count or answer, or NULL data with a
 * length, fail with NV_ERR_SEND_FAILED. */

/* Exchanges I/O data with the fieldbus. */
NV_API int32_t NV_Send_Receive_SDS_Data(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                        uint8_t* answer_count, uint16_t* answer);
/* The master's status tables (no request bytes). */
NV_API int32_t NV_Read_Status_Tables(uint16_t node, uint16_t slot, uint16_t* answer_count, uint16_t* answer);
/* A device read and a status/diagnostics request, as the request bytes describe. */
NV_API int32_t NV_Read_SDS_Device(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer);
NV_API int32_t NV_SDS_Status_Diag(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                  uint16_t* answer_count, uint16_t* answer);
/* A service request and an I/O server configuration; their answers start three
 * bytes into the reply. A service request of length 0 returns 1 and sends
 * nothing. */
NV_API int32_t NV_SDS_Service_Request(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                      uint16_t* answer_count, uint16_t* answer);
NV_API int32_t NV_SDS_IO_Server_Config(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                       uint16_t* answer_count, uint16_t* answer);
/* Cancels the special request the module is working on. */
NV_API int32_t NV_SDS_Cancel_Special_Request(uint16_t node, uint16_t slot);

/* ---- Push-button panel NV6730 --------------------------------------------
 * The node's attached panel (type 128). Bit i of button and LED bytes is push
 * button i+1, bit i of light bytes is indicator light i+1. The panel functions
 * of every model address the node's panel; NULL pointers fail with
 * NV_ERR_SEND_FAILED. */

/* control: LED on, light on, LED flash, light flash; status: buttons that are on. */
NV_API int32_t NV_NV6730_StatusControl(uint16_t node, const uint8_t* control, uint8_t* status);
/* mode 0x80 force with data, 0x40 OR with data, 0x20 AND/complement. */
NV_API int32_t NV_NV6730_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);
/* Bits 0-3: alternate action of buttons 1-4; bit 7: LED separation. */
NV_API int32_t NV_NV6730_ConfigurePanel(uint16_t node, uint8_t configuration);
/* On failure *configuration is 0xFF (except when the request was only collected). */
NV_API int32_t NV_NV6730_ReadPanelConfiguration(uint16_t node, uint8_t* configuration);

/* ---- Point displays NV6751, NV6752 ---------------------------------------- */
/* The NV6751 carries values as 16-bit whole numbers (the low 16 bits are
 * sent), the NV6752 as 8-digit decimals (0 to 99999999; other values are
 * refused with NV_ERR_IMPROPER_LENGTH before sending). One write-display call
 * holds at most 85 points on the NV6751 and 51 on the NV6752; more are refused
 * the same way. Read-set-point fills values[0..count-1] and fails with
 * NV_ERR_NO_REPLY when the reply holds fewer values than asked for. NULL
 * pointers (points and values with a count above 0) fail with
 * NV_ERR_SEND_FAILED.
 *   ReadSetPoint       the set points of points[0..count-1]
 *   WriteDisplayPoint  shows values[i] at points[i]
 *   ForceSetPoint      sets the set point of one point
 *   ConfigurePoint     the two configuration bytes and two values of a point
 *   ReadPoint          a point's status and its two values */
NV_API int32_t NV_NV6751_ReadSetPoint(uint16_t node, uint8_t count, const uint8_t* points, int32_t* values);
NV_API int32_t NV_NV6751_WriteDisplayPoint(uint16_t node, uint8_t count, const uint8_t* points, const int32_t* values);
NV_API int32_t NV_NV6751_ForceSetPoint(uint16_t node, uint8_t point, int32_t value);
NV_API int32_t NV_NV6751_ConfigurePoint(uint16_t node, uint8_t config1, uint8_t config2, int32_t first, int32_t second);
/* Note the order of the outputs: the second value comes before the first. */
NV_API int32_t NV_NV6751_ReadPoint(uint16_t node, uint8_t point, uint8_t* status, int32_t* second, int32_t* first);
NV_API int32_t NV_NV6752_ReadSetPoint(uint16_t node, uint8_t count, const uint8_t* points, int32_t* values);
NV_API int32_t NV_NV6752_WriteDisplayPoint(uint16_t node, uint8_t count, const uint8_t* points, const int32_t* values);
NV_API int32_t NV_NV6752_ForceSetPoint(uint16_t node, uint8_t point, int32_t value);
NV_API int32_t NV_NV6752_ConfigurePoint(uint16_t node, uint8_t config1, uint8_t config2, int32_t first, int32_t second);
NV_API int32_t NV_NV6752_ReadPoint(uint16_t node, uint8_t point, uint8_t* status, int32_t* second, int32_t* first);

/* ---- Text display panels NV6770, NV6790 ------------------------------------ */
/* Texts: up to 20 characters are sent (reading stops at a zero byte), padded
 * with spaces; line 0 is the top line. */
/* Sets the LEDs (led_control); status: the buttons that are on. */
NV_API int32_t NV_NV6770_StatusRequest(uint16_t node, uint8_t led_control, uint8_t* status);
NV_API int32_t NV_NV6770_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);
/* Writes and reads the panel's configuration byte. */
NV_API int32_t NV_NV6770_ConfigurePanel(uint16_t node, uint8_t configuration);
NV_API int32_t NV_NV6770_ReadConfiguration(uint16_t node, uint8_t* configuration);
/* mode: 0x80 all, 0x40 or, 0x20 and; bit i of buttons = button i+1. */
NV_API int32_t NV_NV6770_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);
/* A text line on the NV6790, as on the NV6770. */
NV_API int32_t NV_NV6790_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);

/* ---- Keypad panel NV6915 ----------------------------------------------------- */
/* Sets the lights and their flashing; status: the buttons that are on; number
 * receives the entered number with its decimal point applied. */
NV_API int32_t NV_NV6915_StatusRequest(uint16_t node, uint8_t light_control, uint8_t flash_control, uint8_t* status,
                                       double* number);
/* Shows a text line, as on the NV6770. */
NV_API int32_t NV_NV6915_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);
/* A text line asking for a number on the keypad. starting_value: a whole
 * number of at most 10 digits (0 or less sends zero); decimals: digits after
 * the point. Fractions and larger values are refused with
 * NV_ERR_IMPROPER_LENGTH before sending. */
NV_API int32_t NV_NV6915_SendKeypadMessage(uint16_t node, uint8_t line, const char* text, double starting_value,
                                           uint8_t decimals);
/* A text line with a value the arrow buttons move between the limits; value
 * and limits: at most 8 digits each, otherwise refused as above. */
NV_API int32_t NV_NV6915_SendArrowMessage(uint16_t node, uint8_t line, const char* text, uint32_t value,
                                          uint8_t decimals, uint32_t low_limit, uint32_t high_limit);
/* Configuration byte and forced buttons, as on the NV6770. */
NV_API int32_t NV_NV6915_ConfigurePanel(uint16_t node, uint8_t configuration);
NV_API int32_t NV_NV6915_ReadConfiguration(uint16_t node, uint8_t* configuration);
NV_API int32_t NV_NV6915_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);

/* ---- Buffered mode -----------------------------------------------------------
 * A buffered call never touches the network: it records a request in the
 * library's picture of the module, for the next update cycle, and hands back
 * what earlier cycles stored there. NV_Buffered_UpdateNodes then sends one
 * message per node and stores the replies. Node records come from
 * NV_QueryNode / NV_GetFirst / NV_GetNext. Results: 1 success, 0 failure (see
 * NV_GetLastErrorCode); module type arguments are accepted for symmetry with
 * the direct calls and ignored. Outputs are written only on success.
 * Failures: NV_ERR_NODE_NOT_FOUND for a node without a record (not queried, or
 * the network closed), NV_ERR_MODULE_NOT_FOUND when the slot holds no module of
 * the function's kind, NV_ERR_LOCK_TIMEOUT when the records stayed busy for
 * 100 ms. */

/* Update cycle. StartMessage switches collect mode on: every direct call only
 * adds its request to the open message until the end of the next UpdateNodes.
 * UpdateNodes keeps, in place and in order, the listed nodes that have a
 * record (at most 256 are cycled; a longer list gives 0) and returns 1 when
 * every node sent a message answered all of its items. A reply that leaves
 * items unanswered counts as no answer (the message goes out again) and the
 * modules it skipped report 0xA002. UpdateNodes ends collect mode whatever
 * the list holds. */
NV_API int32_t NV_Buffered_StartMessage(void);
NV_API int32_t NV_Buffered_UpdateNodes(uint16_t* nodes, uint32_t count);

/* Per-module outcome of the cycles. Slot 81 is the base serial record, where a
 * node that did not answer is reported (NV_ERR_NODE_SILENT). The code getter
 * clears the code; the text stays until a new error replaces it. The cycles
 * record the code only: the line getter gives 0 and the file getter an empty
 * text for a module. These set no last error: for a node without a record
 * the code and text are those of NV_ERR_NODE_NOT_FOUND (the line getter returns
 * that code too), for a slot without a record those of NV_ERR_MODULE_NOT_FOUND,
 * and the file getter returns NULL for either. */
NV_API uint32_t NV_Buffered_GetErrorCode(uint16_t node, uint16_t slot);
NV_API int32_t NV_Buffered_GetErrorLineNumber(uint16_t node, uint16_t slot);
NV_API const char* NV_Buffered_GetErrorFile(uint16_t node, uint16_t slot);
NV_API const char* NV_Buffered_GetErrorCodeString(uint16_t node, uint16_t slot);

/* Sends the module's stored configuration again in the next cycle. Always 0. */
NV_API int32_t NV_Buffered_ResetModule(uint16_t node, uint8_t slot);

/* Digital I/O. Inputs are read by every cycle; a read hands back what the
 * last cycle stored. */
NV_API int32_t NV_Buffered_ReadDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);
/* From the first call on, every cycle also reads the module's latches. */
NV_API int32_t NV_Buffered_ReadLatchedDigitalInput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);
/* The next cycle writes value to the outputs. */
NV_API int32_t NV_Buffered_WriteDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t value);
/* Asks the next cycle to read the outputs back (ahead of a write in the same
 * message) and hands back what the last read-back brought. */
NV_API int32_t NV_Buffered_ReadDigitalOutput(uint16_t node, uint16_t slot, uint8_t type, uint32_t* value);

/* Analog I/O: count channels (at most the module's own). A read hands back
 * what the last cycle stored; a write is sent by the next cycle. */
NV_API int32_t NV_Buffered_ReadAnalogInputs(uint16_t node, uint16_t slot, int16_t* values, uint8_t type, uint8_t count);
NV_API int32_t NV_Buffered_WriteAnalogOutput(uint16_t node, uint16_t slot, const int16_t* values, uint8_t type,
                                             uint8_t count);

/* Counters. counts: 8 bytes (pulse counter), 4 bytes (high-speed); further: 2
 * bytes. The high-speed preset is four 16-bit values, of which the cycle sends
 * the first four bytes as the 32-bit preset. Reads hand back what the last
 * cycle stored (the pulse counter's control byte goes with the next cycle's
 * read); configurations and output ranges are sent by the next cycle. NULL
 * pointers fail with NV_ERR_SEND_FAILED. */
NV_API int32_t NV_Buffered_Read_Counter(uint16_t node, uint16_t slot, uint8_t control, uint8_t* counts,
                                        uint32_t* status);
NV_API int32_t NV_Buffered_Configure_Counter(uint16_t node, uint16_t slot, uint8_t hardware_flags, uint8_t filter1,
                                             uint8_t filter2);
NV_API int32_t NV_Buffered_Read_HS_Counter(uint16_t node, uint16_t slot, uint8_t* counts, uint8_t* further,
                                           uint8_t* status1, uint8_t* status2);
NV_API int32_t NV_Buffered_Configure_HS_Counter(uint16_t node, uint16_t slot, uint8_t mode, uint8_t flags,
                                                const int16_t* preset);
NV_API int32_t NV_Buffered_HS_SendOutput_Range_Counter(uint16_t node, uint16_t slot, uint8_t output,
                                                       const int32_t* minimum, const int32_t* maximum);

/* Serial ports: slot 81 with port 0 for the base's port; module ports from 1.
 * data of a read must hold 253 bytes; bytes not fetched before the next cycle's
 * read are replaced. A write queues up to 1000 bytes per port (plus the send
 * allowance); when full it returns 0 with *allowance set and no error. Bytes
 * leave the queue only once the node acknowledged them: when a reply is lost,
 * the message goes out again (in the same cycle, or the bytes in the next), so
 * a node that took the first may send the same bytes twice. A
 * configuration is sent by the next cycle, for every port of the record with
 * its stored settings. NULL pointers fail with NV_ERR_SEND_FAILED. */
NV_API int32_t NV_Buffered_ReadSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t* count,
                                          uint8_t* status, uint8_t* data);
NV_API int32_t NV_Buffered_WriteSerialData(uint16_t node, uint16_t slot, uint8_t type, uint8_t port, uint8_t count,
                                           const uint8_t* data, uint8_t* allowance);
NV_API int32_t NV_Buffered_ConfigureSerialPort(uint16_t node, uint16_t slot, uint8_t type, uint8_t port,
                                               uint8_t baud_code, uint8_t data_bits, uint8_t parity_code,
                                               uint8_t stop_bits);

/* SDS master. Data and answers hold at most 128 bytes; answers come back one
 * byte per 16-bit value. The four request calls and Read_Status_Tables share
 * one answer area: a call that finds it empty requests, a later call after a
 * cycle that brought the answer receives it. Send_Receive_SDS_Data hands back
 * the I/O data of the last cycle and queues data for the next; a cancel is
 * sent by the next cycle. */
NV_API int32_t NV_Buffered_Send_Receive_SDS_Data(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                                 uint8_t* reply_length, uint16_t* reply);
NV_API int32_t NV_Buffered_Read_Status_Tables(uint16_t node, uint16_t slot, uint16_t* count, uint16_t* values);
NV_API int32_t NV_Buffered_Read_SDS_Device(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                           uint16_t* count, uint16_t* values);
NV_API int32_t NV_Buffered_SDS_Status_Diag(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                           uint16_t* count, uint16_t* values);
NV_API int32_t NV_Buffered_SDS_Service_Request(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                               uint16_t* count, uint16_t* values);
NV_API int32_t NV_Buffered_SDS_IO_Server_Config(uint16_t node, uint16_t slot, uint8_t length, const uint8_t* data,
                                                uint16_t* count, uint16_t* values);
NV_API int32_t NV_Buffered_SDS_Cancel_Special_Request(uint16_t node, uint16_t slot);

/* Panels: the node's attached panel (NV_ERR_MODULE_NOT_FOUND when it has
 * none), whatever the model in the name. Each call stores its request for the
 * next cycle (control bytes, text lines, configuration, forced buttons) and
 * hands back what the last cycle brought (buttons, configuration, entered
 * number). Text lines out of range return 1 and store nothing. NULL pointers
 * fail with NV_ERR_SEND_FAILED. */
NV_API int32_t NV_Buffered_NV6730_StatusControl(uint16_t node, const uint8_t* control, uint8_t* status);
NV_API int32_t NV_Buffered_NV6730_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);
NV_API int32_t NV_Buffered_NV6730_ConfigurePanel(uint16_t node, uint8_t configuration);
NV_API int32_t NV_Buffered_NV6730_ReadPanelConfiguration(uint16_t node, uint8_t* configuration);
NV_API int32_t NV_Buffered_NV6770_StatusRequest(uint16_t node, uint8_t led_control, uint8_t* status);
NV_API int32_t NV_Buffered_NV6770_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);
NV_API int32_t NV_Buffered_NV6770_ConfigurePanel(uint16_t node, uint8_t configuration);
NV_API int32_t NV_Buffered_NV6770_ReadConfiguration(uint16_t node, uint8_t* configuration);
NV_API int32_t NV_Buffered_NV6770_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);
NV_API int32_t NV_Buffered_NV6790_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);
NV_API int32_t NV_Buffered_NV6915_StatusRequest(uint16_t node, uint8_t light_control, uint8_t flash_control,
                                                uint8_t* status, double* number);
NV_API int32_t NV_Buffered_NV6915_SendTextDisplayMessage(uint16_t node, uint8_t line, const char* text);
NV_API int32_t NV_Buffered_NV6915_ConfigurePanel(uint16_t node, uint8_t configuration);
NV_API int32_t NV_Buffered_NV6915_ReadConfiguration(uint16_t node, uint8_t* configuration);
NV_API int32_t NV_Buffered_NV6915_ForceButtons(uint16_t node, uint8_t mode, uint8_t buttons);
NV_API int32_t NV_Buffered_NV6915_SendKeypadMessage(uint16_t node, uint8_t line, const char* text,
                                                    double starting_value, uint8_t decimals);
NV_API int32_t NV_Buffered_NV6915_SendArrowMessage(uint16_t node, uint8_t line, const char* text, uint32_t value,
                                                   uint8_t decimals, uint32_t low_limit, uint32_t high_limit);

/* ---- Extension: datagram trace -------------------------------------------------
 * Not part of the classic interface; added for bus monitors and similar tools.
 *
 * The handler sees every datagram the library sends or receives, on the direct
 * and the buffered paths alike: direction is NV_TRACE_SENT or NV_TRACE_RECEIVED,
 * node the destination node of a sent datagram or, for a received one, the node
 * number in its header (0xFFFF when it is too short or not a protocol datagram;
 * such datagrams and foreign replies are traced too, before the library drops
 * them). datagram/length are the bytes as they go out or came in, valid only
 * during the call; tick_ms is the library's millisecond tick (a monotonic clock
 * that wraps at 2^32). A datagram is reported just before each send attempt, so
 * a request is always reported before its reply.
 *
 * The handler runs on the library's threads: the caller's thread for direct
 * operations and update cycles, and the receive thread of buffered mode, possibly
 * at the same time. It must be quick, must not block, and must not call into the
 * library (direct exchanges, NV_NetworkInit and NV_NetworkClose called from it
 * fail); copy what it needs and hand it on (a queue) to be shown elsewhere.
 *
 * NV_SetTraceHandler installs handler and context as one pair; NULL removes
 * it. When it returns, calls of the previous handler have finished and no new
 * ones start, so its context may be freed. Called from inside a handler it
 * changes nothing and returns 0. Returns 1 otherwise (0 with NV_ERR_NO_MEMORY
 * when the pair cannot be stored). With no handler set, tracing costs one
 * atomic load per datagram. */
#define NV_TRACE_SENT 1
#define NV_TRACE_RECEIVED 2

typedef void (*NV_TraceHandler)(int32_t direction, uint16_t node, const uint8_t* datagram, uint32_t length,
                                uint32_t tick_ms, void* context);

NV_API int32_t NV_SetTraceHandler(NV_TraceHandler handler, void* context);

/* Node addresses. Not part of the classic interface; added for test benches that
 * show whom they talk to.
 *
 * NV_GetNodeAddress writes, as text into text (size bytes, terminated), the
 * address the library sends node to now: under UDP the dotted IPv4 address
 * ("198.18.0.2"), under IPX the six node-address bytes in hex separated by colons.
 * Before a node answered it is the address its query goes to. Returns 1, or 0
 * (text empty when size allows) when the network is not open, node is above 255,
 * text is NULL, or size is too small for the address and its terminator. */
NV_API int32_t NV_GetNodeAddress(uint16_t node, char* text, uint32_t size);

/* Library release. Not part of the classic interface.
 *
 * NV_GetVersion returns the loaded library's release as "MAJOR.MINOR.PATCH", a
 * static text that stays valid for the life of the process; it never fails and
 * may be called at any time, from any thread, before NV_NetworkInit. Compare its
 * major number with NV_VERSION_MAJOR to check that the library matches the header
 * a program was built with. */
NV_API const char* NV_GetVersion(void);

/* ---- Extension: local address -------------------------------------------------
 * Not part of the classic interface; added for machines with one network card per
 * plant network, where each network has a program of its own.
 *
 * NV_SetLocalAddress chooses the local IPv4 address the library's UDP sockets bind
 * to from the next NV_NetworkInit on: the dotted address of one of this machine's
 * cards ("192.168.1.10"), or NULL, "" or "0.0.0.0" for every address (the
 * default). Everything the library sends then leaves by that card with that source
 * address, the broadcast query to 255.255.255.255 included, and the nodes' replies
 * come back to it; a program bound to another card's address runs beside it on the
 * same base port. (Without a choice, a broadcast leaves by the card of the default
 * route only.) A search address that is a directed broadcast must then be one of
 * that card's network. Under IPX it changes nothing.
 *
 * Call it while the network is closed; the choice stays for every later
 * NV_NetworkInit (NV_NetworkClose keeps it) until changed. Returns 1, or 0 and
 * keeps the previous choice: NV_ERR_GENERAL_SOCKET while the network is open,
 * NV_ERR_ADDRESS_TOO_LONG for a text of 16 characters or more,
 * NV_ERR_ADDRESS_NOT_FOUND for a text that is not a dotted IPv4 address and for
 * 255.255.255.255 and the multicast addresses (224.0.0.0 to 239.255.255.255). An
 * address that no card of this machine has as its own (a network's broadcast
 * address, such as 192.168.1.255, among them) is found by NV_NetworkInit, which
 * then fails with NV_ERR_BIND_UDP. */
NV_API int32_t NV_SetLocalAddress(const char* address);

#ifdef __cplusplus
}
#endif

#endif /* NORVALE_PROTOCOL_H */
