// tests/support/test_main.cpp
// Every test program's entry. Its cases may leave detached workers running (a
// relay call, a memory refresh); at exit, the libraries' own cleanup (OpenSSL's,
// which the loopback test server's library registers) would run beside them.
// Once the cases are over nothing is left to tear down, so the program ends
// without exit handlers.
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    std::fflush(nullptr);
    std::_Exit(failed);
}
