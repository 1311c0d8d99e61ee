// app/src/tools/view/search_view.cpp
#include "app/src/tools/view/search_view.hpp"

#include <string>
#include <vector>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/block_filter/filter.hpp"
#include "app/src/core/text_helpers.hpp"
#include "imgui.h"
#include "platform/src/text.hpp"

namespace qov::tools::view {
namespace {
namespace fs = std::filesystem;
using tools::SearchHit;

// Draws the global search tab from tools::ProjectFiles and returns a ToolsAction when a hit is
// clicked, to open its file at that line. draw_search_tab opens a child region, and draw_body puts
// the title and the query row above one of three things: the results, a short status line or the
// empty state. Edits and switch clicks go to tools::search_edited and tools::flip_search_switch
// with the current time; the hits are read as they stand in SearchState. draw_results gives the
// lines fixed heights, so it can submit only those in view. The compiled highlighter is kept in
// the frame's memory from one frame to the next.
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_highlight);
const widgets::Themed kDim = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kOn = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kBadgeFill = widgets::theme_pair(widgets::Token::fill_header_blue);
const widgets::Themed kHitText = widgets::theme_pair(widgets::Token::text_shell_output);
const widgets::Themed kHighlight = widgets::theme_pair(widgets::Token::find_highlight);
const widgets::Themed kEmptyTitle = widgets::theme_pair(widgets::Token::text_output);

// With fixed heights draw_results can place every line by adding, without measuring text. An open
// group with three hits takes 26 + 3 * 22 + 4 = 96 px, a collapsed one just 26.
constexpr float kGroupHeight = 26, kHitHeight = 22, kGroupGap = 4, kHitIndent = 28;

// Paints without making an item, so the space must already be claimed by a button or a Dummy. The
// family and size must match those used to measure the text, or it lands off its place.
void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
             ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

// The highlighter of the query on screen, compiled once per query.
struct HighlightCache {
    std::string query;
    bool match_case = false, regex = false;
    std::optional<block_filter::CompiledFilter> filter;
};

// Keyed by last_search and not by the text in the box, so the marks still fit the hits on screen
// while the user types something new. The reference points into the cache and its filter is
// replaced by the next recompile, so fetch it anew each frame.
const block_filter::CompiledFilter& highlighter(ui::Frame& f, const tools::SearchState& search) {
    HighlightCache& cache = f.memory<HighlightCache>(f.id("gs_highlighter"));
    // All inputs of the filter that can vary are compared here and stored below; a new option of
    // the filter would have to join both places, or old marks would stay after it changes.
    if (!cache.filter || cache.query != search.last_search || cache.match_case != search.match_case ||
        cache.regex != search.regex) {
        cache.query = search.last_search;
        cache.match_case = search.match_case;
        cache.regex = search.regex;
        cache.filter.emplace(block_filter::BlockFilter{search.last_search, search.regex, search.match_case, false});
    }
    return *cache.filter;
}

// Reports the click and changes no state; `on` merely picks the ink. The ID uses the index, so it
// does not depend on the label.
bool switch_button(ui::Frame& f, int index, const char* label, bool on) {
    const bool clicked = ImGui::InvisibleButton(("gs_toggle" + std::to_string(index)).c_str(), ImVec2(24, 28));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(ImVec2(min.x + 2, min.y + 2), ImVec2(max.x - 2, max.y - 2), kHoverFill(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 11.5f, label);
    text_at(f, draw, ImVec2((min.x + max.x - extent.x) / 2, (min.y + max.y - extent.y) / 2), 11.5f,
            on ? kOn() : kDim(), label);
    return clicked;
}

void draw_search_row(ui::Frame& f, tools::SearchState& search, float width, bool& focus_search,
                     platform::SteadyTime now) {
    // Kept because the box moves the cursor, while the switches are placed from the row's start.
    // At a width of 300 the box spans 10 to 234 and the two 24 px switches 234 to 282, which
    // leaves 18 px at the right.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(row.x + 10, row.y));
    const widgets::SearchBoxResult box =
        widgets::draw_tools_search_box(f, width - 76, "tools_global_search", search.query, "Search in files", focus_search);
    // Answered once: left set, the box would be asked to take the focus in every frame.
    focus_search = false;
    if (box.changed) tools::search_edited(search, now);
    ImGui::SetCursorScreenPos(ImVec2(row.x + width - 66, row.y));
    if (switch_button(f, 0, "Aa", search.match_case)) tools::flip_search_switch(search, search.match_case, now);
    // No spacing between the switches; the offset of 66 above counts on their being 48 px wide
    // together.
    ImGui::SameLine(0, 0);
    if (switch_button(f, 1, ".*", search.regex)) tools::flip_search_switch(search, search.regex, now);
}

// Holds indices into SearchState::hits instead of copies, so it is valid only until that list
// changes. It is rebuilt whenever it is needed and not stored.
struct Group {
    std::string path;
    std::vector<std::size_t> hits;
};

// Joins neighbouring hits with the same path, so it relies on a file's hits standing together in
// the list. Paths a, a, b give two groups, while a, b, a would give three. The order of the hits
// is kept.
std::vector<Group> group_hits(const std::vector<SearchHit>& hits) {
    std::vector<Group> groups;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (groups.empty() || groups.back().path != hits[i].path) groups.push_back({hits[i].path, {}});
        groups.back().hits.push_back(i);
    }
    return groups;
}

// One laid-out line of the results: a group's header, a hit, or the gap
// after an open group.
struct ResultLine {
    enum class Kind : std::uint8_t { Header, Hit, Gap };
    Kind kind;
    // `hit` is an index into the whole hit list, not into the group, and means nothing for a
    // header, which leaves it 0.
    std::size_t group = 0, hit = 0;
    // Measured from the start of the results, so it does not depend on scrolling.
    float top = 0;
};

// A click only names the group in `toggle`. The collapsed set is left alone here, because the
// caller has already laid out its lines from it.
void draw_group_header(ui::Frame& f, const Group& group, bool collapsed, float width, std::optional<std::string>& toggle) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The path in the ID keeps a header's identity when groups before it come or go.
    if (ImGui::InvisibleButton(("gs_group" + group.path).c_str(), ImVec2(width, kGroupHeight))) toggle = group.path;
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(min, max, kHoverFill());
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    const float cy = (min.y + max.y) / 2;
    const fs::path path(group.path);
    // A path without a last component, such as one ending in a separator, is shown whole so the
    // header is not left without a name.
    const std::string name = path.has_filename() ? path.filename().string() : group.path;
    const std::string parent = path.parent_path().string();
    // Measured from the open sign for both states, so the place does not depend on which one is
    // painted.
    const ImVec2 chevron = f.text_extent(ui::FontFamily::Proportional, 11, "\u2304");
    text_at(f, draw, ImVec2(min.x + 14 - chevron.x / 2, cy - chevron.y / 2), 11, kDim(), collapsed ? "\u203a" : "\u2304");
    const ImVec2 name_size = f.text_extent(ui::FontFamily::Proportional, 12.5f, name);
    text_at(f, draw, ImVec2(min.x + 26, cy - name_size.y / 2), 12.5f, kStrong(), name);
    if (!parent.empty()) text_at(f, draw, ImVec2(min.x + 32 + name_size.x, cy - 10.5f * 0.6f), 10.5f, kDim(), parent);
    const std::string count = std::to_string(group.hits.size());
    // Allows 6 px a digit plus 14 of padding: a count of 128 gives a badge 32 px wide. The number
    // is then centred by its measured size.
    const float badge = static_cast<float>(count.size()) * 6 + 14;
    const ImVec2 badge_max(max.x - 10, cy + 8);
    draw.AddRectFilled(ImVec2(badge_max.x - badge, cy - 8), badge_max, kBadgeFill(), 8);
    const ImVec2 count_size = f.text_extent(ui::FontFamily::Proportional, 10, count);
    text_at(f, draw, ImVec2(badge_max.x - badge / 2 - count_size.x / 2, cy - count_size.y / 2), 10, kDim(), count);
}

// Paints from back to front: hover fill, highlights, then the text, so the marks lie behind the
// letters.
void draw_hit(ui::Frame& f, const SearchHit& hit, std::size_t index, float width, float char_width,
              const block_filter::CompiledFilter& filter, bool& clicked) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    clicked = ImGui::InvisibleButton(("gs_hit" + std::to_string(index)).c_str(), ImVec2(width, kHitHeight));
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(min, max, kHoverFill());
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    const float left = min.x + kHitIndent;
    for (const block_filter::ByteRange& range : filter.highlight_ranges(hit.text)) {
        const std::string_view text = hit.text;
        // Ranges are byte offsets, so the characters before them are counted to get columns; a
        // multi-byte letter would otherwise push the mark too far right. One width for every
        // column relies on the monospace font. With 7 px a character, a match after four
        // characters starts 28 px from the text's left.
        const float x0 = left + static_cast<float>(platform::char_count(text.substr(0, range.start))) * char_width;
        const float x1 =
            std::min(left + static_cast<float>(platform::char_count(text.substr(0, range.end))) * char_width, max.x - 4);
        // The right end was capped 4 px before the row's edge, so a match lying wholly beyond it
        // has x1 at or below x0 and is left out, as is an empty range.
        if (x1 > x0) draw.AddRectFilled(ImVec2(x0, min.y + 3), ImVec2(x1, max.y - 3), kHighlight(), 2);
    }
    text_at(f, draw, ImVec2(left, (min.y + max.y) / 2 - 11 * 0.62f), 11, kHitText(), hit.text, ui::FontFamily::Monospace);
}

std::optional<tools::ToolsAction> draw_results(ui::Frame& f, tools::ProjectFiles& files, ImVec2 size) {
    tools::SearchState& search = files.search;
    const std::vector<Group> groups = group_hits(search.hits);
    std::vector<ResultLine> lines;
    // Running height of the lines so far. For an open group with two hits the tops are 0, 26 and
    // 48, and the next header stands at 26 + 44 + 4 = 74.
    float top = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        lines.push_back({ResultLine::Kind::Header, g, 0, top});
        top += kGroupHeight;
        // A collapsed group adds neither hits nor the gap, so the next header follows directly.
        if (search.collapsed.contains(groups[g].path)) continue;
        for (std::size_t hit : groups[g].hits) {
            lines.push_back({ResultLine::Kind::Hit, g, hit, top});
            top += kHitHeight;
        }
        top += kGroupGap;
    }
    std::optional<tools::ToolsAction> result;
    std::optional<std::string> toggle;
    if (ImGui::BeginChild("gs_results", size, false)) {
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        // Measured once for all hits, with the family and size that draw_hit paints in.
        const float char_width = f.text_extent(ui::FontFamily::Monospace, 11, "M").x;
        const block_filter::CompiledFilter& filter = highlighter(f, search);
        const float origin = ImGui::GetCursorPosY();
        const float view_top = ImGui::GetScrollY(), view_bottom = view_top + size.y;
        for (const ResultLine& line : lines) {
            const float height = line.kind == ResultLine::Kind::Header ? kGroupHeight : kHitHeight;
            // Submits a line if it touches the view, even in part. With the view starting at 100,
            // a hit with its top at 70 ends at 92 and is skipped, while one at 80 ends at 102 and
            // is drawn.
            if (line.top + height < view_top || line.top > view_bottom) continue;
            ImGui::SetCursorPosY(origin + line.top);
            if (line.kind == ResultLine::Kind::Header) {
                draw_group_header(f, groups[line.group], search.collapsed.contains(groups[line.group].path), width, toggle);
            } else {
                bool clicked = false;
                draw_hit(f, search.hits[line.hit], line.hit, width, char_width, filter, clicked);
                if (clicked) {
                    const SearchHit& hit = search.hits[line.hit];
                    result = tools::ToolsAction{tools::ToolsAction::Kind::OpenFile,
                                                (files.explorer.root / hit.path).string(), {}, hit.line};
                }
            }
        }
        // Moves to the end of all lines, drawn or skipped, and claims space there. Without it the
        // scroll range would end at the last line submitted, and the rest could not be reached.
        ImGui::SetCursorPosY(origin + top);
        ImGui::Dummy(ImVec2(width, 8));
    }
    ImGui::EndChild();
    // erase returns how many entries it removed: 1 means the group was collapsed and is now open,
    // 0 means it was open and has to be inserted. Done after the loop, so the set the lines were
    // laid out from holds for the whole frame.
    if (toggle && !search.collapsed.erase(*toggle)) search.collapsed.insert(*toggle);
    return result;
}

void draw_centred_state(ui::Frame& f, const ui::Rect& body) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Anchor for the drawing and the texts, 42% down the body: 210 px below the top of one 500 px
    // high. It is all painted into the draw list, so nothing here takes part in the layout.
    const ImVec2 point((body.min.x + body.max.x) / 2, body.min.y + body.height() * 0.42f);
    draw.AddCircle(ImVec2(point.x - 3, point.y - 26), 11, kDim(), 0, 2);
    // The handle starts 8 px right of and 8 below the ring's centre, about 11.3 px away, and so
    // just meets the ring of radius 11.
    draw.AddLine(ImVec2(point.x + 5, point.y - 18), ImVec2(point.x + 13, point.y - 10), kDim(), 2);
    const char* title = "Global search";
    const ImVec2 title_size = f.text_extent(ui::FontFamily::Proportional, 14, title);
    text_at(f, draw, ImVec2(point.x - title_size.x / 2, point.y + 14 - title_size.y / 2), 14, kEmptyTitle(), title);
    for (int i = 0; i < 2; ++i) {
        const char* line = i == 0 ? "Search in files across your current" : "directories.";
        const ImVec2 line_size = f.text_extent(ui::FontFamily::Proportional, 12, line);
        text_at(f, draw, ImVec2(point.x - line_size.x / 2, point.y + 36 + static_cast<float>(i) * 16 - line_size.y / 2),
                12, kDim(), line);
    }
}

std::optional<tools::ToolsAction> draw_body(ui::Frame& f, tools::ProjectFiles& files,
                                            const ui::Rect& body, bool& focus_search, platform::SteadyTime now) {
    tools::SearchState& search = files.search;
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y + 6));
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13.5f));
    ImGui::TextColored(ImColor(kStrong()), "Search");
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, ImGui::GetCursorScreenPos().y));
    draw_search_row(f, search, body.width(), focus_search, now);
    ImGui::Dummy(ImVec2(0, 8));
    std::optional<tools::ToolsAction> result;
    // Hits are tested before `searching`, so while a new search runs, those still in the list stay
    // on screen instead of giving way to the progress line.
    if (!search.hits.empty()) {
        const std::size_t files_count = group_hits(search.hits).size();
        ImGui::SetCursorScreenPos(ImVec2(body.min.x + 12, ImGui::GetCursorScreenPos().y));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
        // The text is passed through "%s" because TextColored expects a format. A list that has
        // reached kMaxSearchLines gets a plus, since the count may then have been cut off by the
        // limit.
        ImGui::TextColored(ImColor(kDim()), "%s", (std::to_string(search.hits.size()) +
                                                   (search.hits.size() >= tools::kMaxSearchLines ? "+" : "") +
                                                   " results in " + std::to_string(files_count) + " files")
                                                      .c_str());
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::SetCursorScreenPos(ImVec2(body.min.x, ImGui::GetCursorScreenPos().y));
        const ImVec2 size(std::max(1.0f, body.width()), std::max(1.0f, body.max.y - ImGui::GetCursorScreenPos().y));
        result = draw_results(f, files, size);
    } else if (search.searching || !search.last_search.empty()) {
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::SetCursorScreenPos(ImVec2(body.min.x + 14, ImGui::GetCursorScreenPos().y));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        // Reached without hits: either a search is still running, or last_search holds a query
        // that found nothing.
        ImGui::TextColored(ImColor(kDim()), "%s", search.searching ? "Searching\u2026" : "No matches");
        ImGui::PopFont();
    } else {
        draw_centred_state(f, body);
    }
    return result;
}

} // namespace

std::optional<tools::ToolsAction> draw_search_tab(ui::Frame& f, tools::ProjectFiles& files,
                                                  const ui::Rect& body,
                                                  bool& focus_search, platform::SteadyTime now) {
    // Stays empty if the child region is not visible, as draw_body is then skipped.
    std::optional<tools::ToolsAction> result;
    ImGui::SetCursorScreenPos(body.min);
    // A region of its own, so lines start at the panel's left edge.
    if (ImGui::BeginChild("search_tab", ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoScrollbar))
        result = draw_body(f, files, ui::Rect{ImGui::GetCursorScreenPos(), body.max}, focus_search, now);
    // Has to follow BeginChild even when that returned false, so it is not part of the condition.
    ImGui::EndChild();
    return result;
}

} // namespace qov::tools::view
