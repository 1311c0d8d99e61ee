// tests/support/test_sshd.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::test {

// An sshd on 127.0.0.1 and a free port, started by the test itself: its own
// config, host key and client key in a temporary folder, logging in the
// current user (root included) by that key only. Every remote command starts
// in `home()`, a folder of its own, instead of the user's real home.
class TestSshd {
public:
    TestSshd();
    ~TestSshd();
    TestSshd(const TestSshd&) = delete;
    TestSshd& operator=(const TestSshd&) = delete;

    // Set when no sshd is installed; the test should skip with it.
    const std::optional<std::string>& missing() const { return missing_; }
    // Set when sshd is installed but did not come up; with its log.
    const std::optional<std::string>& failure() const { return failure_; }

    int port() const { return port_; }
    const std::filesystem::path& home() const { return home_; }
    static constexpr const char* kHost = "127.0.0.1";
    // ssh arguments for this server: port, no user config, its known host
    // key, and the client key (or none, for a login that must fail).
    std::vector<std::string> client_args() const;
    std::vector<std::string> client_args_without_key() const;

    // A port on 127.0.0.1 that nothing listens on.
    static int closed_port();

private:
    bool start();
    std::vector<std::string> base_args() const;

    TempDir dir_;
    std::filesystem::path home_;
    int port_ = 0;
    std::optional<platform::Process> sshd_;
    std::optional<std::string> missing_;
    std::optional<std::string> failure_;
};

} // namespace qov::test
