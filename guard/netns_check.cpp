#include "netns_check.hpp"

#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace nv::netns {

bool in_private_netns(std::string* why) {
    // if_nameindex() asks the kernel about the caller's own network namespace, so
    // it cannot be fooled by a /sys mounted from another namespace.
    struct if_nameindex* list = if_nameindex();
    if (list == nullptr) {
        if (why) *why = "cannot list network interfaces";
        return false;
    }
    std::vector<std::string> names;
    for (const struct if_nameindex* p = list; p->if_index != 0 && p->if_name != nullptr; ++p) {
        names.emplace_back(p->if_name);
    }
    if_freenameindex(list);
    std::sort(names.begin(), names.end());

    const std::vector<std::string> expected{"lo", "nvns0", "nvns1"};
    if (names == expected) return true;
    if (why) {
        std::string found;
        for (const auto& n : names) {
            if (!found.empty()) found += ' ';
            found += n;
        }
        *why = "network interfaces are [" + found + "], expected exactly [lo nvns0 nvns1]";
    }
    return false;
}

void require_private_netns(const char* program) {
    std::string why;
    if (in_private_netns(&why)) return;
    std::fprintf(stderr,
                 "%s: refusing to run outside the private network namespace (%s).\n"
                 "This program sends datagrams, including broadcasts; run it as\n"
                 "  scripts/netns-run %s ...\n",
                 program ? program : "test", why.c_str(), program ? program : "<program>");
    std::exit(1);
}

}  // namespace nv::netns
