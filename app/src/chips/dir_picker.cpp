// app/src/chips/dir_picker.cpp
#include "app/src/chips/dir_picker.hpp"

#include <algorithm>
#include <system_error>

#include "platform/src/text.hpp"
#include "shell/src/shell_quote.hpp"

namespace qov::chips {

namespace fs = std::filesystem;

// Lists the subdirectories of a folder, keeps them in a DirPickerState and turns that state into
// display rows. load_dir_picker must run before the rows mean anything, and dir_picker_stale tells
// whether it has run for a given folder. Filtering works on the stored names and does not read the
// disk again. A selection is an index into the rows from dir_picker_rows, info rows included, so
// dir_picker_selection needs the rows of the same frame.
std::variant<std::vector<std::string>, std::string> list_subdirectories(const fs::path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return std::string(kUnreadableDirectory);
    std::vector<std::string> names;
    // A failure midway ends the loop and keeps the names read so far; only a folder that cannot be
    // opened gives the error text.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Separate from the listing's error, so an entry whose type cannot be read is skipped and
        // the loop goes on.
        std::error_code type_error;
        if (!it->is_directory(type_error)) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || !platform::is_valid_utf8(name) || platform::is_ascii_space(name.front()) ||
            platform::is_ascii_space(name.back()))
            continue;
        names.push_back(std::move(name));
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    // Each key is computed once here instead of in every comparison. std::move is only a cast, so
    // the name is still whole when it is lowered, whatever the order of the arguments.
    for (std::string& name : names) keyed.emplace_back(platform::lower_unicode(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    names.clear();
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return names;
}

void load_dir_picker(DirPickerState& state, const fs::path& directory) {
    state.selected = 0;
    state.focus_request = true;
    auto listed = list_subdirectories(directory);
    if (auto* names = std::get_if<std::vector<std::string>>(&listed)) {
        state.entries = std::move(*names);
        state.error.reset();
    } else {
        state.entries.clear();
        state.error = std::get<std::string>(listed);
    }
    // Set after a failed listing too, so dir_picker_stale counts that folder as loaded.
    state.directory = directory;
}

bool dir_picker_stale(const DirPickerState& state, const fs::path& directory) {
    return !state.directory || *state.directory != directory;
}

std::vector<DirRow> dir_picker_rows(const DirPickerState& state, const fs::path& working_directory) {
    const std::string filter = platform::lower_unicode(state.filter);
    // Points into state.entries, which stays unchanged here, so names past the row limit are not
    // copied.
    std::vector<const std::string*> matches;
    for (const std::string& name : state.entries) {
        if (name.starts_with('.') && !filter.starts_with('.')) continue;
        if (!filter.empty() && platform::lower_unicode(name).find(filter) == std::string::npos) continue;
        matches.push_back(&name);
    }
    std::vector<DirRow> rows;
    // "/" has a parent path of its own: only a different parent counts.
    if (filter.empty() && working_directory.parent_path() != working_directory && working_directory.has_parent_path())
        rows.push_back({DirRow::Kind::Parent, ".."});
    if (state.error) rows.push_back({DirRow::Kind::Info, *state.error});
    else if (matches.empty()) rows.push_back({DirRow::Kind::Info, "No subdirectories"});
    // With 503 matches, 500 become rows and the last row reads "3 more — type to filter".
    for (std::size_t i = 0; i < matches.size() && i < kDirRowLimit; ++i) rows.push_back({DirRow::Kind::Directory, *matches[i]});
    if (matches.size() > kDirRowLimit)
        rows.push_back({DirRow::Kind::Info, std::to_string(matches.size() - kDirRowLimit) + " more — type to filter"});
    return rows;
}

std::size_t dir_picker_selection(const std::vector<DirRow>& rows, std::size_t selected, bool up, bool down) {
    std::vector<std::size_t> selectable;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind != DirRow::Kind::Info) selectable.push_back(i);
    // With nothing to choose, 0 may name an info row or no row at all, so the caller has to check
    // the kind before acting on it.
    if (selectable.empty()) return 0;
    auto at = std::find(selectable.begin(), selectable.end(), selected);
    // The old index can point at an info row or past the end once the filter has changed the rows.
    // A key pressed in the same frame then counts from the first selectable row.
    if (at == selectable.end()) at = selectable.begin();
    std::size_t k = static_cast<std::size_t>(at - selectable.begin());
    const std::size_t n = selectable.size();
    // Both in one frame: Up counts from where the selection was.
    if (up) k = (k + n - 1) % n;
    else if (down) k = (k + 1) % n;
    return selectable[k];
}

std::string cd_command_for_dir(std::string_view name) {
    // "~" would be the home folder, and a leading "-" an option of cd ("-" is
    // $OLDPWD, "-L" and "-P" go home): as "./name" both are the folder here.
    if (name == "~" || name.starts_with('-')) return "cd " + shell::shell_quote_word("./" + std::string(name));
    return "cd " + shell::shell_quote_word(name);
}

} // namespace qov::chips
