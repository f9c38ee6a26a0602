// Guard for programs that send datagrams: they must run inside the private network
// namespace made by scripts/netns-run, where discovery broadcasts cannot leave the
// machine.
#pragma once

#include <string>

namespace nv::netns {

// True when the process's network namespace holds exactly the interfaces lo, nvns0
// and nvns1. Otherwise false, with the reason in *why when why is not null.
bool in_private_netns(std::string* why = nullptr);

// Prints a message naming scripts/netns-run and exits with status 1 unless
// in_private_netns() holds. `program` names the caller in the message.
void require_private_netns(const char* program);

}  // namespace nv::netns
