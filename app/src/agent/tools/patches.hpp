// app/src/agent/tools/patches.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/agent/turn/tool_records.hpp"
#include "app/src/agent/turn/turn_records.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::tools {

// Multi-edit patches and the change diffs the transcript shows. Pure texts,
// any thread, except the file helpers at the end.

// Applies the edits in order, each to the text the earlier ones left; each
// old_string must occur exactly once. The new text, or the refusal text
// (first failing edit; nothing of the earlier ones survives).
struct PatchRefusal {
    std::string text;
};
std::variant<std::string, PatchRefusal> exec_apply_patch(std::string_view text, const std::vector<turn::PatchEdit>& edits);

turn::LineDiff diff_lines(std::string_view before, std::string_view after);

// Writes the whole file through a temporary file and a rename, keeping the
// file's mode; the old file is untouched on failure. Shared by apply_patch and
// the turn engine's write_file (which creates the parent folders) and edit_file.
Result<void> write_tool_file(const std::filesystem::path& file, std::string_view text,
                             platform::ParentFolders parents = platform::ParentFolders::MustExist);

// Reads a whole regular file of at most kChangeFileBytes as UTF-8 text,
// opened without blocking (a FIFO never hangs the caller); the failure's
// detail is the description that "<error reading {}: {}>" shows, with the
// read tools' wording for anything that is not a regular file.
Result<std::string> read_tool_text(const std::filesystem::path& file);
constexpr std::uint64_t kChangeFileBytes = 16ull * 1024 * 1024;

// The answer to a desktop_control call, which no tool list offers: Refused
// while the "desktop_control" setting is off, else Failed (not built here).
// The caller reads the setting at each call, so a change counts at once.
turn::ToolAnswer exec_desktop_control(bool is_desktop_control_on);

} // namespace qov::agent::tools
