// app/src/tools/drive.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/records/drive.hpp"
#include "platform/src/result.hpp"

namespace qov::tools {

// The Drive: a folder of the user's workflows, prompts, environment sets,
// notebooks and agent rules in the data directory. Plain synchronous
// functions on the UI thread (the rules walk also runs on the agent's
// submission path); nothing here is shared between threads.

enum class DriveKind : std::uint8_t { Folder, Workflow, Prompt, Notebook, Env, Rules };

// "Personal": the folder inside the Drive that receives every new object.
inline constexpr std::string_view kPersonalFolder = "Personal";

// "drive" in the data directory, created (owner-only) with its starter
// objects the first time its Personal folder is missing.
std::filesystem::path drive_root();
// The same for a given folder.
void seed_drive_if_missing(const std::filesystem::path& drive);

// A directory is a folder whatever its name; a file by its name's ending,
// compared case-sensitively; none for any other file.
std::optional<DriveKind> drive_object_kind(const std::filesystem::path& path);
// "workflow", "prompt", "notebook", "env", "rules"; empty for a folder.
std::string_view drive_kind_word(DriveKind kind);
// ".workflow.json", ".prompt.json", …; empty for a folder.
std::string_view drive_kind_suffix(DriveKind kind);
// The file name (lossily decoded) without its kind's ending.
std::string drive_display_name(const std::filesystem::path& path);
// Whether an object's file can be read: a regular file, links followed.
// Looks without opening, so a FIFO or a device never blocks.
bool is_readable_drive_object(const std::filesystem::path& path);
// "Cannot open “name”: it is not a regular file"
std::string unreadable_object_text(const std::filesystem::path& path);

struct DriveListEntry {
    std::filesystem::path path;
    std::string name;
    std::string kind;  // the kind word
};
using DriveObjectRow = DriveListEntry;

// Every object of the Drive, folders two levels deep, in listing order.
std::vector<DriveListEntry> list_drive_objects();
void walk_drive_objects(const std::filesystem::path& folder, int depth, std::vector<DriveListEntry>& out);

// The rules text handed to the agent: every ".rules.md" file of the Drive
// (two folder levels deep), sorted by path, each as "## name\n" and its
// trimmed text, cut at 8,192 bytes with "\n[rules truncated]". Reads no
// more than that of any file. Blocking: a worker's.
std::string collect_drive_rules();

// The rules as the newest collection of the current Drive found them, empty
// before one has finished; never waits. A prompt takes these and starts the
// next collection, so an edit reaches the agent once a collection has seen
// it. Any thread.
std::string drive_rules();
// Collects the rules on a worker; asked while one runs, that one runs once
// more when it ends.
void start_drive_rules_collection();
std::string collect_rules_in(const std::filesystem::path& drive);

// A Drive object read for editing. `problem` is set when the file exists but
// could not be read or parsed: the editor then shows it read-only so that a
// save never replaces what the user had. A missing file is simply empty.
template <typename T> struct LoadedObject {
    T record{};
    std::optional<std::string> problem;
};
LoadedObject<records::Workflow> load_workflow_file(const std::filesystem::path& path);
LoadedObject<records::PromptObj> load_prompt_file(const std::filesystem::path& path);
LoadedObject<records::EnvSet> load_env_set_file(const std::filesystem::path& path);
LoadedObject<std::string> load_text_file(const std::filesystem::path& path);

// "edited just now", "edited 3 min ago", "edited 2 hrs ago", … from the
// file's modification time; empty when it cannot be read.
std::string format_edited_ago(const std::filesystem::path& path);
std::string format_edited_seconds(std::int64_t seconds_since_edit);

// The distinct "{name}" placeholders of a command in order of appearance;
// a name is letters, digits and "_".
std::vector<std::string> workflow_arguments(std::string_view command);
// The command cut for display: plain pieces, and placeholder names without
// their braces. "{}", "{a b}", "{x" and "{{x}}" stay plain, as typed.
struct CommandPiece {
    std::string_view text;
    bool placeholder = false;
    bool operator==(const CommandPiece&) const = default;
};
std::vector<CommandPiece> command_pieces(std::string_view command);

// A section caption of the editor: upper-cased, one thin space (U+2009)
// between every two characters and none at the end ("Command" → 13
// characters).
std::string spaced_caption(std::string_view text);

// The title trimmed, "/" → "-", "Untitled" when blank; cut on a character
// boundary so that the stem and `reserve` more bytes fit a 255-byte name.
std::string safe_file_stem(std::string_view title, std::size_t reserve = 0);
// `folder`/(stem + suffix), or "stem 2" + suffix, "stem 3" + suffix, … for
// the first name not yet taken.
std::filesystem::path free_object_path(const std::filesystem::path& folder, std::string_view title,
                                       std::string_view suffix);

// A notebook or rules text, the whole file through a temporary one; the
// error's detail is the system's reason.
Result<void> save_text(const std::filesystem::path& path, std::string_view text);

// "Saved from a terminal block"
inline constexpr std::string_view kSavedWorkflowDescription = "Saved from a terminal block";
// The first four words of the trimmed command, joined by single spaces.
std::string workflow_name_for(std::string_view command);
// Saves a block's trimmed command as Personal/<first four words>.workflow.json;
// a file of that name is reused only when it holds the same command, else the
// next free name is taken. A blank command writes nothing and gives none.
Result<std::optional<std::filesystem::path>> save_block_as_workflow(std::string_view command,
                                                                     const std::filesystem::path& drive);

} // namespace qov::tools
