/* A stand-in for the protocol library that exports one entry only, so the tests
 * can see how NodeBench copes with entries that are missing. */
#include <stdint.h>

__attribute__((visibility("default"))) uint32_t NV_GetLastErrorCode(void) { return 77u; }
