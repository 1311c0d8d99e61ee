// tests/app/agent/session/live_services_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/session/live_services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;

// The check returns the entries that are not filled in, so an empty list means a turn finds an
// executor for each service it checks.
TEST(LiveServices, TableIsComplete) { EXPECT_TRUE(turn::missing_turn_services(live_turn_services()).empty()); }

TEST(LiveServices, RealExecutorsAnswer) {
    const turn::TurnServices s = live_turn_services();
    // The process id keeps test processes that run at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("qov-live-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "notes.txt") << "alpha\nbeta\n";

    std::vector<std::string> lines;
    // One line on each stream and a non-zero exit: both streams must reach the line callback, in
    // order, and the status must come through as 3.
    turn::CommandOutput run = s.exec_run_command("echo one; echo two >&2; exit 3", {dir, {}, {}}, std::nullopt, turn::make_shared_flag(),
                                           [&](std::string line) { lines.push_back(std::move(line)); });
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));

    turn::ToolResult read = s.exec_read_tool("read_file", turn::Json{{"path", "notes.txt"}}, dir, std::nullopt, turn::make_shared_flag());
    EXPECT_NE(read.text.find("beta"), std::string::npos);

    turn::LineDiff diff = s.diff_lines("a\nb\n", "a\nc\n");
    EXPECT_EQ(diff.adds, 1u);
    EXPECT_EQ(diff.dels, 1u);
    bool has_added = false;
    // Kind 1 marks an added line: from "a, b" to "a, c" the diff drops "b" and adds "c".
    for (const records::DiffLine& line : diff.lines) has_added |= line.kind == 1 && line.text == "c";
    EXPECT_TRUE(has_added);

    auto patched = s.exec_apply_patch("x y", {{"y", "z"}});
    ASSERT_TRUE(patched);
    EXPECT_EQ(*patched, "x z");
    // "q" does not occur in "x y", so the patch fails instead of handing back the text unchanged.
    EXPECT_FALSE(s.exec_apply_patch("x y", {{"q", "z"}}));

    auto job = s.start_job("echo ready; sleep 0.2", dir, "");
    ASSERT_TRUE(job);
    auto state = s.exec_await_command(*job, 20'000, std::string("ready"));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->matched);
    // An unknown job is answered with a text; a kill with nothing to report returns an empty
    // value.
    EXPECT_EQ(s.exec_process_kill(999'999)->text, "<no job 999999>");

    // A URL with an accepted scheme yields a bool, false for this loopback address and true for
    // the https one; another scheme is an error instead.
    EXPECT_EQ(s.check_http_url("http://127.0.0.1:9/x").value(), false);
    EXPECT_EQ(s.check_http_url("https://example.com/").value(), true);
    EXPECT_TRUE(s.check_http_url("ftp://x").error().text.starts_with("<http_request refused"));
    fs::remove_all(dir);
}

} // namespace
} // namespace qov::agent::session
