// main() of every test executable: the tests open sockets and send broadcasts, so
// they run only inside scripts/netns-run. Listing tests (CTest discovery at build
// time) opens no socket and is allowed anywhere.
#include <gtest/gtest.h>

#include <cstring>

#include "netns_check.hpp"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    }
    if (!listing) nv::netns::require_private_netns(argc > 0 ? argv[0] : "test");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
