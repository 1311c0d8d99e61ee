// app/src/agent/live_executors.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The patch and job executors in plain types. Their headers name records
// (LineDiff, JobRow) that the turn's services table also names, so the
// table's assembly reaches them only through these. Any thread.
namespace qov::agent::live {

struct DiffRow {
    std::int8_t kind = 0;  // 1 added, -1 removed, 0 context
    std::string text;
};
struct Diff {
    std::vector<DiffRow> rows;
    std::uint32_t adds = 0;
    std::uint32_t dels = 0;
};
Diff diff_texts(const std::string& before, const std::string& after);

// The patched text, or the refusal text.
struct Patched {
    std::optional<std::string> text;
    std::string refusal;
};
Patched apply_patch(const std::string& text, const std::vector<std::pair<std::string, std::string>>& edits);

std::string desktop_control_answer(bool is_desktop_control_on);

// Every failure below is the one-line text for the model.
struct Started {
    std::optional<std::uint64_t> id;
    std::string failure;
};
Started start_job(const std::string& command, const std::filesystem::path& cwd);

struct Awaited {
    std::optional<std::string> failure;
    std::optional<std::int32_t> exit_code;  // none while running
    bool matched = false;
    std::string output;
};
Awaited await_job(std::uint64_t id, std::chrono::milliseconds wait, const std::optional<std::string>& pattern);

std::optional<std::string> write_job_stdin(std::uint64_t id, const std::string& text);
std::optional<std::string> kill_job(std::uint64_t id);

struct Row {
    std::uint64_t id = 0;
    std::optional<std::int32_t> exit_code;
    std::uint64_t age_seconds = 0;
    std::string cwd;
    std::string command;
};
std::vector<Row> list_jobs();

} // namespace qov::agent::live
