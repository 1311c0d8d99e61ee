// app/src/agent/ui/panel/landing.cpp
#include "app/src/agent/ui/panel/landing.hpp"

#include <algorithm>
#include <array>

#include "app/src/agent/convo/adoption.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::panel {
namespace {

using qov::ui::FontFamily;
using qov::ui::Frame;
using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::light_palette, ui_menu::theme_pair;

// Draws the start page shown in place of an empty transcript and turns clicks on it into requests.
// draw_landing_page gathers its data first, wraps the summary, asks landing_top where the block
// starts, then walks a y position down through heading, folder line, summary, move row, recent
// rows and hints. Clicks carry out nothing here: they set fields on the session or the returned
// outcome. The heights summed in landing_top and the steps taken by y describe the same block, so
// a change to one needs the same change in the other.
constexpr std::size_t kRecentRows = 4;
// With less room than this after the lead text, the folder line is cut as a whole instead of
// shortening just the folder.
constexpr float kMinFolderRoom = 60;
constexpr float kSummaryLine = 16;  // a wrapped summary's second line sits this far below
const Pair kMutedText = theme_pair(Token::text_landing);

// Holds its own copies of the entry's values, so the rows can be drawn after the listing loop has
// ended. The source is kept as a plain number because the open request carries it in that form.
struct RecentRow {
    std::filesystem::path path;
    std::uint8_t source = 0;
    std::string title;
    std::string when;
};

// FLT_MAX and a wrap width of 0 measure the text as one unbroken line. Passing both ends means the
// view needs no terminating zero.
ImVec2 extent(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

// Here y is the line's vertical centre, not its top, so texts of different sizes given the same y
// line up.
void text_left_centred(ImDrawList& d, ImFont* font, float size, float x, float y, ImU32 ink, std::string_view text) {
    d.AddText(font, size, ImVec2(x, y - extent(font, size, text).y / 2), ink, text.data(), text.data() + text.size());
}

// `text` cut with "…" to fit `width`.
std::string fit(ImFont* font, float size, std::string_view text, float width) {
    if (extent(font, size, text).x <= width) return std::string(text);
    std::string cut(text);
    while (!cut.empty()) {
        // Steps back by a whole UTF-8 character, so a multi-byte character is not split before the
        // ellipsis.
        cut.resize(platform::previous_utf8_char(cut, cut.size()));
        if (extent(font, size, cut + "…").x <= width) return cut + "…";
    }
    // A width too small for the ellipsis, including a negative one, gives an empty string, so
    // nothing spills past the edge.
    return width >= extent(font, size, "…").x ? "…" : "";
}

// `text` in at most two lines of `width`, broken at a blank; the second cut
// with "…" when the rest is still too long.
std::vector<std::string> two_lines(ImFont* font, float size, std::string_view text, float width) {
    // Every path returns at least one line; the caller relies on this when it reads the last one.
    if (extent(font, size, text).x <= width) return {std::string(text)};
    std::size_t brk = std::string_view::npos;
    // Tries the blanks from left to right and remembers the last one whose preceding text still
    // fits.
    for (std::size_t at = text.find(' '); at != std::string_view::npos && extent(font, size, text.substr(0, at)).x <= width;
         at = text.find(' ', at + 1))
        brk = at;
    // The first word alone is too wide, or there is no blank at all, so the text becomes a single
    // cut line.
    if (brk == std::string_view::npos) return {fit(font, size, text, width)};
    // The blank at the break is dropped. If "aa bb" fits but "aa bb cc" does not, the lines are
    // "aa bb" and "cc".
    return {std::string(text.substr(0, brk)), fit(font, size, text.substr(brk + 1), width)};
}

// Call this before drawing the row's text, so the hover fill lies beneath it. The button stays
// ImGui's last item, which lets a caller ask about hover right afterwards.
bool hover_row(Frame& f, const char* id, ImVec2 min, ImVec2 max) {
    ImGui::SetCursorScreenPos(min);
    // ImGui asserts on a zero-sized invisible button, so both sides are at least one pixel.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
    if (ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRectFilled(min, max, kHoverFill(light_palette()), 4);
        f.set_cursor(::qov::ui::CursorIcon::PointingHand);
    }
    return clicked;
}

// Views only, so the text must outlive the row; the page passes string literals. The label also
// serves as the row's ImGui ID and must differ between rows.
struct Hint {
    std::string_view key;
    std::string_view label;
    std::string_view hover;
};

// One hint row; true when clicked.
bool draw_hint(Frame& f, const Hint& hint, float x, float y) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImFont* cap_font = f.font(FontFamily::Proportional, 9.5f);
    ImFont* label_font = f.font(FontFamily::Proportional, 12);
    // The 9 extra pixels are the key cap's padding, 4.5 on either side of the text.
    const float cap_w = extent(cap_font, 9.5f, hint.key).x + 9;
    const float label_w = extent(label_font, 12, hint.label).x;
    const ImVec2 min(x, y - 7.5f), max(x + cap_w + 4 + label_w, y + 7.5f);
    ImGui::SetCursorScreenPos(min);
    // The rows share one button name, so the label is pushed to tell them apart.
    ImGui::PushID(hint.label.data(), hint.label.data() + hint.label.size());
    const bool clicked = ImGui::InvisibleButton("agent_landing_hint", ImVec2(max.x - min.x, max.y - min.y));
    ImGui::PopID();
    if (ImGui::IsItemHovered()) {
        f.set_cursor(::qov::ui::CursorIcon::PointingHand);
        // The shared hover popup, under the row rather than at the pointer.
        ImGui::SetNextWindowPos(ImVec2(min.x, max.y + 4));
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(hint.hover.data(), hint.hover.data() + hint.hover.size());
        ImGui::EndTooltip();
    }
    d.AddRect(min, ImVec2(x + cap_w, max.y), kCapBorder(light_palette()), 3);
    text_left_centred(d, cap_font, 9.5f, x + 4.5f, y, kText(light_palette()), hint.key);
    text_left_centred(d, label_font, 12, x + cap_w + 4, y, kWeakText(light_palette()), hint.label);
    return clicked;
}

} // namespace

// 178 covers the 58 px from the heading to the next block and the 120 px from the first hint's
// centre to the region's bottom. With bottom 800, two recent rows, one summary line and no move
// row: 800 - (48 + 22 + 10 + 178) - 24 = 518.
float landing_top(const Box& region, bool adopt, std::size_t recent_rows, std::size_t summary_lines) {
    const float rows = recent_rows > 0 ? static_cast<float>(recent_rows) * 24 + 22 + 10 + 178 : 178;
    const float summary = summary_lines > 0 ? 24.0f + static_cast<float>(summary_lines - 1) * kSummaryLine : 0.0f;
    const float y0 = region.bottom - (adopt ? 22.0f : 0.0f) - rows - summary;
    // In a short region the top wins, and the lower rows run past the bottom, where the page's
    // clip rectangle cuts them.
    return std::max(y0, region.top + 40);
}

LandingOutcome draw_landing_page(Frame& f, session::AgentSession& session, const Box& region) {
    LandingOutcome out;
    std::vector<RecentRow> recent;
    for (const convo::ConversationEntry& entry : convo::list_conversations()) {
        // Takes the first entries in the order the list gives them; no sorting happens here.
        if (recent.size() == kRecentRows) break;
        recent.push_back(RecentRow{entry.path, static_cast<std::uint8_t>(entry.source), entry.title,
                                   core::format_time_ago(entry.updated)});
    }
    const convo::ConversationCounts counts = convo::latest_conversation_counts(core::request_repaint);
    const bool signed_in = convo::current_account_id().has_value();
    const std::optional<std::string> summary = convo::conversation_counts_summary(counts, signed_in);
    const bool adopt = signed_in && counts.signed_out > 0;

    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float x0 = region.left + 34, avail = region.right - 34 - x0;
    ImFont* small = f.font(FontFamily::Proportional, 11.5f);
    // Wrapped before the position is computed, because a second line moves the whole block up.
    const std::vector<std::string> summary_lines = summary ? two_lines(small, 11.5f, *summary, avail) : std::vector<std::string>{};
    const float y0 = landing_top(region, adopt, recent.size(), summary_lines.size());
    ImGui::PushID("landing");
    d.PushClipRect(ImVec2(region.left, region.top), ImVec2(region.right, region.bottom), true);
    ImFont* big = f.font(FontFamily::Proportional, 21);
    text_left_centred(d, big, 21, x0, y0, kAccent(light_palette()), "⊛");
    text_left_centred(d, big, 21, x0 + 28, y0, kText(light_palette()),
                      fit(big, 21, "New Qov agent conversation", avail - 28));
    float y = y0 + 34;
    // Lines keep to the panel: the folder keeps its last names, the others end in "…".
    ImFont* where_font = f.font(FontFamily::Proportional, 12.5f);
    const std::string lead = "Send a prompt below to start a new conversation in ";
    // May be negative in a narrow panel; the comparison below then picks the branch that cuts the
    // whole line.
    const float folder_room = avail - extent(where_font, 12.5f, lead).x;
    const std::string where =
        folder_room >= kMinFolderRoom
            ? lead + transcript::elide_start(session.cwd, [&](std::string_view t) { return extent(where_font, 12.5f, t).x; }, folder_room)
            : fit(where_font, 12.5f, lead + session.cwd, avail);
    text_left_centred(d, where_font, 12.5f, x0, y, kWeakText(light_palette()), where);
    y += 24;
    if (summary) {
        const float first = y;
        for (const std::string& line : summary_lines) {
            text_left_centred(d, small, 11.5f, x0, y, kWeakText(light_palette()), line);
            y += kSummaryLine;
        }
        // Widens the last line's 16 px step to 24. Two lines advance 16 + 16 + 8 = 40, the same as
        // landing_top's 24 + 16.
        y += 24 - kSummaryLine;
        // Cut, it is read whole under the pointer.
        const bool cut = summary_lines.back().ends_with("…") && !summary->ends_with("…");
        // y is now 24 below the last line's centre, so y - 16 is 8 below it, matching the 8 above
        // the first line.
        if (cut && ImGui::IsMouseHoveringRect(ImVec2(x0, first - 8), ImVec2(x0 + avail, y - 16)) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows))
            ImGui::SetTooltip("%s", summary->c_str());
    }
    if (adopt) {
        // The hover area starts 6 px left of the text and is at least 120 px wide, so it stays
        // clickable in a narrow panel.
        if (hover_row(f, "landing_adopt", ImVec2(x0 - 6, y - 10), ImVec2(x0 - 6 + std::max(avail + 6, 120.0f), y + 10)))
            session.adopt_requested = true;
        text_left_centred(d, small, 11.5f, x0, y, kAccent(light_palette()),
                          fit(small, 11.5f, "Move the signed-out conversations into this account →", avail));
        y += 22;
    }
    if (!recent.empty()) {
        text_left_centred(d, f.font(FontFamily::Proportional, 10), 10, x0, y, kWeakText(light_palette()),
                          "RECENT ACTIVITY");
        ImFont* when_font = f.font(FontFamily::Proportional, 10);
        ImFont* title_font = f.font(FontFamily::Proportional, 12);
        for (std::size_t i = 0; i < recent.size(); ++i) {
            // The row's centre. The first lies 22 px under the caption and the others follow at 24
            // px; with rows 22 px high this leaves 2 px between neighbours.
            const float row_y = y + 22 + static_cast<float>(i) * 24;
            const ImVec2 min(x0 - 8, row_y - 11), max(x0 - 8 + std::max(avail + 8, 120.0f), row_y + 11);
            // The rows share the name "landing_recent", so the index keeps their IDs apart.
            ImGui::PushID(static_cast<int>(i));
            const bool clicked = hover_row(f, "landing_recent", min, max);
            // Must come directly after hover_row, since it asks about the last item submitted.
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            const float when_w = extent(when_font, 10, recent[i].when).x;
            text_left_centred(d, when_font, 10, max.x - 8 - when_w, row_y, kWeakText(light_palette()), recent[i].when);
            // Leaves out the 8 px before the title, the time's width, its 8 px right margin and a
            // 12 px gap. A row 308 wide with a time 50 wide leaves 230: the title ends by 238 and
            // the time starts at 250.
            const float room = std::max(max.x - min.x - 8 - when_w - 20, 0.0f);
            text_left_centred(d, title_font, 12, x0, row_y,
                              hovered ? kText(light_palette()) : kMutedText(light_palette()),
                              fit(title_font, 12, recent[i].title, room));
            // Records which conversation to open; the row list was copied, so the request does not
            // depend on the listing.
            if (clicked) session.open_conversation_request = std::pair(recent[i].path, recent[i].source);
        }
        y += 22 + static_cast<float>(recent.size()) * 24 + 10;
    }
    const std::array<Hint, 2> hints{Hint{"/model", "switch model", "Choose the model for this conversation"},
                                    Hint{"esc", "go back to terminal", "Return to the terminal"}};
    // Clicks are collected while drawing and acted on after the clip rectangle and ID are popped.
    std::array<bool, 2> chosen{};
    for (std::size_t i = 0; i < hints.size(); ++i) chosen[i] = draw_hint(f, hints[i], x0, y + static_cast<float>(i) * 24);
    d.PopClipRect();
    ImGui::PopID();
    if (chosen[0]) out.open_model_menu = true;
    // The panel reads its keys and this flag before it draws this page, so the leave takes effect
    // in the next frame.
    if (chosen[1]) session.leave_requested = true;
    return out;
}

} // namespace qov::agent::ui::panel
