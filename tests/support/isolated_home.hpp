// tests/support/isolated_home.hpp
#pragma once
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::test {

// The configuration and data directories (settled once per process) live in
// a fresh folder, no update is faked and nothing is handed to the system
// opener or asked of the release server.
class IsolatedHome : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("APPDATA", (home_.path() / "appdata").c_str(), 1);
        // The desktop trash then lies in this home too, never in the user's.
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("QOV_FAKE_UPDATE");
        ::setenv("QOV_DISABLE_EXTERNAL_OPEN", "1", 1);
        // The start-up release check knocks on a closed loopback port, never
        // on the maker's server.
        ::setenv("QOV_UPDATE_API", "http://127.0.0.1:9/latest.json", 1);
    }

private:
    TempDir home_;
};

// Every program that includes this runs in a home of its own, its saved
// conversations in that home's data folder, never in the tests' shared
// working folder. One registration per program however many files include it.
inline const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

} // namespace qov::test
