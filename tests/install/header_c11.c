/* Compiled as strict C11 by the header_c11 test. Included twice to check the guard. */
#include "NorvaleProtocol.h"

int main(void) { return NV_IsNetworkInitialized(); }
