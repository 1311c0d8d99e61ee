// tests/app/agent/mcp/mcp_fixture.hpp
#pragma once
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/src/agent/mcp/mcp_client.hpp"
#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::mcp::test {

// Servers of a temporary mcp.json. Each server gets a variable that names
// this test, so that processes left over by it (and only by it, whatever
// runs beside) can be found.
class McpTest : public qov::test::TempDirTest {
protected:
    void SetUp() override { platform::ignore_broken_pipe_signal(); }

    McpSetup setup_for(nlohmann::json servers) {
        for (auto& [name, server] : servers.items()) server["env"]["QOV_TEST_MARK"] = mark;
        temp.write("mcp.json", nlohmann::json{{"servers", servers}}.dump());
        McpSetup setup;
        setup.servers = load_mcp_config_file(temp / "mcp.json");
        return setup;
    }

    // Processes (not zombies) whose environment holds this test's mark.
    std::vector<int> processes_left() const {
        const std::string entry = "QOV_TEST_MARK=" + mark;
        std::vector<int> found;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end;) {
            found = scan(entry);
            if (found.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a kill may still be landing
        }
        return found;
    }

    const std::string mark = std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();

private:
    static std::vector<int> scan(const std::string& entry) {
        std::vector<int> found;
        std::error_code error;
        for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = dir.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(dir.path() / "stat");
            std::string text;
            std::getline(stat, text);
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z') continue;
            std::ifstream file(dir.path() / "environ");
            std::string environ((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (environ.find(entry + '\0') != std::string::npos) found.push_back(std::stoi(name));
        }
        return found;
    }
};

} // namespace qov::agent::mcp::test
