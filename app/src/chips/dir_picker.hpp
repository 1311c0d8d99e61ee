// app/src/chips/dir_picker.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qov::chips {

// The directory picker's state and rows: which subdirectories a working
// directory offers and what choosing one runs. No toolkit.

struct DirPickerState {
    std::string filter;
    std::vector<std::string> entries;          // subdirectory names, sorted
    std::optional<std::string> error;          // shown instead of entries
    std::optional<std::filesystem::path> directory;  // what the entries belong to
    std::size_t selected = 0;
    bool focus_request = false;
};

inline constexpr std::size_t kDirRowLimit = 500;
inline constexpr std::string_view kUnreadableDirectory = "Can't read this directory";

// The names of the directories in `directory` (links followed), sorted by
// their lower-case form with equal forms in listing order; names that are
// not UTF-8 or have white space at either end are skipped. The error text
// when the directory cannot be listed.
std::variant<std::vector<std::string>, std::string> list_subdirectories(const std::filesystem::path& directory);

// Lists `directory` into the state, selects the first row and asks for the
// focus; the filter stays.
void load_dir_picker(DirPickerState& state, const std::filesystem::path& directory);

// No directory loaded, or another one.
bool dir_picker_stale(const DirPickerState& state, const std::filesystem::path& directory);

// What the picker answered this frame.
struct DirPickerResult {
    enum class Kind : std::uint8_t { None, Close, Reveal, Parent, Directory } kind = Kind::None;
    std::string name;  // for Directory
};

struct DirRow {
    enum class Kind : std::uint8_t { Parent, Directory, Info } kind;
    std::string text;  // the name, or the info text
    bool operator==(const DirRow&) const = default;
};

// The frame's rows: the parent (without a filter, when there is one), an
// info row for an error or no match, at most 500 matching names and a count
// of the rest. Names starting with '.' match only a filter that does too.
std::vector<DirRow> dir_picker_rows(const DirPickerState& state, const std::filesystem::path& working_directory);

// Down and Up over the selectable rows, wrapping; a selection off them moves
// to the first one.
std::size_t dir_picker_selection(const std::vector<DirRow>& rows, std::size_t selected, bool up, bool down);

// What a chosen name runs, the one text the block shows, history keeps and
// the shell runs: "cd " and the name as one shell word (quoted unless it is
// plain); "~" and names starting with "-" get "./" before them, so that they
// are neither the home folder nor options of cd.
std::string cd_command_for_dir(std::string_view name);

} // namespace qov::chips
