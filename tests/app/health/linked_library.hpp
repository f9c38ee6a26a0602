// NodeBench's library binding (shell/library.hpp) for a test program that links
// libNorvaleProtocol instead of loading it, and has no Qt library: each entry
// resolves to the linked function. NV_SetTraceHandler goes through a wrapper that
// remembers the handler the library accepted last, so a test can tell whether one
// is installed.
#pragma once

namespace nvtest {

// True when the last handler the library accepted through the binding is not null.
bool TraceHandlerInstalled();

}  // namespace nvtest
