/* Uses the installed library without opening the network. */
#include <stdio.h>

#include <NorvaleProtocol.h>

int main(void) {
    const int32_t initialized = NV_IsNetworkInitialized();
    const char* text = NV_GetLastErrorCodeString();
    printf("initialized=%d\n", (int)initialized);
    printf("last error text=%s\n", text != NULL ? text : "(null)");
    return (initialized == 0 && text != NULL) ? 0 : 1;
}
