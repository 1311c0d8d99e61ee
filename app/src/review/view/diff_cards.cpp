// app/src/review/view/diff_cards.cpp
#include "app/src/review/view/diff_cards.hpp"

#include <algorithm>
#include <cfloat>

#include "app/src/code_view/code_text.hpp"
#include "app/src/review/view/review_paint.hpp"
#include "app/src/review/view/review_view.hpp"
#include "app/src/widgets/widgets.hpp"
#include "platform/src/text.hpp"

namespace qov::review::view::review_paint {

using review::DiffFile;
using review::DiffLine;
using review::DiffLineKind;
using review::ReviewPage;

// A path without a slash is its own name. paint_path relies on the result being the exact tail of
// the path when it works out the folder by length.
std::string file_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One width is enough for a monospace font; draw_card_line divides by it to turn the pointer's
// position into a column.
float code_char_width(ui::Frame& f) {
    return f.font(ui::FontFamily::Monospace, kCodeSize)->CalcTextSizeA(kCodeSize, FLT_MAX, 0, "M").x;
}

// Accepts Ctrl or the Super key, and is true only in the frame in which the left button goes down.
bool definition_click() {
    const ImGuiIO& io = ImGui::GetIO();
    return (io.KeyCtrl || io.KeySuper) && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

namespace {

bool line_has_comment(const ReviewPage& page, const std::string& path, const DiffLine& line) {
    const bool old_side = line.kind == DiffLineKind::Removed;
    return std::any_of(page.comments.begin(), page.comments.end(), [&](const review::ReviewComment& c) {
        return c.path == path && c.line == line.line && c.old_side == old_side;
    });
}

// A path of the list: its folder dim, its name bold; a folder too long for
// the row gives way from its start, so the name stays whole.
void paint_path(ui::Frame& f, ImDrawList& d, ImVec2 at, float right, const std::string& path) {
    std::string name = file_name(path);
    // The folder keeps its trailing slash, so folder and name painted side by side give the full
    // path again.
    std::string_view folder = std::string_view(path).substr(0, path.size() - name.size());
    float name_w = text_size(f, ui::FontFamily::Bold, 11, name).x;
    if (at.x + name_w > right) {
        // Not even the name fits: it ends with "…" rather than at the edge.
        ImGui::PushFont(f.font(ui::FontFamily::Bold, 11));
        // The bold font is made current around the call, so the name is fitted in the face it is
        // painted in. The room is held at zero when `right` lies left of the start.
        name = widgets::fit_to_width(name, std::max(0.0f, right - at.x));
        ImGui::PopFont();
        name_w = text_size(f, ui::FontFamily::Bold, 11, name).x;
        folder = {};
    }
    std::string shown(folder);
    // Drops one whole UTF-8 character at a time from the front and measures again with the "…"
    // included: "app/src/" becomes "…pp/src/", then "…p/src/". It ends at the latest with an empty
    // folder and "…" alone.
    while (!folder.empty() && at.x + text_size(f, ui::FontFamily::Proportional, 11, shown).x + name_w > right) {
        folder.remove_prefix(platform::next_utf8_char(folder, 0));
        shown = "\xE2\x80\xA6" + std::string(folder);
    }
    // Taking the larger of the two edges keeps the clip rectangle from turning inside out when
    // there is no room at all.
    d.PushClipRect(ImVec2(at.x, at.y - 2), ImVec2(std::max(at.x, right), at.y + 16), true);
    paint_text(f, d, at, 11, kMuted(), shown);
    const float folder_w = shown.empty() ? 0 : text_size(f, ui::FontFamily::Proportional, 11, shown).x;
    paint_text(f, d, ImVec2(at.x + folder_w, at.y), 11, kPrimary(), name, ui::FontFamily::Bold);
    d.PopClipRect();
}

// The line's start that leaves room for "…" within `room`; the whole line when it fits.
std::string_view code_that_fits(ImFont* font, std::string_view text, float room) {
    const auto width = [&](std::size_t from, std::size_t to) {
        return font->CalcTextSizeA(kCodeSize, FLT_MAX, 0, text.data() + from, text.data() + to).x;
    };
    if (width(0, text.size()) <= room) return text;
    // The "…" is set aside first: with 7 px characters and 70 px of room the limit is 63, so a
    // line of 12 characters keeps 9.
    const float limit = room - font->CalcTextSizeA(kCodeSize, FLT_MAX, 0, "\xE2\x80\xA6").x;
    std::size_t end = 0;
    for (float used = 0; end < text.size();) {
        const std::size_t next = platform::next_utf8_char(text, end);
        used += width(end, next);
        // The check comes before `end` moves, so the character that goes over the limit is left
        // out and the cut falls between whole characters.
        if (used > limit) break;
        end = next;
    }
    return text.substr(0, end);
}

// Paints one row and records what the pointer asks for in `out`; the page itself is not changed
// here. From the left a row has a 50 px gutter, code from 60 px on, and 26 px at the right edge
// kept for the comment marker.
void draw_card_line(ui::Frame& f, ReviewPage& page, const DiffFile& file, const DiffLine& line, float x0, float x1,
                    float top, CardRequests& out) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float bottom = top + kLineHeight, mid = top + kLineHeight / 2;
    if (line.kind == DiffLineKind::Added) {
        // The fill stays 1 px inside the card so that its border remains visible, and the gutter
        // is then painted over the row's first part.
        d.AddRectFilled(ImVec2(x0 + 1, top), ImVec2(x1 - 1, bottom), kAddedRow());
        d.AddRectFilled(ImVec2(x0 + 1, top), ImVec2(x0 + 50, bottom), kAddedGutter());
    } else if (line.kind == DiffLineKind::Removed) {
        d.AddRectFilled(ImVec2(x0 + 1, top), ImVec2(x1 - 1, bottom), kRemovedRow());
        d.AddRectFilled(ImVec2(x0 + 1, top), ImVec2(x0 + 50, bottom), kRemovedGutter());
    } else {
        d.AddRectFilled(ImVec2(x0 + 1, top), ImVec2(x0 + 50, bottom), kContextGutter());
    }
    const std::string number = std::to_string(line.line);
    const ImVec2 number_size = text_size(f, ui::FontFamily::Proportional, 10.5f, number);
    const ImU32 number_ink = line.kind == DiffLineKind::Added     ? kAddedNumber()
                             : line.kind == DiffLineKind::Removed ? kRemovedNumber()
                                                                  : kMuted();
    // Subtracting the text's width lines the numbers up on their right edge, 8 px before the
    // gutter ends.
    paint_text(f, d, ImVec2(x0 + 42 - number_size.x, mid - number_size.y / 2), 10.5f, number_ink, number);
    // A line longer than the card ends with "…" at the card's edge.
    ImFont* code_font = f.font(ui::FontFamily::Monospace, kCodeSize);
    const ImVec2 code_at(x0 + 60, mid - kCodeSize / 2 - 1);
    const std::string_view shown = code_that_fits(code_font, line.text, x1 - 26 - code_at.x);
    d.PushClipRect(ImVec2(x0 + 60, top), ImVec2(x1 - 26, bottom), true);
    // `shown` is cut only at its end, so it still begins where the line does and the runs made for
    // the whole line go on matching it.
    code_view::paint_code_line(d, code_font, kCodeSize, code_at, shown, line.runs, kPrimary(), code_scheme());
    if (shown.size() < line.text.size()) {
        const float x = code_at.x + code_font->CalcTextSizeA(kCodeSize, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
        d.AddText(code_font, kCodeSize, ImVec2(x, code_at.y), kMuted(), "\xE2\x80\xA6");
    }
    d.PopClipRect();

    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // The lower and right edges are excluded, so a pointer exactly between two rows belongs to one
    // of them. The window check keeps rows from reacting while a popup covers them.
    const bool over_line = ImGui::IsWindowHovered() && pointer.x >= x0 && pointer.x < x1 && pointer.y >= top && pointer.y < bottom;
    const ImVec2 marker(x1 - 13, mid);
    const float code_x = x0 + 60;
    if (page.lsp_enabled && over_line && pointer.x >= code_x && pointer.x < x1 - 26) {
        // The division is cut down to a whole column: 38 px into the code at 7 px per character is
        // column 5. The check above that the pointer is not left of the code keeps the value from
        // being negative.
        const auto column = static_cast<std::size_t>((pointer.x - code_x) / code_char_width(f));
        if (std::optional<std::string> word = review::identifier_at_cursor(line.text, column))
            out.hover = review::HoverRequest{*word, file.path, pointer.x, top, line.line > 0 ? line.line - 1u : 0u, column,
                                             line.text, definition_click(), line.kind != DiffLineKind::Removed};
    }
    // A line that already has a comment shows its marker all the time and takes no click here;
    // other lines show one only under the pointer.
    if (line_has_comment(page, file.path, line)) {
        paint_centred(f, d, marker, 11, kAccent(), "\xF0\x9F\x92\xAC");
    } else if (over_line) {
        paint_centred(f, d, marker, 11, kMuted(), "\xF0\x9F\x92\xAC");
        const bool on_marker = std::abs(pointer.x - marker.x) <= 8 && std::abs(pointer.y - marker.y) <= 8;
        if (on_marker) f.set_cursor(ui::CursorIcon::PointingHand);
        // The target is placed at the row's bottom edge and carries the side as well as the
        // number, since line_has_comment later compares both.
        if (on_marker && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            out.comment = review::CommentTarget{file.path, line.text, x0 + 1, bottom, line.line, line.kind == DiffLineKind::Removed};
    }
}

void draw_file_card(ui::Frame& f, ReviewPage& page, const DiffFile& file, std::size_t index, float x0, float x1,
                    CardRequests& out) {
    const bool collapsed = page.collapsed.contains(file.path);
    // This height has to agree with the rows and hunk gaps laid out below, because it sizes the
    // background and the space the card reserves.
    const float height = review_card_height(file, collapsed);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float y0 = at.y, y1 = y0 + height;
    // Has to run while the cursor is still at the card's top: ratio 0 brings the current cursor
    // position to the top of the window.
    if (page.scroll_target == file.path) ImGui::SetScrollHereY(0);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1), kCardFill(), 8);
    d.AddRect(ImVec2(x0, y0), ImVec2(x1, y1), kBorder(), 8, 0, 1);
    d.AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y0 + kBandHeight), kCardBand(), 8,
                    collapsed ? ImDrawFlags_RoundCornersAll : ImDrawFlags_RoundCornersTop);
    if (!collapsed) d.AddLine(ImVec2(x0, y0 + kBandHeight), ImVec2(x1, y0 + kBandHeight), kBandRule());

    // Discarding is offered only without a base, when the page shows uncommitted changes rather
    // than a comparison with a branch.
    const bool can_discard = !page.base;
    const ui::Rect discard_rect = rect_at(x1 - 46, y0 + 16, 18, 18);
    Hit discard;
    if (can_discard) {
        discard = hit_area(f, "rev_discard", discard_rect, static_cast<int>(index));
        widgets::show_item_feature_info(f, "review.discard_file");
    }
    // The clickable band stops at the left edge of the leftmost button, so a click on a button
    // does not also fold the card. The open button is centred 20 px from the edge and 18 wide,
    // hence 29.
    const float band_right = can_discard ? discard_rect.min.x : x1 - 29;
    const ui::Rect open_rect = rect_at(x1 - 20, y0 + 16, 18, 18);
    // The index sets this card's button apart from the same button on other cards.
    const Hit open = hit_area(f, "rev_open", open_rect, static_cast<int>(index));
    widgets::show_item_feature_info(f, "review.open_file");
    paint_centred(f, d, ImVec2(x1 - 20, y0 + 16), 12, open.hovered ? kPrimary() : kMuted(), "\xE2\x9C\x8E");
    if (open.clicked) out.open = file.path;
    const Hit band = hit_area(f, "rev_card_hdr", ui::Rect{ImVec2(x0, y0), ImVec2(band_right, y0 + kBandHeight)},
                              static_cast<int>(index));
    if (band.clicked) out.toggle = file.path;
    paint_centred(f, d, ImVec2(x0 + 14, y0 + 16), 12, kMuted(), collapsed ? "\xE2\x80\xBA" : "\xE2\x8C\x84");
    // The path gives way from its start, so the file's name stays in view.
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
    // 80 px are kept free before the buttons for the added and removed counts, and a very narrow
    // card gives a width of zero instead of a negative one.
    const std::string shown_path = widgets::fit_path_to_width(file.path, std::max(0.0f, band_right - 80 - (x0 + 28)));
    ImGui::PopFont();
    paint_text(f, d, ImVec2(x0 + 28, y0 + 9), 12, kPrimary(), shown_path);
    if (can_discard) {
        paint_centred(f, d, ImVec2(x1 - 46, y0 + 16), 13, discard.hovered ? kDanger() : kMuted(), "\xE2\x86\xA9");
        // This request carries the position in the file list, not the path, so the list must stay
        // unchanged until carry_out has run.
        if (discard.clicked) out.discard = index;
    }
    const std::string minus = "-" + std::to_string(file.deletions), plus = "+" + std::to_string(file.additions);
    // Leaves 9 px before the leftmost button, whose left edge is at 55 px with the discard button
    // and at 29 without it.
    const float minus_right = can_discard ? x1 - 64 : x1 - 38;
    const float minus_w = text_size(f, ui::FontFamily::Proportional, 11.5f, minus).x;
    const float plus_w = text_size(f, ui::FontFamily::Proportional, 11.5f, plus).x;
    paint_text(f, d, ImVec2(minus_right - minus_w, y0 + 9), 11.5f, kDanger(), minus);
    paint_text(f, d, ImVec2(minus_right - minus_w - 6 - plus_w, y0 + 9), 11.5f, kSuccess(), plus);

    if (!collapsed) {
        const float clip_top = ImGui::GetWindowPos().y, clip_bottom = clip_top + ImGui::GetWindowHeight();
        float y = y0 + kBandHeight + 3;
        for (std::size_t h = 0; h < file.hunks.size(); ++h) {
            if (h > 0) {
                if (y + kHunkGap >= clip_top && y <= clip_bottom)
                    paint_centred(f, d, ImVec2(x0 + 42, y + 7), 10, kMuted(), "\xE2\x8B\xAF");
                y += kHunkGap;
            }
            for (const DiffLine& line : file.hunks[h].lines) {
                // Rows outside the window are not painted, which keeps long diffs cheap, but y
                // still moves on for each so that visible rows keep their place.
                if (y + kLineHeight >= clip_top && y <= clip_bottom) draw_card_line(f, page, file, line, x0, x1, y, out);
                y += kLineHeight;
            }
        }
        d.AddLine(ImVec2(x0 + 50, y0 + kBandHeight), ImVec2(x0 + 50, y1 - 1), kCardBand());
        if (file.truncated) paint_text(f, d, ImVec2(x0 + 60, y + 9), 11, kMuted(), "\xE2\x80\xA6 diff truncated");
    }
    // The hit areas may have moved the cursor. Going back and reserving the full height in one
    // piece makes the scroll range right even for rows that were skipped.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(x1 - x0, height));
}

} // namespace

// Draws the optional file list and then one card per file. Clicks are only collected in `out`, so
// the file list and the folded state stay fixed while the loops run; carry_out applies them.
void draw_changed_files(ui::Frame& f, ReviewPage& page, CardRequests& out) {
    const float left = ImGui::GetCursorScreenPos().x, width = ImGui::GetContentRegionAvail().x;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImGui::Dummy(ImVec2(width, 10));
    // With a single file the list would only repeat the card's own header, so it starts at two.
    if (page.files.size() >= 2) {
        const float y = ImGui::GetCursorScreenPos().y;
        const ui::Rect header{ImVec2(left + 12, y), ImVec2(left + width - 12, y + 22)};
        if (hit_area(f, "rev_list_hdr", header).clicked) out.list_toggle = true;
        paint_text(f, d, ImVec2(header.min.x + 2, y + 5), 11, kMuted(), page.list_expanded ? "\xE2\x8C\x84" : "\xE2\x80\xBA");
        paint_text(f, d, ImVec2(header.min.x + 16, y + 5), 10.5f, kMuted(),
                   "CHANGED FILES (" + std::to_string(page.files.size()) + ")");
        ImGui::SetCursorScreenPos(ImVec2(left, y + 22));
        if (page.list_expanded)
            for (std::size_t i = 0; i < page.files.size(); ++i) {
                const DiffFile& file = page.files[i];
                const float ry = ImGui::GetCursorScreenPos().y;
                const ui::Rect row{ImVec2(left + 22, ry), ImVec2(left + width - 12, ry + 19)};
                const Hit hit = hit_area(f, "rev_list_row", row, static_cast<int>(i));
                if (hit.hovered) d.AddRectFilled(row.min, row.max, kCardBand(), 4);
                // Takes effect through carry_out, so the card scrolls into view when it is next
                // drawn.
                if (hit.clicked) out.jump = file.path;
                const std::string counts = "+" + std::to_string(file.additions) + " -" + std::to_string(file.deletions);
                const float w = text_size(f, ui::FontFamily::Proportional, 10, counts).x;
                // The path ends 10 px before the counts, which are set 6 px in from the row's
                // right edge: with counts 40 px wide and a row ending at 500, it may run to 444.
                paint_path(f, d, ImVec2(row.min.x + 6, ry + 3), row.max.x - 6 - w - 10, file.path);
                paint_text(f, d, ImVec2(row.max.x - 6 - w, ry + 4), 10, kMuted(), counts);
                ImGui::SetCursorScreenPos(ImVec2(left, ry + 19));
            }
        ImGui::Dummy(ImVec2(width, 8));
    }
    for (std::size_t i = 0; i < page.files.size(); ++i) {
        // Sets the left edge again for each card, because the spacing item before it returns the
        // cursor to the window's own margin.
        ImGui::SetCursorScreenPos(ImVec2(left + 12, ImGui::GetCursorScreenPos().y));
        draw_file_card(f, page, page.files[i], i, left + 12, left + width - 12, out);
        ImGui::Dummy(ImVec2(width, 10));
    }
    ImGui::Dummy(ImVec2(width, 6));
}

// Applies the requests gathered while drawing. Several can be set in one frame and they are
// handled independently; a hover request is not dealt with here.
void carry_out(ReviewPage& page, CardRequests& out) {
    // erase returns 0 when the path was not folded, and only then is it inserted, so the one line
    // flips the state either way.
    if (out.toggle && !page.collapsed.erase(*out.toggle)) page.collapsed.insert(*out.toggle);
    if (out.discard) review::start_discard_file(page, *out.discard);
    if (out.list_toggle) page.list_expanded = !page.list_expanded;
    // The target was used by the cards just drawn. Clearing it before the jump below keeps a new
    // target for the next frame, while an old one does not hold the page in place and stop the
    // user from scrolling.
    page.scroll_target.reset();
    if (out.open) review::open_review_file(page, page.root / *out.open, 1);
    if (out.jump) {
        // A folded card is opened first, so the jump ends at the file's lines and not at a bare
        // header.
        page.collapsed.erase(*out.jump);
        page.scroll_target = out.jump;
    }
    if (out.comment) {
        // A new target starts with an empty text, so a draft begun for another line is not carried
        // over to this one.
        page.comment_text.clear();
        page.comment_target = out.comment;
    }
}

} // namespace qov::review::view::review_paint
