// app/src/review/view/review_view.cpp
#include "app/src/review/view/review_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/code_view/code_text.hpp"
#include "app/src/review/language_support.hpp"
#include "app/src/review/view/diff_cards.hpp"
#include "app/src/review/view/review_paint.hpp"
#include "imgui_internal.h"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::review::view {

namespace {

using review::DiffFile;
using review::DiffLine;
using review::DiffLineKind;
using review::ReviewPage;
using namespace review_paint;

// Draws the code review page anew in each frame and turns clicks and keys into calls on the review
// model held in ReviewPage. draw_code_review first collects finished background work, then paints
// the title row, and after it either the open file's editor or the summary row, cards, bottom bars
// and pop-up boxes. review_header_layout fixes the header's rectangles from the right edge
// leftwards. Boxes and cards note what was asked while they draw and act on it once their area is
// closed. State that must outlast a frame, such as armed buttons and typed text, lives in the
// page.
std::string base_label(const ReviewPage& page) { return page.base ? *page.base : review::kUncommittedChanges; }

// Fills the body when there are no files to show. Loading comes first, so a page that has not
// heard from git yet does not claim that there are no changes. The other two messages are set at
// fixed offsets from the centre, and draw_empty_refresh places its button below them.
void draw_body_message(ui::Frame& f, const ReviewPage& page, const ui::Rect& body) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 c((body.min.x + body.max.x) / 2, (body.min.y + body.max.y) / 2);
    if (page.loading) {
        paint_centred(f, d, c, 13, kMuted(), "Loading changes\xE2\x80\xA6");
        return;
    }
    // Swaps the alpha byte for 0x80, about half opaque, and keeps the theme's colour, so the large
    // sign stays in the background.
    const ImU32 faint = (kMuted() & 0x00FFFFFF) | (0x80u << IM_COL32_A_SHIFT);
    paint_centred(f, d, ImVec2(c.x, c.y - 52), 44, faint, "\xC2\xB1");
    if (page.is_repo) {
        paint_centred(f, d, ImVec2(c.x, c.y + 2), 16, kPrimary(), "No open changes");
        paint_centred(f, d, ImVec2(c.x, c.y + 26), 12.5f, kMuted(),
                      "As you or the Agent make changes, you'll be able to track them here.");
    } else {
        paint_centred(f, d, ImVec2(c.x, c.y + 2), 16, kPrimary(), "Not a git repository");
        paint_centred(f, d, ImVec2(c.x, c.y + 26), 12.5f, kMuted(),
                      shell::tilde_path(page.root.string()) + " isn't tracked by git. Editing works here; diffs need a repo.");
    }
}

// "↻ Refresh" under the empty state's text.
void draw_empty_refresh(ui::Frame& f, ReviewPage& page, const ui::Rect& body) {
    const ImVec2 c((body.min.x + body.max.x) / 2, (body.min.y + body.max.y) / 2);
    // 24 high around 58 below the centre, so it covers 46 to 70 and stays clear of the message
    // line at 26.
    const ui::Rect r = rect_at(c.x, c.y + 58, 150, 24);
    const Hit hit = hit_area(f, "rev_empty_refresh", r);
    paint_centred(f, *ImGui::GetWindowDrawList(), ImVec2(c.x, c.y + 58), 12.5f, hit.hovered ? kAccent() : kPrimary(),
                  "\xE2\x86\xBB Refresh");
    if (hit.clicked) review::spawn_review_load(page);
}

// Under the commented line at the code column, kept inside the page.
void draw_comment_box(ui::Frame& f, ReviewPage& page, float page_right) {
    // The caller must have checked that a target is set. It is copied, so the box keeps its anchor
    // whatever happens to the page's optional.
    const review::CommentTarget target = *page.comment_target;
    bool add = false, cancel = false;
    // 356 is the 340 of content plus 8 padding on both sides, and the last 8 is a margin. With the
    // page's right edge at 1000 the box starts at 636 at the latest, so an anchor at 700 gives 636
    // and not 760.
    const float x = std::min(target.anchor_x + 60, page_right - 356 - 8);
    if (f.begin_area(ui::area("rev_comment_box", ui::Layer::Foreground).at(ImVec2(x, target.anchor_y + 4)))) {
        widgets::card_behind(340, ImVec2(8, 8), 7, kBoxFill(), (kAccent() & 0x00FFFFFF) | (153u << IM_COL32_A_SHIFT), [&] {
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
            ImGui::PushStyleColor(ImGuiCol_Text, kMuted());
            ImGui::TextUnformatted((file_name(target.path) + ":" + std::to_string(target.line)).c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            // Typing always goes into the box, but a press on its buttons keeps them.
            if (!ImGui::IsAnyItemActive()) f.focus_next_field();
            ui::input_string_lines("##rev_comment", "Type text, Markdown, or / to insert content", page.comment_text,
                                   ImVec2(340, ImGui::GetTextLineHeight() * 4 + 8));
            // Right to left: "Add comment", then "Cancel" as plain text.
            const ImVec2 row = ImGui::GetCursorScreenPos();
            // Laid out from the right end of the 340 wide row: with row.x at 0, Add comment covers
            // 244 to 340 and Cancel 188 to 238, with a gap of 6 between them.
            const ui::Rect add_rect{ImVec2(row.x + 340 - kCommentAddWidth, row.y), ImVec2(row.x + 340, row.y + 22)};
            const ui::Rect cancel_rect{ImVec2(add_rect.min.x - 6 - 50, row.y), ImVec2(add_rect.min.x - 6, row.y + 22)};
            ImDrawList& d = *ImGui::GetWindowDrawList();
            const Hit add_hit = hit_area(f, "rev_comment_add", add_rect);
            d.AddRectFilled(add_rect.min, add_rect.max, (kAccent() & 0x00FFFFFF) | (64u << IM_COL32_A_SHIFT), 5);
            d.AddRect(add_rect.min, add_rect.max, (kAccent() & 0x00FFFFFF) | (128u << IM_COL32_A_SHIFT), 5, 0, 1);
            paint_centred(f, d, centre_of(add_rect), 11, kPrimary(), "Add comment");
            const Hit cancel_hit = hit_area(f, "rev_comment_cancel", cancel_rect);
            paint_centred(f, d, centre_of(cancel_rect), 11, cancel_hit.hovered ? kPrimary() : kMuted(), "Cancel");
            // The click areas moved the layout cursor, and painted shapes take no room in ImGui's
            // layout. The cursor is therefore set under the buttons, and the empty item makes the
            // card reach down to there at its full width.
            ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 22));
            ImGui::Dummy(ImVec2(340, 0));
            // Carried out of the lambda as plain flags, so the page changes after the area is
            // closed and not while its contents are being drawn.
            add = add_hit.clicked;
            cancel = cancel_hit.clicked;
        });
    }
    // Called whether or not begin_area returned true, as in the other boxes here; the pair must
    // stay balanced.
    f.end_area();
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) cancel = true;
    // When the comment is not accepted, control goes on and the box stays open with its text,
    // unless Cancel or Escape came in the same frame.
    if (add && review::add_review_comment(page)) return;
    if (cancel) page.comment_target.reset();
}

// The commit message box under the Commit button. Its 260 of content and 10 of padding on both
// sides make 280, so its right edge lines up with the button's. Enter in the field and the button
// both set submit, which is acted on after the area is closed.
void draw_commit_box(ui::Frame& f, ReviewPage& page, const ui::Rect& commit_button) {
    bool submit = false, cancel = false;
    if (f.begin_area(ui::area("rev_commit_box", ui::Layer::Foreground).at(ImVec2(commit_button.max.x - 280, commit_button.max.y + 6)))) {
        widgets::card_behind(260, ImVec2(10, 10), 7, kCommitBoxFill(), kBandRule(), [&] {
            // Takes the keyboard while the message is still empty and no item is active. Once
            // something is typed, the field no longer pulls the focus back, so the user can move
            // to the buttons.
            if (page.commit_message.empty() && !ImGui::IsAnyItemActive()) f.focus_next_field();
            ImGui::SetNextItemWidth(260);
            const bool entered = widgets::input_text("##rev_commit_message", page.commit_message, ImGuiInputTextFlags_EnterReturnsTrue,
                                            "Commit message");
            // A message of spaces, tabs and line breaks counts as blank. It disables the button,
            // and Enter is ignored for it.
            const bool blank = page.commit_message.find_first_not_of(" \t\r\n") == std::string::npos;
            if (entered && !blank) submit = true;
            // The error of the last action is shown in the box itself, wrapped to its width. The
            // page leaves it out of the body while the box is open, so it is not seen twice.
            if (page.action_error) {
                ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
                ImGui::PushStyleColor(ImGuiCol_Text, kDanger());
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 260);
                ImGui::TextUnformatted(page.action_error->c_str());
                ImGui::PopTextWrapPos();
                ImGui::PopStyleColor();
                ImGui::PopFont();
            }
            const std::size_t n = page.files.size();
            // Gives "Commit 1 file" for one and "Commit 3 files" for three. While an action runs
            // the label says so and the button below is disabled, so a second click cannot start
            // another commit.
            const std::string label = review::action_running(page)
                                          ? std::string("Committing\xE2\x80\xA6")
                                          : "Commit " + std::to_string(n) + " file" + (n == 1 ? "" : "s");
            ImGui::BeginDisabled(blank || review::action_running(page));
            if (widgets::primary_button(f, (label + "##rev_commit_go").c_str())) submit = true;
            ImGui::EndDisabled();
            ImGui::SameLine(0, 6);
            if (widgets::secondary_button(f, "Cancel##rev_commit_cancel")) cancel = true;
        });
    }
    f.end_area();
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) cancel = true;
    // Cancel wins when both came in one frame. It drops the error along with the box; otherwise
    // the error would move to the page's body as soon as the box is closed.
    if (cancel) {
        page.commit_box_open = false;
        page.action_error.reset();
    } else if (submit) {
        review::start_commit(page);
    }
}

// "Moved a.txt to the trash" with its Undo, over the foot of the body while
// it lasts.
void draw_trash_notice(ui::Frame& f, ReviewPage& page, const ui::Rect& body) {
    // No time left means no notice. A value also vouches for page.trash_notice, which is
    // dereferenced below without a check of its own.
    const std::optional<std::chrono::milliseconds> left = review::trash_notice_left(page);
    if (!left) return;
    // Asks for a frame at the moment the time runs out, so the notice goes away even when there is
    // no input to cause a redraw.
    f.request_repaint_after(*left);
    const review::TrashNotice& notice = *page.trash_notice;
    const float undo_w = notice.undo ? text_size(f, ui::FontFamily::Proportional, 12, "Undo").x : 0;
    const float gap = notice.undo ? 14 : 0;
    // As wide as the text, the gap and Undo together, but 48 less than the body at most and never
    // under 40. A text of 200 with an Undo of 28 needs 200 + 14 + 28 = 242; in a body 250 wide it
    // gets 202, which leaves 160 for the text.
    const float width = std::max(40.0f, std::min(text_size(f, ui::FontFamily::Proportional, 12, notice.text).x + gap + undo_w,
                                                 body.width() - 48));
    bool undo = false;
    const ImVec2 foot((body.min.x + body.max.x) / 2, body.max.y - 12);
    // The pivot (0.5, 1) puts the card's bottom centre on the foot point, so it grows upwards and
    // to both sides.
    if (f.begin_area(ui::area("rev_trash_notice", ui::Layer::Foreground).at(foot, ImVec2(0.5f, 1)))) {
        widgets::card_behind(width, ImVec2(12, 8), 6, kPopupFill(), kPopupBorder(), [&] {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImDrawList& d = *ImGui::GetWindowDrawList();
            // Cuts a long text off before the gap, so it cannot run under Undo.
            d.PushClipRect(ImVec2(at.x, at.y - 2), ImVec2(at.x + width - gap - undo_w, at.y + 18), true);
            paint_text(f, d, at, 12, kPrimary(), notice.text);
            d.PopClipRect();
            if (notice.undo) {
                const Hit hit = hit_area(f, "rev_trash_undo", ui::Rect{ImVec2(at.x + width - undo_w, at.y - 2), ImVec2(at.x + width, at.y + 16)});
                paint_text(f, d, ImVec2(at.x + width - undo_w, at.y), 12, hit.hovered ? kPrimary() : kAccent(), "Undo");
                undo = hit.clicked;
            }
            // Goes back to the start of the row, which the Undo area may have left, and reserves
            // the card's size with one empty item.
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(ImVec2(width, 14));
        });
    }
    f.end_area();
    // Run last, because notice is a reference into the page and the drawing above still reads it.
    if (undo) review::undo_review_trash(page);
}

// The width is shared by the picker's popup, its rows and its rule, and the row height by the rows
// and the popup's list, so they stay aligned.
constexpr float kPickerWidth = 260, kPickerRow = 26;
// "Discard all? — click to confirm" at 10.5 points with its margins.
constexpr float kArmedDiscardWidth = 190;

// The base button: its label from the left, shortened at a word when the
// button is narrow, and "⌄" at its right.
Hit draw_base_button(ui::Frame& f, const ui::Rect& r, const std::string& label) {
    // The area is tested first because the fill, the ink and the returned answer all depend on it.
    const Hit hit = hit_area(f, "rev_base_btn", r);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(r.min, r.max, hit.hovered ? kHoverFill() : kButtonFill(), 6);
    d.AddRect(r.min, r.max, kBorder(), 6, 0, 1);
    const ImU32 ink = hit.hovered ? kPrimary() : kMuted();
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    // 12 is the left margin and kBaseChevronRoom the right end. A button at its smallest width of
    // 120 leaves 84 for the label. The font is pushed around the fit so that it is done at the
    // size painted below.
    const std::string shown = widgets::fit_words_to_width(label, std::max(0.0f, r.width() - 12 - kBaseChevronRoom));
    ImGui::PopFont();
    const float mid = (r.min.y + r.max.y) / 2;
    paint_text(f, d, ImVec2(r.min.x + 12, mid - text_size(f, ui::FontFamily::Proportional, 12.5f, shown).y / 2), 12.5f, ink, shown);
    paint_centred(f, d, ImVec2(r.max.x - 12, mid), 11, ink, "\xE2\x8C\x84");
    return hit;
}

// One row of the change picker; true when clicked.
bool picker_row(ui::Frame& f, const ReviewPage& page, const std::string& label, std::size_t i) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // All rows use the same button name, so the index is what gives them separate ids.
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(kPickerWidth, kPickerRow));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + kPickerWidth, at.y + kPickerRow);
    // The current base is found by comparing labels, so a row has to be spelled exactly as
    // base_label spells it.
    const bool current = label == base_label(page);
    // The current base keeps its own fill even under the pointer or the arrow keys. The other rows
    // share one highlight for hover and for the keyboard's row, so two of them can be lit at once.
    if (current) d.AddRectFilled(at, end, kPickerCurrent());
    else if (hovered || i == page.picker_row) d.AddRectFilled(at, end, kHoverFill());
    // A long branch name is cut 6 before the row's right edge.
    d.PushClipRect(at, ImVec2(end.x - 6, end.y), true);
    paint_text(f, d, ImVec2(at.x + 12, at.y + (kPickerRow - 12.5f) / 2 - 1), 12.5f, current ? kOnAccent : kPrimary(), label);
    d.PopClipRect();
    return clicked;
}

// The change picker under the base button: a search field over the rows
// ("Uncommitted changes" and the branches), twelve at most before the list
// scrolls; arrows and Enter choose too.
void draw_picker(ui::Frame& f, ReviewPage& page, const ui::Rect& anchor) {
    // The list is built from the query as it stood before this frame's typing; a change typed
    // below shows in the next frame.
    const std::vector<std::string> candidates = review::change_candidates(page.branches, page.picker_query);
    // The keys are taken before the search field is drawn, so the field does not act on them and
    // they steer the list while it has the keyboard.
    const bool down = f.consume_key(ui::kNoModifiers, ImGuiKey_DownArrow);
    const bool up = f.consume_key(ui::kNoModifiers, ImGuiKey_UpArrow);
    const bool enter = f.consume_key(ui::kNoModifiers, ImGuiKey_Enter) || f.consume_key(ui::kNoModifiers, ImGuiKey_KeypadEnter);
    // Moves the keyboard's row within the filtered list. It comes before the drawing, so the row
    // lit and scrolled to is already the new one.
    review::step_picker_row(page, candidates.size(), up, down);
    widgets::ModalSpec spec;
    spec.name = "review_change_picker";
    spec.anchor = anchor;
    spec.fill = kPopupFill();
    spec.stroke = kPopupBorder();
    spec.width = kPickerWidth;
    spec.row_height = kPickerRow;
    spec.selected = page.picker_row;
    std::optional<std::string> choice;
    // The modal calls this lambda to draw the search field, the rule and the list of rows. A
    // clicked row is put in choice and applied after the modal is done.
    const widgets::ModalOutcome outcome = show_modal(f, spec, candidates.size(), [&](const widgets::ModalBody& body) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        ImGui::Dummy(ImVec2(kPickerWidth, 8));
        const ImVec2 row = ImGui::GetCursorScreenPos();
        paint_text(f, d, ImVec2(row.x + 12, row.y + 2), 13, kMuted(), "\xE2\x8C\x95");
        ImGui::SetCursorScreenPos(ImVec2(row.x + 12 + text_size(f, ui::FontFamily::Proportional, 13, "\xE2\x8C\x95").x + 6, row.y));
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
        ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 3));
        // One request for the keyboard for each time picker_focus is set: the exchange reads the
        // flag and clears it, so later frames leave the focus alone.
        if (std::exchange(page.picker_focus, false)) f.focus_next_field();
        ImGui::SetNextItemWidth(210);
        // A changed query makes another list, so the keyboard's row starts again at the top
        // instead of pointing at an old position.
        if (ui::input_string("##rev_picker_query", "Search", page.picker_query)) page.picker_row = 0;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopFont();
        // Continues from the field's real bottom edge, since its height follows from the font and
        // the frame padding.
        ImGui::SetCursorScreenPos(ImVec2(row.x, ImGui::GetItemRectMax().y));
        ImGui::Dummy(ImVec2(kPickerWidth, 6));
        const float rule = ImGui::GetCursorScreenPos().y;
        d.AddRectFilled(ImVec2(row.x, rule), ImVec2(row.x + kPickerWidth, rule + 1), kPopupBorder());
        ImGui::Dummy(ImVec2(kPickerWidth, 1 + 2));
        // No spacing or padding in the list: the rows then touch, and their total height is
        // exactly the row height times their number, which the next test relies on.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        // Five rows need 5 * 26 = 130. If the list has at least that height the scrollbar is
        // turned off; otherwise it may appear and the list scrolls.
        const bool fits = body.list_height >= kPickerRow * static_cast<float>(candidates.size());
        if (ImGui::BeginChild("rev_picker_rows", ImVec2(kPickerWidth, body.list_height), false,
                              ImGuiWindowFlags_NoBackground | (fits ? ImGuiWindowFlags_NoScrollbar : 0))) {
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                // Scrolls to the keyboard's row in frames with an arrow key alone. Done in all
                // frames, it would undo scrolling by the wheel.
                if (i == page.picker_row && (up || down)) ImGui::SetScrollHereY();
                if (picker_row(f, page, candidates[i], i)) choice = candidates[i];
            }
        }
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::Dummy(ImVec2(kPickerWidth, 6));
    });
    // Closing comes before choosing: when the modal reports that it was closed, a choice from the
    // same frame is dropped.
    if (outcome.closed) {
        page.picker_open = false;
        return;
    }
    // A click beats Enter. An empty list has nothing to choose, and the index relies on
    // step_picker_row having kept it below the number of candidates.
    if (!choice && enter && !candidates.empty()) choice = candidates[page.picker_row];
    if (choice) review::choose_base(page, *choice);
}

// The bar with the number of comments and its two buttons, shown by the caller when there is at
// least one comment.
void draw_comments_bar(ui::Frame& f, ReviewPage& page, const ui::Rect& bar) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(bar.min, bar.max, kPanelFill());
    d.AddLine(bar.min, ImVec2(bar.max.x, bar.min.y), kBorder());
    const std::size_t n = page.comments.size();
    const float cy = (bar.min.y + bar.max.y) / 2;
    paint_text(f, d, ImVec2(bar.min.x + 16, cy - 7), 11.5f, kPrimary(),
               std::to_string(n) + " comment" + (n == 1 ? "" : "s"));
    // Both buttons hang from the right edge. With the bar ending at 1000, Send covers 878 to 988
    // and Clear 816 to 870.
    const ui::Rect send{ImVec2(bar.max.x - 12 - 110, cy - 11), ImVec2(bar.max.x - 12, cy + 11)};
    const ui::Rect clear{ImVec2(send.min.x - 8 - 54, cy - 11), ImVec2(send.min.x - 8, cy + 11)};
    // A message still waiting in the page disables Send, so it is not overwritten before it has
    // been taken.
    const bool waiting = page.agent_message.has_value();
    // Sending writes the message into the page and leaves the comments in place; removing them is
    // left to Clear or to whoever takes the message.
    if (painted_button(f, "rev_send_agent", send, "Send to Agent", 11.5f, !waiting, kAccent(), kPrimary()).clicked)
        page.agent_message = review::review_agent_message(page.comments);
    if (painted_button(f, "rev_clear_comments", clear, "Clear", 11, true, kMuted(), kPrimary()).clicked) page.comments.clear();
}

// While language support is off, or its start failed or its server stopped.
bool language_bar_shown(const ReviewPage& page) { return !page.lsp_enabled || page.lsp_error.has_value(); }

// One bar for two cases: language support is off, or it has failed. An error decides the button's
// label, the text and its colour, and it wins even when support is also off.
void draw_language_bar(ui::Frame& f, ReviewPage& page, const ui::Rect& bar) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(bar.min, bar.max, kPanelFill());
    d.AddLine(bar.min, ImVec2(bar.max.x, bar.min.y), kBorder());
    const float cy = (bar.min.y + bar.max.y) / 2;
    const std::string label = (page.lsp_error ? "Retry " : "Enable ") + page.server_label;
    // The button follows the width of its label, with 12 on both sides, because the server's name
    // varies.
    const float w = text_size(f, ui::FontFamily::Proportional, 11.5f, label).x + 24;
    const ui::Rect button{ImVec2(bar.max.x - 12 - w, cy - 11), ImVec2(bar.max.x - 12, cy + 11)};
    const std::string text = page.lsp_error ? "\xE2\x9C\xB1 " + *page.lsp_error
                                            : "\xE2\x9C\xB1 Language support is not currently enabled for " + page.project_name;
    // What lies between the left margin of 16 and a gap of 8 before the button. On a very narrow
    // page this would go below zero, so it stops at 0.
    const float room = std::max(0.0f, button.min.x - 8 - (bar.min.x + 16));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    const std::string shown = widgets::fit_to_width(text, room);
    ImGui::PopFont();
    paint_text(f, d, ImVec2(bar.min.x + 16, cy - 7), 11.5f, page.lsp_error ? kWarning() : kMuted(), shown);
    // Enable and Retry make the same call.
    if (painted_button(f, "rev_enable_lang", button, label, 11.5f, true, kAccent(), kPrimary()).clicked)
        review::enable_language_support(page);
}

// "●  clangd" left of Refresh, green once the server answered.
void draw_server_state(ui::Frame& f, const ReviewPage& page, const ui::Rect& refresh) {
    // Without a server there is nothing to show. The text is measured so that it ends 10 before
    // the Refresh button.
    if (!page.lsp) return;
    const std::string text = "\xE2\x97\x8F  " + page.lsp->server_name;
    const float w = text_size(f, ui::FontFamily::Proportional, 10.5f, text).x;
    const bool ready = lsp::lsp_state(*page.lsp) == lsp::ServerState::Ready;
    paint_text(f, *ImGui::GetWindowDrawList(), ImVec2(refresh.min.x - 10 - w, (refresh.min.y + refresh.max.y) / 2 - 6.5f),
               10.5f, ready ? kSuccess() : kMuted(), text);
}

// Draws the symbol's text and, under it, where its definition is. With no definition known the
// second line is just the hint; otherwise it reads like "src/a.cpp:12", followed by the hint to
// open it.
void draw_hover_card(ui::Frame& f, const review::HoverCard& card) {
    const review::HoverEntry& entry = card.entry;
    const std::string place = entry.def_path.empty()
                                  ? std::string("Ctrl+Click for definition")
                                  : entry.def_path + ":" + std::to_string(entry.def_line) + "  \xC2\xB7  Ctrl+Click to open";
    // As wide as the longer of the two lines, plus 2 so that rounding does not wrap it. Above 440
    // the text wraps instead.
    const float width = std::min(440.0f, std::max(text_size(f, ui::FontFamily::Proportional, 11.5f, entry.text).x,
                                                  text_size(f, ui::FontFamily::Proportional, 10.5f, place).x) + 2);
    // Kept inside the window: a word near the right edge opens it leftwards.
    const float x = std::max(0.0f, std::min(card.x, ImGui::GetIO().DisplaySize.x - width - 28));
    // The pivot (0, 1) places the card's bottom left corner at the point, so it grows upwards from
    // there.
    if (f.begin_area(ui::area("rev_hover_card", ui::Layer::Tooltip).at(ImVec2(x, card.y), ImVec2(0, 1)).passive())) {
        widgets::card_behind(width, ImVec2(10, 8), 6, kPopupFill(), kPopupBorder(), [&] {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
            ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
            ImGui::TextUnformatted(entry.text.c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
            ImGui::PushStyleColor(ImGuiCol_Text, kMuted());
            ImGui::TextUnformatted(place.c_str());
            ImGui::PopStyleColor();
            ImGui::PopFont();
            ImGui::PopTextWrapPos();
        });
    }
    f.end_area();
}

// No value asks for nothing, zero asks for a frame at once, and a longer time asks for one after
// that delay.
void ask_repaint(ui::Frame& f, std::optional<std::chrono::milliseconds> after) {
    if (!after) return;
    if (after->count() == 0) f.request_repaint();
    else f.request_repaint_after(*after);
}

// Called with an empty request too, so the hover state also learns of frames in which no word is
// under the pointer. The card is drawn from the step's answer, not from the request, and can
// therefore come later than the pointer.
void hover_step(ui::Frame& f, ReviewPage& page, const std::optional<review::HoverRequest>& request) {
    const review::HoverStep step = review::symbol_hover_step(page, request);
    ask_repaint(f, step.repaint_after);
    if (step.card) draw_hover_card(f, *step.card);
}

} // namespace

// Computes the header's rectangles from the page's right edge leftwards; nothing is painted or
// changed. The base button's left edge is a first proposal, which draw_code_review narrows when
// the summary needs the room.
ReviewHeaderLayout review_header_layout(const ui::Rect& rect, const ReviewPage& page) {
    // 57 is the middle of the summary row, which runs from 34 to 80 below the page's top.
    const float x1 = rect.max.x, y0 = rect.min.y, title_mid = y0 + kTitleHeight / 2, summary_mid = y0 + 57;
    ReviewHeaderLayout l;
    l.close = rect_at(x1 - 22, title_mid, 20, 20);
    l.full_width = rect_at(x1 - 50, title_mid, 20, 20);
    // A page narrower than 320 has room for the arrow alone. draw_code_review uses the same limit
    // to choose the label, so the two must change together.
    const float refresh_w = rect.width() < 320 ? 26 : 78;
    l.refresh = ui::Rect{ImVec2(x1 - 74 - refresh_w, title_mid - 11), ImVec2(x1 - 74, title_mid + 11)};
    // Armed, the button widens leftwards so its question is read whole.
    const float discard_w = page.discard_armed ? kArmedDiscardWidth : 110;
    // With x1 at 1000, Discard all covers 874 to 984, Commit 772 to 864, and the base button ends
    // at 762. Armed, Discard all starts at 794, and the other two move left by the same 80.
    l.discard_all = ui::Rect{ImVec2(x1 - 16 - discard_w, summary_mid - 14), ImVec2(x1 - 16, summary_mid + 14)};
    l.commit = ui::Rect{ImVec2(l.discard_all.min.x - 10 - 92, summary_mid - 14), ImVec2(l.discard_all.min.x - 10, summary_mid + 14)};
    // An estimate of 7 for each byte of the label plus 40 for margins and the chevron. A label of
    // 20 bytes gives 180, one of 4 gives 68 and is raised to 120, and long names stop at 240.
    const float base_w = std::clamp(7.0f * static_cast<float>(base_label(page).size()) + 40, 120.0f, 240.0f);
    l.base = ui::Rect{ImVec2(l.commit.min.x - 10 - base_w, summary_mid - 14), ImVec2(l.commit.min.x - 10, summary_mid + 14)};
    return l;
}

// The height a card takes up, which has to agree with what the card paints. Two hunks of 3 and 4
// lines give 32 + 6 + 7 * 23 + 14 = 213, and a truncated file adds 18 for a total of 231.
float review_card_height(const DiffFile& file, bool collapsed) {
    if (collapsed) return kBandHeight;
    std::size_t lines = 0;
    for (const review::DiffHunk& hunk : file.hunks) lines += hunk.lines.size();
    // The test for an empty list is needed because the count is unsigned: 0 - 1 would wrap to a
    // huge number.
    const std::size_t gaps = file.hunks.empty() ? 0 : file.hunks.size() - 1;
    return kBandHeight + 6 + kLineHeight * static_cast<float>(lines) + kHunkGap * static_cast<float>(gaps) +
           (file.truncated ? 18.0f : 0.0f);
}


namespace {

// The editor of the open file: a header with its close button, path and
// status, the first two errors, and the highlighted code field.
// Each opened file has a field of its own: the toolkit keeps the text of
// the field that has the keyboard as its own, and must never carry one
// file's text over to another.
std::string editor_field_label(const review::OpenFile& file) { return "##rev_editor" + std::to_string(file.serial); }
// The number of frames in which a jump may ask for the keyboard before it gives up.
constexpr int kCaretFocusAsks = 3;
// The error panel holds two lines: they start 5 from its top and are 17 apart, which makes 39 of
// the 40.
constexpr float kErrorPanel = 40, kGutterWidth = 44;

// Picks one status by rank: a failed save, a save under way, errors in the file, then whether
// there are unsaved edits. ink is an output and is set on each path, so its value on entry does
// not matter.
std::string editor_status(const review::OpenFile& file, ImU32& ink) {
    ink = kMuted();
    if (file.save_error) {
        ink = kDanger();
        return *file.save_error;
    }
    if (file.save_rx) return "saving\xE2\x80\xA6";
    if (!file.errors.empty()) {
        ink = kDanger();
        return "\xE2\x9C\x97 " + std::to_string(file.errors.size()) + (file.errors.size() == 1 ? " error" : " errors");
    }
    return review::is_modified(file) ? "Ctrl+S to save" : "saved";
}

// Completion keys go before the field so it never sees them. True when a
// completion went into the text.
bool completion_keys(ui::Frame& f, review::OpenFile& file, ImGuiID field) {
    // With no list open the keys are left alone, so Tab, the arrows and Escape keep their usual
    // meaning in the field.
    if (file.completions.empty()) return false;
    bool accepted = false;
    // Taken before Escape can clear the list, so the modulo below never divides by zero.
    const std::size_t n = file.completions.size();
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) file.completions.clear();
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_DownArrow)) file.completion_index = (file.completion_index + 1) % n;
    // n is added first because the index is unsigned. With three entries, going up from 0 gives (3
    // + 0 - 1) % 3 = 2, the last one.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_UpArrow)) file.completion_index = (n + file.completion_index - 1) % n;
    // The list is tested again because Escape may have emptied it in this same frame.
    if (f.consume_key(ui::kNoModifiers, ImGuiKey_Tab) && !file.completions.empty()) {
        if (std::optional<ui::TextFieldCursor> cursor = ui::text_field_cursor(field)) {
            const std::size_t at = review::accept_completion(file, cursor->cursor);
            // The order matters: accept_completion changes file.text, then the field's own copy is
            // replaced by it, then the caret is put after the word. Without the replacement the
            // field would still hold the text from before the completion.
            ui::replace_text_field_text(field, file.text);
            ui::select_text_field_range(field, at, at);
            accepted = true;
        }
        // Tab closes the list even when there was no caret to complete at.
        file.completions.clear();
    }
    return accepted;
}

constexpr float kCompletionWidth = 220, kCompletionRow = 22, kCompletionGap = 4;
inline const widgets::Themed kCompletionHint = widgets::theme_pair(widgets::Token::text_completion_hint);

// The word-completion list in a tooltip-layer area of its own, so the editor's
// clip rectangles never cut it.
void draw_completions(ui::Frame& f, const review::OpenFile& file, ImVec2 at) {
    // Three entries give 4 * 2 + 3 * 22 = 74. The list has no scrolling, so it is as tall as its
    // entries need.
    const float height = kCompletionGap * 2 + kCompletionRow * static_cast<float>(file.completions.size());
    if (f.begin_area(ui::area("rev_completions", ui::Layer::Tooltip).at(at).sized(ImVec2(kCompletionWidth, height)).passive())) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 end(at.x + kCompletionWidth, at.y + height);
        d.AddRectFilled(at, end, kPopupFill(), 6);
        d.AddRect(at, end, kPopupBorder(), 6);
        for (std::size_t i = 0; i < file.completions.size(); ++i) {
            const float y = at.y + kCompletionGap + kCompletionRow * static_cast<float>(i);
            const bool current = i == file.completion_index;
            if (current) d.AddRectFilled(ImVec2(at.x, y), ImVec2(end.x, y + kCompletionRow), kPickerCurrent());
            const float text_y = y + (kCompletionRow - 13) / 2;
            paint_text(f, d, ImVec2(at.x + 10, text_y), 13, current ? kOnAccent : kPrimary(), file.completions[i],
                       ui::FontFamily::Monospace);
            // The Tab hint belongs to the chosen row alone, as that is the entry Tab would insert.
            if (!current) continue;
            const float hint = text_size(f, ui::FontFamily::Proportional, 10, "Tab").x;
            paint_text(f, d, ImVec2(end.x - 10 - hint, y + (kCompletionRow - 10) / 2), 10, kCompletionHint(), "Tab");
        }
    }
    f.end_area();
}

// The line and column of a character index.
std::pair<std::size_t, std::size_t> row_and_column(std::string_view text, std::size_t byte) {
    // Returns the row, counted from 0, and the byte at which that row starts. For "ab\ncd" and
    // byte 4 the result is row 1 and start 3. The byte must not lie past the end of the text, or
    // substr throws.
    const std::string_view before = text.substr(0, byte);
    const std::size_t row = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    return {row, line_start};
}

// What the code field passes back to draw_review_editor, which acts on it once the drawing is
// finished.
struct EditorFrame {
    bool save = false;  // Ctrl+S in this frame
    std::optional<review::HoverRequest> hover;
};

// The identifier under the pointer in the code, by the monospace metrics.
std::optional<review::HoverRequest> editor_hover(ui::Frame& f, const review::OpenFile& file, const ui::Rect& area,
                                                  ImVec2 origin, float row_height) {
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // The field is a child window of its own, and may hold the keyboard.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // These limits also keep both differences below from being negative, which matters because
    // they are cast to unsigned numbers. When the text is scrolled, its origin lies outside the
    // area, so the area's edge and the gutter become the limit.
    if (!ImGui::IsMousePosValid() || !hovered || pointer.x < std::max(origin.x, area.min.x + kGutterWidth) ||
        pointer.y < std::max(origin.y, area.min.y) || pointer.x >= area.max.x || pointer.y >= area.max.y)
        return std::nullopt;
    // Whole rows and characters above and left of the pointer: 50 below the origin with rows of 16
    // is row 3. The column relies on all characters having the same width.
    const auto row = static_cast<std::size_t>((pointer.y - origin.y) / row_height);
    const auto column = static_cast<std::size_t>((pointer.x - origin.x) / code_char_width(f));
    std::string_view rest = file.text;
    // Drops one line for each row above. If the text runs out first, the pointer is below the last
    // line and there is no word.
    for (std::size_t i = 0; i < row; ++i) {
        const std::size_t nl = rest.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(nl + 1);
    }
    // The last line may have no line break; find then returns npos and the rest of the text is
    // taken.
    std::string_view line = rest.substr(0, std::min(rest.find('\n'), rest.size()));
    // A file with CRLF line ends would otherwise carry the carriage return into the line.
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<std::string> word = review::identifier_at_cursor(line, column);
    if (!word) return std::nullopt;
    // The position given is the pointer across and the top of the row down, so the card does not
    // cover the word. Row and column count from 0.
    return review::HoverRequest{*word, file.rel_path, pointer.x, origin.y + static_cast<float>(row) * row_height, row, column,
                                std::string(line), definition_click(), true};
}

// Draws the editable field with its text invisible and paints line numbers, error marks,
// highlighted code and the caret over it. Focus and keys are settled before the field runs, edits
// are handled after it, and painting comes last, so that it shows the text and scroll offset of
// this frame.
EditorFrame draw_editor_code(ui::Frame& f, ReviewPage& page, review::OpenFile& file, const ui::Rect& area) {
    ImFont* font = f.font(ui::FontFamily::Monospace, kCodeSize);
    ImGui::PushFont(font);
    const float row_height = ImGui::GetTextLineHeight();
    const std::string label = editor_field_label(file);
    const ImGuiID field = ImGui::GetID(label.c_str());
    // A jump's line: the field asks for the keyboard (a few times, as a
    // request can be passed over), and the caret goes there once it has it,
    // unless a click or another field came first.
    const bool caret_asked_before = file.caret_focus_asks > 0;
    if (file.caret_line && ImGui::GetActiveID() != field) {
        // The jump's caret is given up when some other item is active after a first ask, or when
        // all the asks are used. Otherwise it would keep pulling the keyboard away from the user.
        if ((caret_asked_before && ImGui::GetActiveID() != 0) || file.caret_focus_asks >= kCaretFocusAsks) {
            file.caret_line.reset();
        } else {
            f.focus_next_field();
            // The focus arrives in a later frame, so one is asked for even when there is no input.
            f.request_repaint();
            ++file.caret_focus_asks;
        }
    }
    ui::take_focus_request(field);
    const bool completed = completion_keys(f, file, field);
    // The toolkit's field answers Escape by putting back the text it had when
    // it took the keys, which would throw away every edit since.
    if (ImGui::GetActiveID() == field) f.consume_key(ui::kNoModifiers, ImGuiKey_Escape);
    // Saving happens after the field has taken this frame's edits. Ctrl+S
    // alone: with Shift it is another command in every editor.
    const bool save = ImGui::GetActiveID() == field && f.consume_exact_key(ui::kCtrl, ImGuiKey_S);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(area.min, ImVec2(area.min.x + kGutterWidth, area.max.y), kContextGutter());
    const ImVec2 field_min(area.min.x + kGutterWidth, area.min.y);
    ImGui::SetCursorScreenPos(field_min);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    // The field is there for editing and selection; its letters are drawn transparent so that the
    // highlighted ones painted below are not doubled.
    ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(widgets::Token::transparent));
    // The 6 and 4 are used again in the origin below. Change both together, or the painted code
    // shifts against the field's own text.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6, 4));
    const bool edited = ui::input_string_lines(label.c_str(), nullptr, file.text,
                                               ImVec2(area.max.x - field_min.x, area.height()), ImGuiInputTextFlags_AllowTabInput);
    // ImGui reports the last item, so this has to be read before another item is drawn.
    const ImVec2 field_rect_min = ImGui::GetItemRectMin();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    const ImVec2 scroll = ui::multiline_field_scroll(label.c_str());
    if (file.scroll_line) {
        ui::scroll_multiline_field(label.c_str(), static_cast<float>(std::max<int>(0, static_cast<int>(*file.scroll_line) - 4)) * row_height);
        file.scroll_line.reset();
    }
    // A click after the first ask means the user chose a place, so the jump's caret is dropped.
    // Otherwise it is set once the field is active and then cleared, so that it does not hold the
    // caret there in later frames.
    if (file.caret_line && caret_asked_before && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        file.caret_line.reset();
    } else if (file.caret_line && ImGui::GetActiveID() == field) {
        const std::size_t at = review::line_start_char(file.text, *file.caret_line);
        ui::select_text_field_range(field, at, at);
        file.caret_line.reset();
    }
    // The screen point of the text's first character, above or left of the area once scrolled.
    // With the field at 100 and a scroll of 320, origin.y is 100 + 4 - 320 = -216.
    const ImVec2 origin(field_rect_min.x + 6 - scroll.x, field_rect_min.y + 4 - scroll.y);
    // The first row that can be seen. With the origin at -216, the area's top at 100 and rows of
    // 16, 316 / 16 gives row 19, which is partly visible. The loops below start there, so long
    // files cost no more than a screenful.
    const std::size_t first = static_cast<std::size_t>(std::max(0.0f, (area.min.y - origin.y) / row_height));
    // Only a frame that changed the text looks at it again.
    const std::optional<ui::TextFieldCursor> cursor = ui::text_field_cursor(field);
    if (edited || completed) {
        // Typing passes the caret's position; a completion alone passes none. The first visible
        // row goes along in both cases.
        review::editor_text_changed(page, edited && cursor ? std::optional<std::size_t>(cursor->cursor) : std::nullopt, first);
    } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
        file.completions.clear();
    }
    // Highlighting arrives in parts; when a part was taken in, another frame is asked for to go
    // on.
    if (review::take_highlight_batches(file)) f.request_repaint();

    // The highlighted lines and the line numbers, painted over the field's
    // transparent text at its scroll offset.
    d.PushClipRect(area.min, area.max, true);
    // Error marks: the line tinted and a dot before its number.
    for (const auto& [line, message] : file.errors) {
        const float y = origin.y + static_cast<float>(line - 1) * row_height;
        if (line == 0 || y + row_height < area.min.y || y > area.max.y) continue;
        d.AddRectFilled(ImVec2(area.min.x + kGutterWidth, y), ImVec2(area.max.x, y + row_height), kErrorLine());
        d.AddCircleFilled(ImVec2(area.min.x + 7, y + row_height / 2), 3.2f, kDanger());
    }
    // Bounded by the highlighted lines, which are what is painted, and left at the first row below
    // the area.
    for (std::size_t i = first; i < file.highlighted.lines.size(); ++i) {
        const float y = origin.y + static_cast<float>(i) * row_height;
        if (y > area.max.y) break;
        const std::string number = std::to_string(i + 1);
        // Measured so that numbers of different lengths end at the same place, 8 before the code.
        const float w = font->CalcTextSizeA(kCodeSize, FLT_MAX, 0, number.c_str()).x;
        d.AddText(font, kCodeSize, ImVec2(area.min.x + kGutterWidth - 8 - w, y), kMuted(), number.c_str());
    }
    // A second, narrower clip: code scrolled sideways must not run over the gutter, while the line
    // numbers above had to be painted inside it.
    d.PushClipRect(ImVec2(field_min.x, area.min.y), area.max, true);
    for (std::size_t i = first; i < file.highlighted.lines.size(); ++i) {
        const float y = origin.y + static_cast<float>(i) * row_height;
        if (y > area.max.y) break;
        // The runs and the lines go by the same index, so the two lists must stay equally long.
        code_view::paint_code_line(d, font, kCodeSize, ImVec2(origin.x, y), file.highlighted.lines[i], file.highlighted.runs[i],
                                   kPrimary(), code_scheme());
    }
    if (cursor && ImGui::GetActiveID() == field) {
        // The field counts characters, while measuring works on byte pointers; they differ as soon
        // as the text holds anything beyond ASCII.
        const std::size_t byte = review::char_to_byte_offset(file.text, cursor->cursor);
        const auto [row, line_start] = row_and_column(file.text, byte);
        // The width of the text from the start of the row to the caret gives its place across.
        const float x = origin.x + font->CalcTextSizeA(kCodeSize, FLT_MAX, 0, file.text.data() + line_start, file.text.data() + byte).x;
        const float y = origin.y + static_cast<float>(row) * row_height;
        d.AddLine(ImVec2(x, y), ImVec2(x, y + row_height), kPrimary());
        // The list hangs 3 below the caret's row, so it is drawn when the caret is and not while
        // another field has the keyboard.
        if (!file.completions.empty()) draw_completions(f, file, ImVec2(x, y + row_height + 3));
    }
    d.PopClipRect();
    d.PopClipRect();
    EditorFrame out{save, std::nullopt};
    // No hover while completions are open, so the card and the list do not cover each other.
    if (page.lsp_enabled && file.completions.empty()) out.hover = editor_hover(f, file, area, origin, row_height);
    ImGui::PopFont();
    return out;
}

// Draws the open file under the title row: header, status, the panels at the foot and the code
// between them. page.editor must hold a file. The close button is noted early and carried out
// last, because file is a reference into page.editor and is used until then.
void draw_review_editor(ui::Frame& f, ReviewPage& page, const ui::Rect& rect) {
    review::OpenFile& file = *page.editor;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    d.AddRectFilled(ImVec2(x0 + 1, y0), ImVec2(x1, y0 + kEditorHeader), kPanelFill());
    d.AddLine(ImVec2(x0 + 1, y0 + kEditorHeader), ImVec2(x1, y0 + kEditorHeader), kBorder());
    ImGui::SetCursorScreenPos(ImVec2(x0 + 12, y0 + 7));
    const bool close = widgets::close_button(f, "rev_editor_close", 20, 7.6f / 0.585f);
    widgets::show_item_feature_info(f, "review.editor_back");
    // The first click on close with unsaved edits can arm it; the question then stands in place of
    // the path. A dot after the path marks unsaved edits.
    const std::string label = file.close_armed ? "Discard changes? \xE2\x80\x94 click again"
                                               : file.rel_path + (review::is_modified(file) ? "  \xE2\x97\x8F" : "");
    paint_text(f, d, ImVec2(x0 + 44, y0 + kEditorHeader / 2 - 7), 12, file.close_armed ? kDanger() : kPrimary(), label);
    // The path is a handle: dragged out of the page it opens a terminal tab named by it.
    ImGui::SetCursorScreenPos(ImVec2(x0 + 38, y0 + 4));
    ImGui::InvisibleButton("rev_editor_drag", ImVec2(322, 26));
    if (ImGui::IsItemHovered() && !page.dragged_path) f.set_cursor(ui::CursorIcon::Grab);
    // ImGui counts a drag after the pointer has moved a little, so a plain click does not start
    // one. The path is set once and stays until someone takes it.
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !page.dragged_path)
        page.dragged_path = file.rel_path;
    // Starts as the colour for a notice, which comes first in the choice below. editor_status sets
    // its own colour, and a running check is changed to muted afterwards.
    ImU32 ink = kDanger();
    const std::string status = page.notice ? *page.notice : file.cargo_checking ? "checking\xE2\x80\xA6" : editor_status(file, ink);
    if (!page.notice && file.cargo_checking) ink = kMuted();
    const float status_w = text_size(f, ui::FontFamily::Proportional, 11.5f, status).x;
    paint_text(f, d, ImVec2(x1 - 16 - status_w, y0 + kEditorHeader / 2 - 7), 11.5f, ink, status);
    // A server that stopped while a file is open says so here too, with Retry.
    float bottom = y1;
    // bottom climbs with each panel and the code gets what is left. With y1 at 800 the language
    // bar takes 770 to 800, the error panel 730 to 770, and the code ends at 730.
    if (page.lsp_enabled && page.lsp_error) {
        bottom -= kLanguageBar;
        draw_language_bar(f, page, ui::Rect{ImVec2(x0 + 1, bottom), ImVec2(x1, y1)});
    }
    if (!file.errors.empty()) {
        const float panel_bottom = bottom;
        bottom -= kErrorPanel;
        d.AddRectFilled(ImVec2(x0 + 1, bottom), ImVec2(x1, panel_bottom), kPanelFill());
        d.AddLine(ImVec2(x0 + 1, bottom), ImVec2(x1, bottom), kBorder());
        // Shows two errors at most; the status in the header gives the full count.
        for (std::size_t i = 0; i < std::min<std::size_t>(2, file.errors.size()); ++i)
            paint_text(f, d, ImVec2(x0 + 16, bottom + 5 + 17 * static_cast<float>(i)), 11, kDanger(),
                       "\xE2\x9C\x97 " + std::to_string(file.errors[i].first) + ":  " + file.errors[i].second);
    }
    const EditorFrame edit = draw_editor_code(f, page, file, ui::Rect{ImVec2(x0 + 1, y0 + kEditorHeader + 1), ImVec2(x1, bottom)});
    hover_step(f, page, edit.hover);
    // The field has put this frame's typing into file.text by now, so the save includes it. While
    // a save is running, another one is not started.
    if (edit.save && !page.editor->save_rx) review::start_editor_save(page);
    // close_review_editor may refuse, for instance to ask first; a frame is requested when it did
    // close, to show the list of files.
    if (close && review::close_review_editor(page)) f.request_repaint();
}

} // namespace

// Draws the whole page for one frame and returns false when its close button was clicked. Results
// of background work are taken in first, so the layout and all that follows see the same state.
bool draw_code_review(ui::Frame& f, ReviewPage& page, const ui::Rect& rect) {
    switch (review::poll_review_jobs(page)) {
    // While work is running nothing else may cause a frame, so the page looks again after 100
    // milliseconds.
    case review::PollResult::Waiting: f.request_repaint_after(std::chrono::milliseconds(100)); break;
    case review::PollResult::Changed: f.request_repaint(); break;
    case review::PollResult::Idle: break;
    }
    ask_repaint(f, review::take_language_results(page));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
    d.AddRectFilled(rect.min, rect.max, kPageFill());
    d.AddLine(ImVec2(x0, y0), ImVec2(x0, y1), kBorder());
    const ReviewHeaderLayout l = review_header_layout(rect, page);
    // The press itself, read once here; it serves below to disarm Discard all when the user clicks
    // elsewhere.
    const bool click_this_frame = ImGui::IsMouseClicked(ImGuiMouseButton_Left);

    // Title row.
    d.AddRectFilled(ImVec2(x0 + 1, y0), ImVec2(x1, y0 + kTitleHeight), kPanelFill());
    paint_text(f, d, ImVec2(x0 + 16, y0 + kTitleHeight / 2 - 7.5f), 12.5f, kMuted(), "Code review");
    ImGui::SetCursorScreenPos(l.close.min);
    const bool close = widgets::close_button(f, "rev_close", 20, 7.6f / 0.585f);
    const Hit expand = hit_area(f, "rev_full_width", l.full_width);
    {
        const ImVec2 c((l.full_width.min.x + l.full_width.max.x) / 2, (l.full_width.min.y + l.full_width.max.y) / 2);
        const ImU32 ink = expand.hovered ? kPrimary() : kMuted();
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 1.5f), ImVec2(c.x + 5.5f, c.y - 5.5f), ink, 1.4f);
        d.AddLine(ImVec2(c.x - 1.5f, c.y + 1.5f), ImVec2(c.x - 5.5f, c.y + 5.5f), ink, 1.4f);
        d.AddLine(ImVec2(c.x + 1.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y - 5.5f), ink, 1.4f);
        d.AddLine(ImVec2(c.x + 5.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y - 1.5f), ink, 1.4f);
        d.AddLine(ImVec2(c.x - 5.5f, c.y + 1.5f), ImVec2(c.x - 5.5f, c.y + 5.5f), ink, 1.4f);
        d.AddLine(ImVec2(c.x - 5.5f, c.y + 5.5f), ImVec2(c.x - 1.5f, c.y + 5.5f), ink, 1.4f);
    }
    if (expand.clicked) page.full_width = !page.full_width;
    // The same limit as in review_header_layout. While loading the label is shortened to the arrow
    // too, though the button keeps its width.
    const bool narrow = rect.width() < 320;
    const Hit refresh = painted_button(f, "rev_refresh_hdr", l.refresh,
                                       narrow || page.loading ? "\xE2\x86\xBB" : "\xE2\x86\xBB Refresh", 12, true, kMuted(),
                                       kPrimary());
    widgets::show_item_feature_info(f, "review.refresh");
    if (refresh.clicked && !page.loading && page.is_repo) review::spawn_review_load(page);
    draw_server_state(f, page, l.refresh);
    // An open file takes all the room below the title row, so the summary, the cards, the bars and
    // the boxes are not drawn.
    if (page.editor) {
        draw_review_editor(f, page, ui::Rect{ImVec2(x0, y0 + kTitleHeight), ImVec2(x1, y1)});
        return !close;
    }

    // Summary row: the branch and the counts, then the base button, which
    // keeps at least its smallest width and takes the room the summary
    // leaves; what no longer fits of the summary is left out.
    const float summary_mid = y0 + 57;
    const std::string count = "\xF0\x9F\x97\x90 " + std::to_string(page.files.size());
    std::uint64_t added = 0, removed = 0;
    for (const DiffFile& file : page.files) added += file.additions, removed += file.deletions;
    const std::string plus = "+" + std::to_string(added), minus = "-" + std::to_string(removed);
    const auto width_of = [&](float size, std::string_view text) { return text_size(f, ui::FontFamily::Proportional, size, text).x; };
    // Where the summary would end if nothing were shortened, with the same gaps as the painting
    // below uses.
    float summary_end = x0 + 16 + width_of(14, page.branch) + 10 + width_of(12.5f, count);
    if (added + removed != 0) summary_end += 10 + width_of(12.5f, plus) + 6 + width_of(12.5f, minus);
    ui::Rect base_rect = l.base;
    // Say the button ends at 762 and would start at 582. A summary ending at 600 moves the start
    // to 616. One ending at 700 asks for 716 but gets 642, which keeps the width at 120. The outer
    // max stops it at the page's left margin.
    base_rect.min.x = std::max(std::min(std::max(l.base.min.x, summary_end + 16), l.base.max.x - kBaseMinWidth), x0 + 16);
    const float summary_limit = base_rect.min.x - 10;
    float sx = x0 + 16;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 14));
    const std::string branch = widgets::fit_to_width(page.branch, std::max(0.0f, summary_limit - sx));
    ImGui::PopFont();
    // Even the shortened name can be too wide when there is hardly any room; it is then left out
    // and sx stays where it was.
    if (sx + width_of(14, branch) <= summary_limit) {
        paint_text(f, d, ImVec2(sx, summary_mid - 8), 14, kPrimary(), branch);
        sx += width_of(14, branch) + 10;
    }
    // Paints one count if it fits before the limit and moves sx past it. When one is left out, sx
    // goes to the limit, so a shorter piece after it cannot slip in and be read as the wrong
    // number.
    const auto summary_piece = [&](const std::string& text, const widgets::Themed& ink, float gap) {
        if (sx + width_of(12.5f, text) > summary_limit) {
            sx = summary_limit;  // nothing after a piece left out
            return;
        }
        paint_text(f, d, ImVec2(sx, summary_mid - 7), 12.5f, ink(), text);
        sx += width_of(12.5f, text) + gap;
    };
    summary_piece(count, kMuted, 10);
    if (added + removed != 0) {
        summary_piece(plus, kSuccess, 6);
        summary_piece(minus, kDanger, 0);
    }
    const bool enabled = review::actions_enabled(page);
    // Drawn at the narrowed rectangle, not at l.base; the picker below is anchored to the same
    // one.
    const Hit base = draw_base_button(f, base_rect, base_label(page));
    const Hit commit = painted_button(f, "rev_commit_btn", l.commit, "\xE2\x97\x88 Commit", 12.5f, enabled, kMuted(), kPrimary());
    const Hit discard = painted_button(f, "rev_discard_all", l.discard_all,
                                       page.discard_armed && enabled ? "Discard all? \xE2\x80\x94 click to confirm"
                                                                     : "\xE2\x86\xA9 Discard all",
                                       page.discard_armed && enabled ? 10.5f : 12.5f, enabled,
                                       page.discard_armed && enabled ? kDanger() : kMuted(),
                                       page.discard_armed && enabled ? kDanger() : kPrimary());
    d.AddLine(ImVec2(x0 + 1, y0 + kSummaryBottom), ImVec2(x1, y0 + kSummaryBottom), kBorder());
    if (base.clicked) review::toggle_change_picker(page);
    if (commit.clicked) page.commit_box_open = !page.commit_box_open;
    if (commit.hovered && !page.commit_box_open) widgets::tooltip_below(f, l.commit, review::kCommitRunsHooks);
    // The first click arms the button and the second one discards. A press elsewhere disarms it.
    // The test for hover is needed because a click counts on release: without it, pressing for the
    // second click would disarm the button before the release arrives.
    if (discard.clicked) {
        if (page.discard_armed) review::start_discard_all(page);
        else page.discard_armed = true;
    } else if (click_this_frame && !discard.hovered) {
        page.discard_armed = false;
    }

    // Body and bottom bar.
    const float language_top = language_bar_shown(page) ? y1 - kLanguageBar : y1;
    const float bottom = page.comments.empty() ? language_top : language_top - kCommentsBar;
    const ui::Rect body{ImVec2(x0 + 1, y0 + kSummaryBottom + 1), ImVec2(x1, bottom)};
    if (page.files.empty()) {
        draw_body_message(f, page, body);
        if (page.is_repo && !page.loading) draw_empty_refresh(f, page, body);
    } else {
        // The cards write their wishes here while they are drawn. They are carried out after the
        // scroll area, so the list of files does not change while it is being gone through.
        CardRequests requests;
        ImGui::SetCursorScreenPos(body.min);
        // No padding or spacing: the cards place themselves from the body's edge.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, widgets::theme_colour(widgets::Token::transparent));
        // Pushed before BeginChild because ImGui reads a window's padding when the window begins.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        if (ImGui::BeginChild("rev_files", ImVec2(body.width(), body.height()), false)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
            draw_changed_files(f, page, requests);
            ImGui::PopStyleVar();
        }
        // ImGui wants EndChild even when BeginChild returned false.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
        carry_out(page, requests);
        // Called without a hover request as well, so that the hover state follows the pointer when
        // it leaves the code.
        hover_step(f, page, requests.hover);
    }
    draw_trash_notice(f, page, body);
    // While the commit box is open it shows the error itself. Otherwise the error is shown here
    // and takes the place of a notice.
    if (page.action_error && !page.commit_box_open)
        paint_text(f, d, ImVec2(x0 + 16, y0 + kSummaryBottom + 13), 11.5f, kDanger(), *page.action_error);
    else if (page.notice)
        paint_text(f, d, ImVec2(x0 + 16, y0 + kSummaryBottom + 13), 11.5f, kDanger(), *page.notice);
    if (!page.comments.empty()) draw_comments_bar(f, page, ui::Rect{ImVec2(x0 + 1, bottom), ImVec2(x1, language_top)});
    if (language_bar_shown(page)) draw_language_bar(f, page, ui::Rect{ImVec2(x0 + 1, language_top), ImVec2(x1, y1)});

    if (page.comment_target) draw_comment_box(f, page, x1);
    // The box is also drawn while an action runs, so it can show that it is committing even if the
    // buttons are disabled meanwhile.
    if (page.commit_box_open && (enabled || review::action_running(page))) draw_commit_box(f, page, l.commit);
    if (page.picker_open) draw_picker(f, page, base_rect);
    return !close;
}

} // namespace qov::review::view
