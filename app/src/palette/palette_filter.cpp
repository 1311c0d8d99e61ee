// app/src/palette/palette_filter.cpp
#include "app/src/palette/palette_filter.hpp"

#include <algorithm>

#include "platform/src/text.hpp"

namespace qov::palette {

namespace {

// Ranks what the palette can offer against the typed query and turns a chosen row back into
// something the caller can act on. The query is prepared once, each candidate gets a score from
// the same greedy matcher, and stable sorts put the best first. Results carry only a kind and an
// index, so they hold good just as long as the state's lists are not refilled. Nothing here
// changes the state.
constexpr std::size_t kPerKind = 6;
// The table's 17 rows less the permissions row, which is never offered. It is not derived from the
// table, so it has to change along with it.
constexpr std::size_t kListableCommands = 16;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool separator(std::string_view c) { return c == " " || c == "-" || c == "/" || c == "_"; }


// The query trimmed and ASCII-lower-cased, split into characters: made once
// per ranking, not once per candidate.
struct PreparedQuery {
    // Lower-casing comes before the split because `chars` views the bytes of `lowered`; a later
    // change to that string could leave the views dangling.
    explicit PreparedQuery(std::string_view query) : lowered(platform::trim_unicode(query)) {
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
        for (std::size_t at = 0; at < lowered.size();) {
            const std::size_t next = platform::next_utf8_char(lowered, at);
            chars.emplace_back(lowered.data() + at, next - at);
            at = next;
        }
    }
    // A copy's views would still point into the source's string. Deleting the copy also keeps the
    // compiler from supplying a move.
    PreparedQuery(const PreparedQuery&) = delete;
    std::string lowered;
    std::vector<std::string_view> chars;
};

// Each wanted character takes the first place it fits, without going back for a better one. "nt"
// in "New Tab" scores 28: N gains 1 + 16 at the start, T gains 1 + 10 after the space, and 7 / 12
// takes off nothing. "ne" scores 17 + 1 + 8 = 26. On a failed match `positions` may already hold
// entries, so the caller must discard them.
std::optional<std::int32_t> fuzzy_score(std::string_view candidate, const PreparedQuery& query,
                                        std::vector<std::size_t>* positions) {
    const std::vector<std::string_view>& wanted = query.chars;
    if (wanted.empty()) return 0;
    std::int32_t score = 0;
    // `k` counts characters while `at` counts bytes. Adjacency is judged by `k`, so multi-byte
    // characters next to each other still earn the bonus.
    std::size_t j = 0, k = 0;
    std::optional<std::size_t> previous_match;
    std::string_view previous_char;
    for (std::size_t at = 0; at < candidate.size() && j < wanted.size(); ++k) {
        const std::size_t next = platform::next_utf8_char(candidate, at);
        const std::string_view c = candidate.substr(at, next - at);
        const bool equal = c.size() == wanted[j].size() &&
                           std::equal(c.begin(), c.end(), wanted[j].begin(),
                                      [](char a, char b) { return ascii_lower(a) == b; });
        if (equal) {
            std::int32_t gain = 1;
            if (k == 0) {
                gain += 16;
            } else {
                if (separator(previous_char)) gain += 10;
                if (previous_match && *previous_match + 1 == k) gain += 8;
            }
            score += gain;
            if (positions) positions->push_back(at);
            previous_match = k;
            ++j;
        }
        previous_char = c;
        at = next;
    }
    // The candidate ran out before the query did.
    if (j < wanted.size()) return std::nullopt;
    // The score can drop below zero: one plain match in a 24-byte name gives 1 - 2 = -1. That is
    // still a match, which is why a miss is an empty optional and not a low number.
    return score - static_cast<std::int32_t>(candidate.size()) / 12;
}

struct Hit {
    std::int32_t score;
    PaletteItem item;
};

// The best `kPerKind` entries of one list by `text`, list order among equals.
template <class List, class Text>
void add_best(std::vector<Hit>& hits, const List& list, PaletteItemKind kind, const PreparedQuery& query, Text text) {
    std::vector<Hit> matched;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::optional<std::int32_t> score = fuzzy_score(text(list[i]), query, nullptr))
            matched.push_back({*score, {kind, i}});
    std::stable_sort(matched.begin(), matched.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    // Cut before the lists are merged, so one long list cannot crowd out the others.
    if (matched.size() > kPerKind) matched.resize(kPerKind);
    hits.insert(hits.end(), matched.begin(), matched.end());
}

// The scanned files alone, as many as a list can usefully show.
std::vector<PaletteItem> filter_project_files(const PaletteState& state) {
    const PreparedQuery query(state.query);
    std::vector<Hit> hits;
    // With a blank query every file scores 0 and the stable sort leaves the list order alone,
    // which yields the first files.
    for (std::size_t i = 0; i < state.project_files.size(); ++i)
        if (std::optional<std::int32_t> score = fuzzy_score(state.project_files[i], query, nullptr))
            hits.push_back({*score, {PaletteItemKind::File, i}});
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
    if (hits.size() > kFileScopeRows) hits.resize(kFileScopeRows);
    std::vector<PaletteItem> items;
    for (const Hit& hit : hits) items.push_back(hit.item);
    return items;
}

} // namespace

std::optional<FuzzyMatch> fuzzy_match(std::string_view candidate, std::string_view query) {
    FuzzyMatch match;
    // The prepared query is a temporary that lives until the call returns; the positions are plain
    // offsets and do not depend on it.
    std::optional<std::int32_t> score = fuzzy_score(candidate, PreparedQuery(query), &match.positions);
    if (!score) return std::nullopt;
    match.score = *score;
    return match;
}

// The caller passes in whether the query is blank so that it is trimmed once for the whole table.
// The category is checked before the query, so it narrows both the suggestions and a search.
std::optional<std::int32_t> match_palette_command(const ShortcutEntry& row, const PaletteState& state,
                                                  bool query_is_empty) {
    if (row.code == CommandCode::PermissionsSetup) return std::nullopt;
    if (state.category && *state.category != row.category) return std::nullopt;
    if (query_is_empty) return row.listed_when_empty ? std::optional<std::int32_t>(0) : std::nullopt;
    if (std::optional<FuzzyMatch> m = fuzzy_match(row.name, state.query)) return m->score;
    return std::nullopt;
}

std::vector<std::size_t> list_palette_commands(const PaletteState& state) {
    const bool empty = platform::trim_unicode(state.query).empty();
    std::vector<std::pair<std::int32_t, std::size_t>> kept;
    for (std::size_t i = 0; i < kShortcutRows; ++i)
        if (std::optional<std::int32_t> score = match_palette_command(shortcut_table()[i], state, empty))
            kept.emplace_back(*score, i);
    // Without a query all scores are 0 and the rows are already in table order.
    if (!empty) std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::size_t> rows;
    for (const auto& [score, row] : kept) rows.push_back(row);
    return rows;
}

std::vector<PaletteItem> filter_palette(const PaletteState& state) {
    if (state.scope == PaletteScope::ProjectFiles) return filter_project_files(state);
    std::vector<PaletteItem> items;
    // A category keeps the other kinds out even while a query is typed; the query then ranks just
    // that category's commands.
    if (platform::trim_unicode(state.query).empty() || state.category) {
        for (std::size_t row : list_palette_commands(state)) items.push_back({PaletteItemKind::Command, row});
        return items;
    }
    const PreparedQuery query(state.query);
    std::vector<Hit> hits;
    // Commands skip the limit of six, so a merged list holds at most 16 + 3 * 6 = 34 rows.
    for (std::size_t i = 0; i < kShortcutRows; ++i) {
        const ShortcutEntry& row = shortcut_table()[i];
        if (row.code == CommandCode::PermissionsSetup) continue;
        if (std::optional<std::int32_t> score = fuzzy_score(row.name, query, nullptr))
            hits.push_back({*score, {PaletteItemKind::Command, i}});
    }
    add_best(hits, state.conversations, PaletteItemKind::Conversation, query,
             [](const PaletteConversation& c) -> std::string_view { return c.title; });
    add_best(hits, state.drive_objects, PaletteItemKind::DriveObject, query,
             [](const PaletteDriveItem& d) -> std::string_view { return d.name; });
    add_best(hits, state.project_files, PaletteItemKind::File, query,
             [](const std::string& f) -> std::string_view { return f; });
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        // Equal scores fall back on the enum's order: commands, conversations, Drive objects,
        // files. Renumbering PaletteItemKind would change the ranking.
        return a.score != b.score ? a.score > b.score : a.item.kind < b.item.kind;
    });
    for (const Hit& hit : hits) items.push_back(hit.item);
    return items;
}

std::size_t palette_total(const PaletteState& state) {
    if (state.scope == PaletteScope::ProjectFiles) return state.project_files.size();
    return kListableCommands + state.conversations.size() + state.drive_objects.size() + state.project_files.size();
}

// `item` must come from a ranking of this same state, as its index is used without a range check.
// The choice holds its own copy of the path, so it outlives a refill of the lists.
PaletteChoice palette_choice(const PaletteState& state, const PaletteItem& item) {
    switch (item.kind) {
    case PaletteItemKind::Command: return CommandChoice{shortcut_table()[item.index].code};
    case PaletteItemKind::Conversation: return ConversationChoice{state.conversations[item.index].path};
    case PaletteItemKind::DriveObject: return DriveObjectChoice{state.drive_objects[item.index].path};
    case PaletteItemKind::File: break;
    }
    return FileChoice{state.project_files[item.index]};
}

std::size_t move_selection(std::size_t selected, std::size_t rows, bool up, bool down) {
    if (up && selected > 0) --selected;
    // Written as `selected + 1 < rows` because `rows - 1` would wrap around for an empty list. The
    // last line pulls in a selection left over from a longer list: 9 with 4 rows becomes 3.
    if (down && selected + 1 < rows) ++selected;
    return rows == 0 ? 0 : std::min(selected, rows - 1);
}

} // namespace qov::palette
