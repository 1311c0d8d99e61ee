// app/src/palette/palette_filter.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/src/palette/palette_commands.hpp"
#include "app/src/palette/palette_state.hpp"

namespace qov::palette {

// The palette's ranking: pure computation over the palette state.

struct FuzzyMatch {
    std::int32_t score = 0;
    std::vector<std::size_t> positions;  // byte offsets of the matched characters
};

// The query's characters, in order, found greedily in the candidate (ASCII
// letters compared case-blind, everything else exactly); none when one is
// missing. Matches at the start and after ' ', '-', '/', '_' score more, and
// more again when they follow the previous match; long candidates lose a
// point per 12 bytes. A blank query matches with score 0.
std::optional<FuzzyMatch> fuzzy_match(std::string_view candidate, std::string_view query);

// One command row against the state's category and query: its score, or none
// when it is not offered. The permissions row is never offered.
std::optional<std::int32_t> match_palette_command(const ShortcutEntry& row, const PaletteState& state,
                                                  bool query_is_empty);

// The command rows offered for the state: best first for a query (ties in
// table order), table order without one.
std::vector<std::size_t> list_palette_commands(const PaletteState& state);

enum class PaletteItemKind : std::uint8_t { Command = 0, Conversation = 1, DriveObject = 2, File = 3 };

struct PaletteItem {
    PaletteItemKind kind;
    std::size_t index;  // into the command table or the state's list of that kind
    bool operator==(const PaletteItem&) const = default;
};

// The result list: only commands without a query or with a category set;
// otherwise the matching commands and the best six of each other kind,
// merged by score, ties by kind and then by their own order. Scoped to the
// project files: the first files without a query, else the best matches, at
// most kFileScopeRows.
inline constexpr std::size_t kFileScopeRows = 200;
std::vector<PaletteItem> filter_palette(const PaletteState& state);

// The number of things the palette searches: the listable commands and the
// state's three lists (the files alone when scoped to them).
std::size_t palette_total(const PaletteState& state);

struct CommandChoice {
    CommandCode code;
    bool operator==(const CommandChoice&) const = default;
};
struct ConversationChoice {
    std::filesystem::path path;
    bool operator==(const ConversationChoice&) const = default;
};
struct DriveObjectChoice {
    std::filesystem::path path;
    bool operator==(const DriveObjectChoice&) const = default;
};
struct FileChoice {
    std::string path;  // relative to the scanned directory
    bool operator==(const FileChoice&) const = default;
};
using PaletteChoice = std::variant<CommandChoice, ConversationChoice, DriveObjectChoice, FileChoice>;

PaletteChoice palette_choice(const PaletteState& state, const PaletteItem& item);

// One chip of the category row.
struct PaletteCategory {
    std::string_view label;
    std::string_view category;
    std::string_view glyph;
};
inline constexpr PaletteCategory kPaletteCategories[] = {
    {"panes", "pane", ">_"},   {"sessions", "session", "▣"}, {"tools", "tools", "⚙"},
    {"agent", "agent", "✦"},   {"workflows", "workflow", "$_"},
};

// Up and Down move the selection one row without wrapping; the result is
// clamped to the last row (0 without rows).
std::size_t move_selection(std::size_t selected, std::size_t rows, bool up, bool down);

} // namespace qov::palette
