// app/src/app/session_menu/param_dialog.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/records/tab_config.hpp"
#include "app/src/tab_configs/layout.hpp"
#include "app/src/tab_configs/store.hpp"
#include "platform/src/result.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The dialog that asks for a tab configuration's parameters before it opens
//: text fields, a choice among the tracked repositories, a
// choice among that repository's branches, and a field to add a repository
// when none is tracked. UI thread, including its git calls (each bounded by
// the query time-out) and the repos.json write of an add.

struct ParamChoice {
    std::string label;
    std::string value;
    bool operator==(const ParamChoice&) const = default;
};

struct ParamEntry {
    std::string name;
    std::string value;
    std::vector<ParamChoice> choices;  // empty for text parameters
    std::optional<std::string> description;
    bool required = false;  // no default
    records::ParamType kind = records::ParamType::Text;
};

struct ParamDialog {
    tab_configs::LoadedTabConfig config;  // a copy
    std::vector<ParamEntry> entries;      // repositories, branches, texts; each by lower-cased name
    std::string path_text;                // the add-repository field
    std::filesystem::path session_dir;    // relative paths typed there are taken inside it
    std::optional<std::string> branch_repo;  // whose branches fill the branch entries
    std::optional<std::string> add_error;
};

ParamDialog param_dialog_state(const tab_configs::LoadedTabConfig& config,
                               const std::vector<std::filesystem::path>& tracked_repos,
                               const std::filesystem::path& session_dir);

// What is still missing, or a branch value that cannot go into a command;
// none when "Open Tab" may be clicked.
std::optional<std::string> next_param_prompt(const ParamDialog& dialog);

// (tilde form, full text) per repository, in order.
std::vector<ParamChoice> collect_repo_choices(const std::vector<std::filesystem::path>& repos);

// The typed path resolved against `base` (as pane directories are), when it
// names a folder inside a git repository; else the message to show.
Result<std::filesystem::path, std::string> validate_repo_path(std::string_view text,
                                                              const std::filesystem::path& base);

// Every entry's name with its value, untrimmed.
tab_configs::ParamValues param_values_map(const ParamDialog& dialog);

// "Add": a valid path is tracked (repos.json), the field emptied, every
// repository entry given the reloaded choices and a blank one the first (the
// repository just added); a bad one leaves its message in add_error.
void add_repository(ParamDialog& dialog);

// After a frame in which the first repository entry changed from `before`:
// its branches become every branch entry's choices and the first of them
// its value; the branch repository follows.
void follow_repository(ParamDialog& dialog, const std::optional<std::string>& before);
std::optional<std::string> first_repo_value(const ParamDialog& dialog);

struct ParamDialogResult {
    enum class Kind : std::uint8_t { None, Cancelled, Confirmed };
    Kind kind = Kind::None;
    tab_configs::ParamValues values;  // Confirmed
};

// The dialog's content for one frame, drawn inside the window's modal shell
// (which handles Escape and the backdrop) at the cursor, `width` wide.
ParamDialogResult show_param_dialog(ui::Frame& f, ParamDialog& dialog, float width, bool light);

} // namespace qov::app
