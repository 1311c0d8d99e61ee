// app/src/history/history_picker.cpp
#include "app/src/history/history_picker.hpp"

#include <algorithm>
#include <set>

#include "app/src/history/completion.hpp"
#include "platform/src/text.hpp"

namespace qov::history {

namespace {

// Builds the list of earlier inputs and runs the picker's keyboard logic, without drawing. Merging
// yields one vector in display order; the tab is a filter over it that is recomputed on demand, so
// a selection is a position in the filtered list and must go through `visible_entries` to reach an
// entry. Changing the tab therefore clears the selection, and no selection stands for the newest
// row.
constexpr std::size_t kFewestShown = 7;
constexpr std::size_t kShownWhenNarrow = 6;

bool shows(HistoryTab tab, const HistoryEntry& entry) {
    switch (tab) {
    case HistoryTab::All: return true;
    case HistoryTab::Commands: return !entry.is_prompt;
    case HistoryTab::Prompts: return entry.is_prompt;
    }
    return true;
}

} // namespace

// Repeats among `commands` are all kept; they only suppress equal shell lines. The shell list is
// newest first, so its first 50 are the latest, and they are reversed to put the oldest on top.
std::vector<HistoryEntry> merge_history_entries(const std::vector<std::string>& shell_lines, const TimedTexts& commands,
                                                const TimedTexts& saved_prompts, const TimedTexts& prompts) {
    std::set<std::string> seen_commands;
    for (const auto& command : commands) seen_commands.insert(command.first);
    std::vector<HistoryEntry> entries;
    for (std::size_t i = 0; i < std::min(shell_lines.size(), kShellLinesListed); ++i)
        if (seen_commands.insert(shell_lines[i]).second) entries.push_back({shell_lines[i], 0, false});
    std::reverse(entries.begin(), entries.end());
    for (const auto& [text, time] : commands) entries.push_back({text, static_cast<std::int64_t>(time), false});
    std::set<std::string> seen_prompts;
    // The first of equal prompts wins. Saved ones are added first and from the back, so the oldest
    // saved copy stays and a given prompt with the same trimmed text is dropped. The entry keeps
    // its untrimmed text.
    const auto add_prompt = [&](const std::pair<std::string, std::uint64_t>& prompt) {
        if (seen_prompts.insert(std::string(platform::trim_ascii(prompt.first))).second)
            entries.push_back({prompt.first, static_cast<std::int64_t>(prompt.second), true});
    };
    std::for_each(saved_prompts.rbegin(), saved_prompts.rend(), add_prompt);
    std::for_each(prompts.begin(), prompts.end(), add_prompt);
    // Stability matters: the shell lines all have time 0 and would otherwise lose the order made
    // above.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.time < b.time; });
    return entries;
}

std::vector<HistoryEntry> load_history_entries(const TimedTexts& commands, const TimedTexts& saved_prompts,
                                               const TimedTexts& prompts) {
    return merge_history_entries(shell_history(), commands, saved_prompts, prompts);
}

void open_history_picker(HistoryPicker& picker, std::vector<HistoryEntry> entries) {
    picker.entries = std::move(entries);
    picker.tab = HistoryTab::All;
    picker.selected.reset();
    picker.open = true;
}

std::vector<std::size_t> visible_entries(const HistoryPicker& picker) {
    std::vector<std::size_t> visible;
    for (std::size_t i = 0; i < picker.entries.size(); ++i)
        if (shows(picker.tab, picker.entries[i])) visible.push_back(i);
    return visible;
}

// The stored selection may be unset or past the end, so readers go through here. With three
// visible rows, none gives 2 and 7 gives 2.
std::size_t clamped_selection(const HistoryPicker& picker) {
    const std::size_t count = visible_entries(picker).size();
    if (count == 0) return 0;
    return std::min(picker.selected.value_or(count - 1), count - 1);
}

std::optional<std::string> apply_history_key(HistoryPicker& picker, HistoryKey key) {
    if (key == HistoryKey::Escape) {
        picker.open = false;
        return std::nullopt;
    }
    if (key == HistoryKey::ShiftTab) {
        picker.tab = static_cast<HistoryTab>((static_cast<int>(picker.tab) + 1) % 3);
        picker.selected.reset();
        return std::nullopt;
    }
    const std::vector<std::size_t> visible = visible_entries(picker);
    const std::size_t at = clamped_selection(picker);
    // Makes the implied last row explicit before moving. With three rows and no selection, Up
    // selects 1 while Down closes the picker, as it does on an empty list.
    picker.selected = at;
    switch (key) {
    case HistoryKey::Up:
        if (at > 0) picker.selected = at - 1;
        return std::nullopt;
    case HistoryKey::Down:
        if (at + 1 < visible.size()) picker.selected = at + 1;
        else picker.open = false;
        return std::nullopt;
    case HistoryKey::Enter:
        picker.open = false;
        if (visible.empty()) return std::nullopt;
        return picker.entries[visible[at]].text;
    default: return std::nullopt;
    }
}

// Rounds down to whole characters: 100 points at 6.9 give 14. Anything below 7, including a zero
// or negative width, becomes 6.
std::string truncate_to_width(std::string_view text, float width, float char_width) {
    std::size_t n = width > 0 && char_width > 0 ? static_cast<std::size_t>(width / char_width) : 0;
    if (n < kFewestShown) n = kShownWhenNarrow;
    return platform::ellipsize(text, n);
}

} // namespace qov::history
