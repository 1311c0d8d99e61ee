// app/src/history/history_picker.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qov::history {

// The history picker of a prompt: what the user typed before, oldest at the
// top, newest at the bottom, in three tabs. Its state belongs to the input
// that shows it; UI thread only.

struct HistoryEntry {
    std::string text;
    std::int64_t time = 0;  // seconds since the epoch; 0 for shell-history lines
    bool is_prompt = false;
};

enum class HistoryTab : std::uint8_t { All, Commands, Prompts };
inline constexpr const char* kHistoryTabNames[] = {"All", "Commands", "Prompts"};

struct HistoryPicker {
    std::vector<HistoryEntry> entries;                 // display order
    HistoryTab tab = HistoryTab::All;
    std::optional<std::size_t> selected;               // into the tab's entries; none is the last
    bool open = false;
};

// Shell-history lines this loader takes, newest first.
inline constexpr std::size_t kShellLinesListed = 50;
// Saved conversations whose prompts an opening lists.
inline constexpr std::size_t kSavedPromptsListed = 20;

using TimedTexts = std::vector<std::pair<std::string, std::uint64_t>>;

// Shell-history lines not among `commands` (oldest first, time 0), then the
// commands as given, then the saved conversations' prompts (newest first as
// the store lists them) and the given prompts, trimmed duplicates dropped;
// sorted stably by time. Shell history not loaded yet is left out.
std::vector<HistoryEntry> load_history_entries(const TimedTexts& commands, const TimedTexts& saved_prompts,
                                               const TimedTexts& prompts);
// The same over a given shell history (newest first).
std::vector<HistoryEntry> merge_history_entries(const std::vector<std::string>& shell_lines, const TimedTexts& commands,
                                                const TimedTexts& saved_prompts, const TimedTexts& prompts);

void open_history_picker(HistoryPicker& picker, std::vector<HistoryEntry> entries);

// Positions in `entries` of what the picker's tab shows.
std::vector<std::size_t> visible_entries(const HistoryPicker& picker);

// The selection as a position in the visible list: none becomes the last,
// anything past the end the last, 0 with nothing visible.
std::size_t clamped_selection(const HistoryPicker& picker);

enum class HistoryKey : std::uint8_t { Escape, ShiftTab, Up, Down, Enter };

// One key for the open picker. Gives the picked text on Enter; Escape,
// Enter and Down at the last row close it.
std::optional<std::string> apply_history_key(HistoryPicker& picker, HistoryKey key);

// The guessed advance of one monospace character when the face is not known.
inline constexpr float kHistoryCharWidth = 6.9f;
// A text cut to what fits `width` points at `char_width` points a character
// (the row's face's advance: a fixed guess let a long row run under its age),
// never below 6 characters, with "…" when cut.
std::string truncate_to_width(std::string_view text, float width, float char_width = kHistoryCharWidth);

} // namespace qov::history
