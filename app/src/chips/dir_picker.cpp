// app/src/chips/dir_picker.cpp
#include "app/src/chips/dir_picker.hpp"

#include <algorithm>
#include <locale>
#include <stdexcept>
#include <system_error>

#include "platform/src/utf8.hpp"

namespace qov::chips {

namespace fs = std::filesystem;

namespace {

bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if (!platform::is_utf8_continuation(text[i + k])) return false;
        i += len;
    }
    return true;
}

// Unicode lower case by the C.UTF-8 locale's tables (ASCII only without it).
const std::ctype<wchar_t>& unicode_ctype() {
    static const std::locale utf8 = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return std::use_facet<std::ctype<wchar_t>>(utf8);
}

} // namespace

std::string lower_case(std::string_view text) {
    const std::ctype<wchar_t>& ctype = unicode_ctype();
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
        platform::append_utf8(out, c > 0x10FFFF ? U'\uFFFD' : static_cast<char32_t>(ctype.tolower(static_cast<wchar_t>(c))));
        i += len;
    }
    return out;
}

std::variant<std::vector<std::string>, std::string> list_subdirectories(const fs::path& directory) {
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return std::string(kUnreadableDirectory);
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code type_error;
        if (!it->is_directory(type_error)) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || !valid_utf8(name) || blank(name.front()) || blank(name.back())) continue;
        names.push_back(std::move(name));
    }
    std::vector<std::pair<std::string, std::string>> keyed;
    for (std::string& name : names) keyed.emplace_back(lower_case(name), std::move(name));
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
    state.directory = directory;
}

bool dir_picker_stale(const DirPickerState& state, const fs::path& directory) {
    return !state.directory || *state.directory != directory;
}

std::vector<DirRow> dir_picker_rows(const DirPickerState& state, const fs::path& working_directory) {
    const std::string filter = lower_case(state.filter);
    std::vector<const std::string*> matches;
    for (const std::string& name : state.entries) {
        if (name.starts_with('.') && !filter.starts_with('.')) continue;
        if (!filter.empty() && lower_case(name).find(filter) == std::string::npos) continue;
        matches.push_back(&name);
    }
    std::vector<DirRow> rows;
    // "/" has a parent path of its own: only a different parent counts.
    if (filter.empty() && working_directory.parent_path() != working_directory && working_directory.has_parent_path())
        rows.push_back({DirRow::Kind::Parent, ".."});
    if (state.error) rows.push_back({DirRow::Kind::Info, *state.error});
    else if (matches.empty()) rows.push_back({DirRow::Kind::Info, "No subdirectories"});
    for (std::size_t i = 0; i < matches.size() && i < kDirRowLimit; ++i) rows.push_back({DirRow::Kind::Directory, *matches[i]});
    if (matches.size() > kDirRowLimit)
        rows.push_back({DirRow::Kind::Info, std::to_string(matches.size() - kDirRowLimit) + " more — type to filter"});
    return rows;
}

std::size_t dir_picker_selection(const std::vector<DirRow>& rows, std::size_t selected, bool up, bool down) {
    std::vector<std::size_t> selectable;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind != DirRow::Kind::Info) selectable.push_back(i);
    if (selectable.empty()) return 0;
    auto at = std::find(selectable.begin(), selectable.end(), selected);
    if (at == selectable.end()) at = selectable.begin();
    std::size_t k = static_cast<std::size_t>(at - selectable.begin());
    const std::size_t n = selectable.size();
    // Both in one frame: Up counts from where the selection was.
    if (up) k = (k + n - 1) % n;
    else if (down) k = (k + 1) % n;
    return selectable[k];
}

std::string shell_single_quote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::pair<std::string, std::string> cd_command_for_dir(std::string_view name) {
    // "~" would be the home folder, and a leading "-" an option of cd ("-" is
    // $OLDPWD, "-L" and "-P" go home): as "./name" both are the folder here.
    if (name == "~" || name.starts_with('-')) {
        const std::string here = "./" + std::string(name);
        return {"cd " + here, "cd " + shell_single_quote(here)};
    }
    return {"cd " + std::string(name), "cd " + shell_single_quote(name)};
}

} // namespace qov::chips
