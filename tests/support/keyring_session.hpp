// tests/support/keyring_session.hpp
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/src/paths.hpp"

namespace qov::test {

// Set in a test's second run, inside a private session bus with an unlocked
// keyring; holds that bus's address, which the fixtures may unset.
constexpr const char* kKeyringSessionBus = "QOV_TEST_KEYRING_BUS";

inline bool is_in_keyring_session() { return std::getenv(kKeyringSessionBus) != nullptr; }

// Runs this test binary again with `gtest_filter` in `home`, under
// dbus-run-session with gnome-keyring-daemon unlocked; true when it passed.
// Its output goes to home/child.log.
inline bool run_in_keyring_session(const std::filesystem::path& home, const std::string& gtest_filter) {
    const std::string self = platform::executable_path()->string();
    const std::string dir = home.string();
    // gnome-keyring-daemon unlocks its login keyring with the password on
    // standard input; the test runs once the daemon owns the secrets name
    // (else the bus would start a second daemon on the half-written keyring).
    const std::string owned =
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true";
    const std::string command =
        "cd '" + dir + "' && HOME='" + dir + "' timeout 120 dbus-run-session -- sh -c \"printf pw | "
        "gnome-keyring-daemon --unlock --components=secrets >/dev/null && for i in \\$(seq 100); do " + owned +
        " && break; sleep 0.1; done; " + kKeyringSessionBus + "=\\$DBUS_SESSION_BUS_ADDRESS exec '" + self +
        "' --gtest_filter=" + gtest_filter + "\" >'" + dir + "/child.log' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qov::test
