// What a program's main() calls before it opens the network, and its --version text.
//
// A program is linked with one of two builds of these functions: the development
// build in the build tree refuses to run outside scripts/netns-run, so that a
// broadcast sent while working on the code cannot leave the machine; the installed
// and packaged program is linked with the build that checks nothing, so it runs on
// whatever network the machine has.
#pragma once

#include <string>

namespace nv {

// Prints a message naming scripts/netns-run and exits with status 1 when this is
// the checking build and the process is outside the private network namespace;
// otherwise returns. `program` names the caller in the message.
void program_guard(const char* program);

// Three lines without a final newline: "<program> <version>"; the library the
// program loaded, "library: NorvaleProtocol <loaded_library> (built against
// <header version>)", or when loaded_library is null, "library: not loaded (built
// with NorvaleProtocol <header version>)"; and "namespace check: built in" (or
// "none"). Opens nothing and works anywhere.
std::string version_text(const char* program, const char* loaded_library = nullptr);

}  // namespace nv
