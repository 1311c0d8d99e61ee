// app/src/tools/drive_editor.hpp
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/src/records/drive.hpp"
#include "platform/src/clock.hpp"

namespace qov::tools {

// What the Drive editor holds and how it changes, without the toolkit. The
// view draws from it each frame; every write goes through here so that a
// failed one is told and nothing the user typed is lost. UI thread.

struct WorkflowDraft {
    records::Workflow workflow;
    std::optional<std::filesystem::path> path;  // none until first saved
};

struct PromptDraft {
    records::PromptObj prompt;
    std::optional<std::filesystem::path> path;
};

// A notebook or rules file, saved by itself after a quiet spell.
struct TextDraft {
    std::filesystem::path path;
    std::string text;
    platform::SteadyTime last_edit{};
    std::size_t highlighted = 0;  // in the insert menu
    bool preview = false;
    bool unsaved = false;
    bool menu_open = false;
};

struct EnvDraft {
    records::EnvSet set;
    std::optional<std::filesystem::path> path;
    std::set<std::size_t> revealed;          // rows shown in clear
    std::optional<std::size_t> source_menu;  // row whose value-source menu is open
};

using DraftObject = std::variant<std::monostate, WorkflowDraft, PromptDraft, TextDraft, EnvDraft>;

struct DriveEditor {
    DraftObject object;
    // Set when the file exists but could not be read: shown read-only and
    // never written, so a save cannot replace what the user had.
    std::optional<std::string> read_only;
    // "Could not save “{name}”: {reason}" after a failed write.
    std::optional<std::string> error;
    // A workflow, prompt or environment set as JSON: as last written (or
    // read, or new), and as the autosave last saw it, with when it changed.
    std::string saved_json;
    std::string seen_json;
    platform::SteadyTime changed_at{};
};

bool editor_open(const DriveEditor& editor);
// The file of the open object; none for a new one or with nothing open.
std::optional<std::filesystem::path> editor_path(const DriveEditor& editor);

DriveEditor new_workflow_editor();
DriveEditor new_prompt_editor();
DriveEditor load_workflow_editor(const std::filesystem::path& path);
DriveEditor load_prompt_editor(const std::filesystem::path& path);
// A set with no variables gets one blank literal row.
DriveEditor load_env_set_editor(const std::optional<std::filesystem::path>& path);
DriveEditor load_text_object(const std::filesystem::path& path, platform::SteadyTime now);

// The header's title: the name (or title) when set, else the file's display
// name, else "Untitled".
std::string editor_title(const DriveEditor& editor);

// "Create"/"Save" of a workflow, prompt or environment set. A new object
// takes the first free name in `personal`; an environment set keeps the
// path for later saves. False, with `error` set, when the write failed (the
// editor then stays as it was, so nothing is lost).
bool save_drive_editor(DriveEditor& editor, const std::filesystem::path& personal);

// Every editor saves itself: writes what changed since the last write, a
// new object under the first free name in `personal` (an untouched new one
// is not written); false (with `error`) when that failed.
bool flush_drive_editor(DriveEditor& editor, const std::filesystem::path& personal);
// Closes the editor after writing what changed; a failed write keeps it
// open with its error, so nothing is lost.
bool close_drive_editor(DriveEditor& editor, const std::filesystem::path& personal);
// Hands the editor over to `next` after writing what changed; when that
// write fails the current object stays open and `next` is dropped.
bool replace_drive_editor(DriveEditor& editor, DriveEditor next, const std::filesystem::path& personal);

inline constexpr std::chrono::milliseconds kAutosaveQuiet{600};
inline constexpr std::chrono::milliseconds kAutosaveRecheck{300};

// After the text field changed: unsaved from now, and the insert menu open
// exactly when the character before the cursor (a character index) is "/".
void text_changed(TextDraft& draft, platform::SteadyTime now, std::optional<std::size_t> cursor);
// Each frame: an object with a file is written 600 ms after its last
// change (a text only while editing, not in preview); a failed write stays
// unsaved and is tried again. A new object waits for Create or closing. The
// answer is when to look again.
std::optional<std::chrono::milliseconds> autosave_step(DriveEditor& editor, platform::SteadyTime now);

struct InsertItem {
    std::string_view label;
    std::string_view text;
};
extern const std::array<InsertItem, 11> kInsertItems;

enum class InsertKey : std::uint8_t { Escape, Down, Up, Enter };
// A key taken while the insert menu is open; Enter gives the item to insert.
std::optional<std::size_t> insert_menu_key(TextDraft& draft, InsertKey key);
// Replaces the "/" before the cursor with the item's text; the new cursor
// (a character index). Marks the text unsaved and closes the menu.
std::size_t apply_insert(TextDraft& draft, std::size_t cursor, std::size_t item, platform::SteadyTime now);

// Environment sets.
void remove_env_row(EnvDraft& draft, std::size_t row);

} // namespace qov::tools
