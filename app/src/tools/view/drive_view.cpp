// app/src/tools/view/drive_view.cpp
#include "app/src/tools/view/drive_view.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "app/src/tools/view/drive_glyph.hpp"
#include "app/src/tools/view/drive_ink.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/tools/drive.hpp"
#include "imgui.h"
#include "platform/src/text.hpp"

namespace qov::tools::view {
namespace {
namespace fs = std::filesystem;
using tools::DriveKind;
using tools::ToolsAction;
using namespace drive_ink;

// Draws the Drive tab anew each frame: the header with sort and search, the "PERSONAL" line with
// its "+", the scrolling tree of rows, and then whichever of the hover card, the "+" menu and the
// workflow card are due. What must outlast a frame lives in DrivePanel, apart from the clicked
// row's height, which is kept in the frame's memory. Row clicks are gathered while the tree is
// drawn and applied once it is done, before the floating parts, so a card can appear in the frame
// of its click. Work for the caller is returned as a ToolsAction.
constexpr float kRowHeight = 26;

// A framed button with its label at 11.5; true when clicked.
bool footer_button(ui::Frame& f, const char* label) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, kFooterFill());
    // The hovered and pressed fills equal the idle one, so the pointer changes the cursor icon but
    // not the button's look.
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFooterFill());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFooterFill());
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_Border, kMenuBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    const bool clicked = ImGui::Button(label);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    // These counts must match the two style variables and five colours pushed above, or the
    // styling would leak into widgets drawn later.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

// A 22 × 22 header button (or the 20 × 20 "+") at `min`: hover fill, glyph,
// and its tooltip under it.
bool header_square(ui::Frame& f, const std::string& id, ImVec2 min, float side, std::string_view glyph,
                   std::string_view tip, float glyph_size) {
    ImGui::SetCursorScreenPos(min);
    // The invisible button does the hit testing and everything seen is painted by hand, so `id`
    // has to be unique within the window.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(side, side));
    const ui::Rect rect{min, ImVec2(min.x + side, min.y + side)};
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(rect.min, rect.max, kHoverFill(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
        // The "+" passes an empty tip and so gets the fill and the cursor icon without a tooltip.
        if (!tip.empty()) widgets::tooltip_below(f, rect, tip);
    }
    centred_text(f, draw, ImVec2(min.x + side / 2, min.y + side / 2), glyph_size, kGrey(), glyph);
    return clicked;
}

// `tag` serves twice: it completes the ImGui id, as in "drive_hdr0", and it selects what a click
// does.
struct HeaderButton {
    const char* glyph;
    int tag;
    const char* tip;
};
// The first entry ends up furthest right. Tag 0 flips the sort order and any other tag toggles the
// search box, so a third button would need its own branch in draw_drive_header_buttons.
constexpr HeaderButton kHeaderButtons[] = {{"\u2191\u2193", 0, "Sort"}, {"\u2315", 1, "Search"}};
constexpr float kHeaderSquare = 22, kHeaderGap = 4;

// Right to left from `right`, after a 10-point margin: "↑↓" then "⌕".
// A click applies at once, so the list drawn below already follows it.
// True when the search box has just been opened.
bool draw_drive_header_buttons(ui::Frame& f, float right, float top, tools::DrivePanel& drive) {
    bool opened = false;
    // `x` is the left edge of the last square placed, less the gap. With `right` at 300 it starts
    // at 290, the first square spans 268 to 290, and the second spans 242 to 264.
    float x = right - 10;
    for (const HeaderButton& button : kHeaderButtons) {
        x -= kHeaderSquare;
        if (!header_square(f, "drive_hdr" + std::to_string(button.tag), ImVec2(x, top), kHeaderSquare, button.glyph,
                           button.tip, 12)) {
            // The gap is also taken here because `continue` skips the one at the end of the loop.
            x -= kHeaderGap;
            continue;
        }
        if (button.tag == 0) {
            drive.sort_descending = !drive.sort_descending;
        } else {
            drive.search_shown = !drive.search_shown;
            opened = drive.search_shown;
            // Hiding the box clears its text, so no search stays in force without a box to show
            // it.
            if (!drive.search_shown) drive.search.clear();
        }
        x -= kHeaderGap;
    }
    return opened;
}

// Holds its own copies of the path, kind and rectangle, because the card is drawn after the click
// events have been applied, when the row itself may have changed.
struct HoveredRow {
    fs::path path;
    DriveKind kind = DriveKind::Workflow;
    ui::Rect rect;
};

// What one pass over the tree collects, shared by every level of the recursion. `clicked_top` is
// the clicked row's top in screen coordinates and means something only when `events` is not empty.
struct RowsOut {
    std::vector<tools::DriveRowEvent> events;
    std::optional<HoveredRow> hovered;
    float clicked_top = 0;
};

// A click opens a workflow's card or puts a prompt's body into the focused
// prompt; the ✎ at the right end of a hovered row opens either in the
// editor instead.
std::optional<ui::Rect> edit_pencil_rect(const tools::DriveRow& row, const ui::Rect& rect) {
    // Unreadable rows and kinds other than workflows and prompts have no pencil, so a click
    // anywhere on them is an ordinary row click.
    if (!row.readable || (row.kind != DriveKind::Workflow && row.kind != DriveKind::Prompt)) return std::nullopt;
    // For a row from (0, 100) to (240, 126) the centre is (222, 113), and the pencil's square
    // spans 212 to 232 across and 103 to 123 down.
    const ImVec2 centre(rect.max.x - 18, (rect.min.y + rect.max.y) / 2);
    return ui::Rect{ImVec2(centre.x - 10, centre.y - 10), ImVec2(centre.x + 10, centre.y + 10)};
}

// `hovered` means that the pointer is on the pencil itself, not merely on its row. The tooltip
// treats any kind but Workflow as a prompt, which holds because edit_pencil_rect gives a rectangle
// to those two kinds alone.
void paint_edit_pencil(ui::Frame& f, ImDrawList& draw, const ui::Rect& pencil, bool hovered, DriveKind kind) {
    if (hovered) {
        draw.AddRectFilled(pencil.min, pencil.max, kSelectedFill(), 4);
        widgets::tooltip_below(f, pencil, kind == DriveKind::Workflow ? "Edit workflow" : "Edit prompt");
    }
    centred_text(f, draw, ImVec2((pencil.min.x + pencil.max.x) / 2, (pencil.min.y + pencil.max.y) / 2), 12,
                 hovered ? kStrong() : kGrey(), "\u270E");
}

// Draws the rows of `folder` and, right under each open folder, its contents by calling itself.
// `chain` holds the folders entered so far and is back to its old length when the call returns.
// Clicks and the hovered row are only noted in `out`.
void draw_rows(ui::Frame& f, tools::DrivePanel& drive, const fs::path& folder, tools::DriveChain& chain,
               RowsOut& out) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The chain must already hold the folder being drawn: one entry means depth 0. An empty chain
    // would make the subtraction wrap round.
    const auto depth = static_cast<float>(chain.size() - 1);
    // The rows are reached through pointers, so nothing in this loop may change the list they
    // point into. That is why a click becomes an event instead of acting at once.
    for (const tools::DriveRow* entry : tools::visible_drive_rows(drive, folder)) {
        const tools::DriveRow& row = *entry;
        const bool is_folder = row.kind == DriveKind::Folder;
        std::optional<fs::path> entered = is_folder ? tools::entered_drive_folder(drive, row.path, chain) : std::nullopt;
        const bool open = entered.has_value();
        // Moves the path out of `entered`, so it may run at most once per row and only when `open`
        // is true. The call for a row out of sight and the one at the end of the loop cannot both
        // happen, because the first is followed by `continue`.
        const auto draw_inside = [&] {
            chain.push_back(std::move(*entered));
            draw_rows(f, drive, row.path, chain, out);
            chain.pop_back();
        };
        // The width is kept at 1 or more because ImGui does not accept an invisible button of zero
        // width.
        const ImVec2 size(std::max(1.0f, ImGui::GetContentRegionAvail().x), kRowHeight);
        // Rows scrolled out of sight only take their place.
        if (!ImGui::IsRectVisible(size)) {
            // The placeholder has the full row height, so the scroll range and the rows below stay
            // where they are.
            ImGui::Dummy(size);
            // A folder's own row can be out of sight while its contents are in view, so they are
            // still visited.
            if (open) draw_inside();
            continue;
        }
        ImGui::PushID("drive_row");
        // The path is the id, so a row keeps its identity when sorting or searching moves it.
        const bool clicked = ImGui::InvisibleButton(row.path.c_str(), size);
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const bool hovered = ImGui::IsItemHovered();
        const std::optional<ui::Rect> pencil = hovered ? edit_pencil_rect(row, ui::Rect{min, max}) : std::nullopt;
        // The pencil is a region inside the row's button, not a button of its own. One click
        // therefore gives one event, and the pointer's place decides which.
        const bool on_pencil = pencil && pencil->contains(ImGui::GetIO().MousePos);
        if (clicked) {
            using Kind = tools::DriveRowEvent::Kind;
            out.events.push_back({is_folder ? Kind::ToggleFolder : on_pencil ? Kind::EditObject : Kind::OpenObject, row.path});
            // Kept so that the workflow card can open level with the row.
            out.clicked_top = min.y;
        }
        if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
        // Folders and unreadable rows are left out, so they never get a hover card.
        if (hovered && !is_folder && row.readable) out.hovered = HoveredRow{row.path, row.kind, ui::Rect{min, max}};
        const bool selected = drive.selected == row.path;
        if (selected || hovered)
            draw.AddRectFilled(ImVec2(min.x + 6, min.y + 1), ImVec2(max.x - 6, max.y - 1),
                               selected ? kSelectedFill() : kHoverFill(), 6);
        // Each level indents by 14. With `min.x` at 0 and depth 2, `x` is 38, which puts the
        // folder arrow's centre at 42, the glyph's at 57 and the name at 70.
        const float x = min.x + 10 + 14.0f * depth;
        const float cy = (min.y + max.y) / 2;
        if (pencil) paint_edit_pencil(f, draw, *pencil, on_pencil, row.kind);
        if (is_folder) centred_text(f, draw, ImVec2(x + 4, cy), 11, kGrey(), open ? "\u2304" : "\u203a");
        paint_drive_kind_glyph(f, draw, row.kind, ImVec2(x + 19, cy));
        const float text_size = 12.5f;
        if (row.readable)
            text_at(f, draw, ImVec2(x + 32, cy - text_size * 0.6f), text_size, selected ? kStrong() : kRowText(), row.name);
        else
            text_at(f, draw, ImVec2(x + 32, cy - text_size * 0.6f), text_size, kGrey(), row.name + "  (unreadable)");
        // The cursor now stands just below this row, so the contents follow it directly. The row
        // must be finished first, since the nested call submits items of its own.
        if (open) draw_inside();
    }
}

// The wrap width is the card's width less a margin of 14 on both sides.
constexpr float kHoverCardWidth = 308, kHoverTextWrap = 280;

// Beside the panel at the hovered row's height, rebuilt every frame from the
// file as last read; moved inside the window when the panel leaves no room
// for it.
void show_drive_hover_card(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body, const HoveredRow& row) {
    const std::string title = tools::drive_display_name(row.path);
    std::optional<std::string> text;
    // This slot is separate from `workflow_card_read`, so hovering one row while another's card is
    // open does not make the two share a slot.
    const tools::CardRead& read = tools::read_card_object(drive.hover_card_read, row.path);
    // For kinds other than Workflow and Prompt, `text` stays unset and the card has only its title
    // and edited line.
    if (row.kind == DriveKind::Workflow) text = platform::first_chars(read.workflow.command, 160);
    if (row.kind == DriveKind::Prompt) text = platform::first_chars(read.prompt.body, 160);
    const std::string edited = tools::format_edited_ago(row.path);
    // Asks for another frame even if no input arrives, so the card can follow the file and its age
    // while the pointer rests.
    f.request_repaint_after(std::chrono::milliseconds(50));
    const float title_h = f.text_extent(ui::FontFamily::Proportional, 12.5f, title).y;
    const float text_h = text ? f.text_extent(ui::FontFamily::Monospace, 10.5f, *text, kHoverTextWrap).y : 0;
    // An empty edited line is measured as a space, so the card keeps its height.
    const float edited_h = f.text_extent(ui::FontFamily::Proportional, 10, edited.empty() ? " " : edited).y;
    // Must agree with the steps of `y` below. Heights of 15 for the title, 26 for the text and 12
    // for the edited line give 84; the last line then ends at 74, which leaves 10 at the bottom.
    const ImVec2 size(kHoverCardWidth, title_h + 11 + (text ? text_h + 4 : 0) + edited_h + 16);
    const ui::Rect screen = f.screen_rect();
    // With the panel ending at 300 the card starts at 306, but in a window 500 wide it moves back
    // to 192. The outer max comes last, so in a window narrower than the card the left edge stays
    // in view.
    const ImVec2 at(std::max(screen.min.x, std::min(body.max.x + 6, screen.max.x - size.x)),
                    std::max(screen.min.y, std::min(row.rect.min.y, screen.max.y - size.y)));
    if (f.begin_area(ui::area("drive_hover_card", ui::Layer::Tooltip).at(at).sized(size).passive())) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kMenuFill(), 8);
        d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kMenuBorder(), 8);
        text_at(f, d, ImVec2(at.x + 14, at.y + 11), 12.5f, kStrong(), title);
        float y = at.y + 11 + title_h + 5;
        if (text) {
            d.AddText(f.font(ui::FontFamily::Monospace, 10.5f), 10.5f, ImVec2(at.x + 14, y), kCardText(), text->data(),
                      text->data() + text->size(), kHoverTextWrap);
            y += text_h + 5;
        }
        text_at(f, d, ImVec2(at.x + 14, y), 10, kGrey(), edited);
    }
    f.end_area();
}

// The label also forms the row's ImGui id, so no two entries may share one.
struct NewEntry {
    const char* glyph;
    const char* label;
    tools::DriveNewKind kind;
};
constexpr NewEntry kNewEntries[] = {
    {"\U0001F5C0", "Folder", tools::DriveNewKind::Folder},
    {"$_", "Workflow", tools::DriveNewKind::Workflow},
    {"\U0001F4AC", "Prompt", tools::DriveNewKind::Prompt},
    {"\U0001F5C8", "Notebook", tools::DriveNewKind::Notebook},
    {"\u00a7", "Rules", tools::DriveNewKind::Rules},
    {"(x)", "Environment variables", tools::DriveNewKind::Env},
};
constexpr float kNewMenuWidth = 204, kNewRowHeight = 28;

bool drive_new_menu_row(ui::Frame& f, const NewEntry& entry) {
    const bool clicked = ImGui::InvisibleButton((std::string("drive_new") + entry.label).c_str(),
                                                ImVec2(kNewMenuWidth, kNewRowHeight));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        d.AddRectFilled(ImVec2(min.x + 4, min.y), ImVec2(max.x - 4, max.y), kMenuHover(), 5);
    }
    const float cy = (min.y + max.y) / 2;
    const ImVec2 glyph = f.text_extent(ui::FontFamily::Monospace, 10.5f, entry.glyph);
    // The glyph is centred 26 points from the left edge whatever its width, so the labels, which
    // start at 44, line up.
    text_at(f, d, ImVec2(min.x + 26 - glyph.x / 2, cy - glyph.y / 2), 10.5f, kGrey(), entry.glyph,
            ui::FontFamily::Monospace);
    const ImVec2 label = f.text_extent(ui::FontFamily::Proportional, 12.5f, entry.label);
    text_at(f, d, ImVec2(min.x + 44, cy - label.y / 2), 12.5f, kStrong(), entry.label);
    return clicked;
}

// The "+" menu over a click-catching layer; any entry, a click outside or
// Escape closes it.
std::optional<ToolsAction> show_drive_new_menu(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& plus,
                                               platform::SteadyTime now) {
    std::optional<ToolsAction> result;
    // The Escape test is skipped when the first call already returns true. As the menu is drawn
    // before the workflow card, it gets the first chance at the key when both are open.
    bool close = widgets::show_popup_area(f, "drive_new_catcher") || f.consume_key({}, ImGuiKey_Escape);
    const ImVec2 at(plus.min.x - 30, plus.max.y + 4);
    // Six rows of 28 plus 10 make 178. The 10 is split into 5 above the first row and 5 below the
    // last, which works out only with the item spacing set to zero below.
    const ImVec2 size(kNewMenuWidth, 10 + kNewRowHeight * static_cast<float>(std::size(kNewEntries)));
    if (f.begin_area(ui::area("drive_new", ui::Layer::Tooltip).at(at).sized(size))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kMenuFill(), 7);
        d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kMenuBorder(), 7);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 5));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        for (const NewEntry& entry : kNewEntries) {
            if (!drive_new_menu_row(f, entry)) continue;
            result = tools::drive_new_object(drive, entry.kind, now);
            // The menu closes on a chosen entry even when drive_new_object returns no action.
            close = true;
        }
        ImGui::PopStyleVar();
    }
    // Called whatever begin_area returned, as for the two cards.
    f.end_area();
    if (close) drive.new_menu_open = false;
    return result;
}

// One line of the card's command: its placeholders shown as marked names.
std::vector<ui::TextRun> command_runs(std::string_view command) {
    std::vector<ui::TextRun> runs;
    // Empty stretches add no run, so an empty `runs` tells workflow_command_box that there is
    // nothing to lay out.
    const auto plain = [&](std::string_view text) {
        if (!text.empty()) runs.emplace_back(std::string(text), kCommandInk(), ui::FontFamily::Monospace, 11.5f);
    };
    for (const tools::CommandPiece& piece : tools::command_pieces(command)) {
        if (!piece.placeholder) {
            plain(piece.text);
            continue;
        }
        // The reference is good only until the next emplace_back, which may move the runs, so the
        // background is set at once.
        ui::TextRun& run = runs.emplace_back(std::string(piece.text), kChipText(), ui::FontFamily::Monospace, 11.5f);
        run.background = kChipFill();
    }
    return runs;
}

// The command in its box, `width` wide; true when clicked.
bool workflow_command_box(ui::Frame& f, std::string_view command, float width) {
    const std::vector<ui::TextRun> runs = command_runs(command);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box's height is known only after its text is laid out, yet the box must lie behind it.
    // The text goes to channel 1 first, the box to channel 0 afterwards, and the merge puts
    // channel 0 underneath.
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 13, at.y + 12));
    // An empty command still takes one line's height, so the box does not collapse.
    const ImVec2 text = runs.empty() ? ImVec2(0, f.text_extent(ui::FontFamily::Monospace, 11.5f, " ").y)
                                     : f.text_runs(runs, width - 24);
    // Back to the corner, so that the button covers the whole box and not just what lies below the
    // text. A text 28 high gives a button 52 high.
    ImGui::SetCursorScreenPos(at);
    const bool clicked = ImGui::InvisibleButton("wf_cmd_box", ImVec2(width, text.y + 24));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    d.ChannelsSetCurrent(0);
    const ImVec2 max(at.x + width, at.y + text.y + 24);
    d.AddRectFilled(at, max, kBoxFill(), 7);
    d.AddRect(at, max, hovered ? kAccent() : kMenuBorder(), 7);
    d.ChannelsMerge();
    return clicked;
}

void workflow_card_arguments(ui::Frame& f, const std::vector<std::string>& arguments) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    for (const std::string& name : arguments) {
        const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 11, name);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(extent.x + 14, extent.y + 6);
        d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kChipFill(), 4);
        text_at(f, d, ImVec2(at.x + 7, at.y + 3), 11, kChipText(), name);
        // Painting does not move the cursor, so the placeholder claims the chip's space and
        // SameLine can set the next one 4 points after it.
        ImGui::Dummy(size);
        ImGui::SameLine(0, 4);
    }
    // Ends the line that the last SameLine left open.
    ImGui::NewLine();
}

// A text that senses clicks; true when clicked.
bool text_link(ui::Frame& f, const char* id, std::string_view text, float size, ImU32 ink) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    // Saved before the button is submitted, because that moves the cursor.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, extent);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    text_at(f, *ImGui::GetWindowDrawList(), at, size, ink, text);
    return clicked;
}

// The card is 398 + 2 × 16 = 430 wide. Its height depends on its content, so `kCardFromBottom`
// stands in for it when the card is kept above the window's lower edge.
constexpr float kCardContent = 398, kCardPadX = 16, kCardPadY = 14, kCardFromBottom = 446;

// The card of a clicked workflow: a click on its command puts the command
// into the focused prompt; ✎ opens it in the editor; "Environment variables"
// starts a new set. Closed by its × , Escape or a click outside it.
std::optional<ToolsAction> show_workflow_card(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                              float row_top, bool row_clicked) {
    // `drive.workflow_card` must be set. The path is copied, so it does not depend on the panel's
    // own value, which is reset at the end.
    const fs::path path = *drive.workflow_card;
    const records::Workflow workflow = tools::read_card_object(drive.workflow_card_read, path).workflow;
    const std::string title = workflow.name.empty() ? tools::drive_display_name(path) : workflow.name;
    const std::vector<std::string> arguments = tools::workflow_arguments(workflow.command);
    std::optional<ToolsAction> result;
    bool close = f.consume_key({}, ImGuiKey_Escape);
    const ui::Rect screen = f.screen_rect();
    const ui::Rect last = f.area_rect("drive_workflow_card");
    // A row's button reports its click on release, so the click that opens the card would also
    // count as one outside it; `row_clicked` rules that out. An empty rectangle means there is no
    // earlier placement to test against.
    if (!row_clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !last.is_empty() &&
        !last.contains(ImGui::GetIO().MousePos))
        close = true;
    // Beside the panel, moved inside the window when the panel leaves no room.
    const float width = kCardContent + 2 * kCardPadX;
    // In a window 800 high, a row at 600 gives a card starting at 354.
    const ImVec2 at(std::max(screen.min.x, std::min(body.max.x + 8, screen.max.x - width)),
                    std::max(screen.min.y, std::min(row_top, screen.max.y - kCardFromBottom)));
    if (f.begin_area(ui::area("drive_workflow_card", ui::Layer::Foreground).at(at))) {
        // The area's size is the one its content had last frame.
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        d.AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), kMenuFill(), 8);
        d.AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), kMenuBorder(), 8);
        ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, at.y + kCardPadY));
        // The group fixes the left edge that new lines return to, so the cursor has to be at the
        // padded corner before it begins.
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // Title row: the title, then ×, ✎ and the edited line from the right.
        const float row_y = ImGui::GetCursorScreenPos().y;
        text_at(f, d, ImVec2(at.x + kCardPadX, row_y), 14.5f, kStrong(), title, ui::FontFamily::Bold);
        // The right edge of the space still free in the title row. With `at.x` at 0 it starts at
        // 414, the close button takes 394 to 414, a pencil 12 wide takes 376 to 388, and the
        // edited line ends at 368.
        float right = at.x + kCardPadX + kCardContent;
        ImGui::SetCursorScreenPos(ImVec2(right - 20, row_y));
        // Added with `|=` so that an Escape or outside click found above is not lost.
        close |= widgets::close_button(f, "wf_card_close", 20, 12);
        right -= 20 + 6;
        const ImVec2 pencil = f.text_extent(ui::FontFamily::Proportional, 12, "\u270E");
        ImGui::SetCursorScreenPos(ImVec2(right - pencil.x, row_y + 2));
        if (text_link(f, "wf_card_edit", "\u270E", 12, kGrey())) {
            (void)tools::replace_drive_editor(drive.editor, tools::load_workflow_editor(path), tools::personal_folder(drive));
            close = true;
        }
        widgets::hover_text("Edit workflow");
        right -= pencil.x + 8;
        const std::string edited = tools::format_edited_ago(path);
        const ImVec2 edited_size = f.text_extent(ui::FontFamily::Proportional, 10.5f, edited);
        text_at(f, d, ImVec2(right - edited_size.x, row_y + 4), 10.5f, kGrey(), edited);
        // The title row was placed by hand, so the cursor is moved below it by hand too, by at
        // least the close button's 20 points.
        ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, row_y + std::max(20.0f, f.text_extent(ui::FontFamily::Bold, 14.5f, title).y)));
        if (!workflow.description.empty()) {
            ImGui::Dummy(ImVec2(0, 2));
            const ui::TextRun description(workflow.description, kGrey(), ui::FontFamily::Proportional, 11.5f);
            f.text_runs({&description, 1}, kCardContent);
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (workflow_command_box(f, workflow.command, kCardContent + 4)) {
            // The command is handed over as stored, with its placeholders still in it.
            result = ToolsAction{ToolsAction::Kind::SetPrompt, workflow.command, {}};
            close = true;
        }
        ImGui::Dummy(ImVec2(0, 8));
        if (!arguments.empty()) {
            workflow_card_arguments(f, arguments);
            ImGui::Dummy(ImVec2(0, 10));
        }
        const ImVec2 line = ImGui::GetCursorScreenPos();
        d.AddRectFilled(line, ImVec2(line.x + kCardContent, line.y + 1), kMenuBorder());
        // Claims the painted rule's 1 point and 9 points of space under it.
        ImGui::Dummy(ImVec2(kCardContent, 1 + 9));
        if (footer_button(f, "Environment variables")) {
            (void)tools::replace_drive_editor(drive.editor, tools::load_env_set_editor(std::nullopt),
                                              tools::personal_folder(drive));
            close = true;
        }
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        // The hint takes its x from the cursor after SameLine and its y from the button's top, as
        // the button is still the last item submitted.
        text_at(f, d, ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMin().y + 5), 10.5f, kGrey(),
                "Click the command to insert it");
        ImGui::NewLine();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        // Adds the bottom padding and spans the full 430 points, so the area's measured size,
        // which the background uses next frame, includes the margins.
        ImGui::Dummy(ImVec2(kCardContent + 2 * kCardPadX, kCardPadY));
    }
    f.end_area();
    if (close) drive.workflow_card.reset();
    return result;
}

} // namespace

// Draws the whole tab inside `body`. If several parts yield an action in one frame the last one
// wins, in the order row events, "+" menu, workflow card; a part that yields none leaves the
// earlier result alone.
std::optional<ToolsAction> draw_drive_tab(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                          platform::SteadyTime now) {
    std::optional<ToolsAction> result;
    // Runs before anything is drawn, so what it changes in the panel shows in this same frame.
    tools::follow_open_object(drive);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float header_top = body.min.y + 4;
    const ImVec2 title = f.text_extent(ui::FontFamily::Proportional, 13.5f, "Qov Drive");
    text_at(f, draw, ImVec2(body.min.x + 12, header_top + (kHeaderSquare - title.y) / 2), 13.5f, kStrong(), "Qov Drive");
    const bool search_opened = draw_drive_header_buttons(f, body.max.x, header_top, drive);
    float y = header_top + kHeaderSquare + 6;
    if (drive.search_shown) {
        ImGui::SetCursorScreenPos(ImVec2(body.min.x + 10, y));
        (void)widgets::draw_tools_search_box(f, body.width() - 20, "drive_search", drive.search, "Search drive", search_opened);
        y += 28 + 6;
    }
    // The Personal folder's section line with its "+" button.
    const float section_cy = y + 11;
    const ImVec2 label = f.text_extent(ui::FontFamily::Proportional, 11, "PERSONAL");
    text_at(f, draw, ImVec2(body.min.x + 12, section_cy - label.y / 2), 11, kGrey(), "PERSONAL");
    // With the panel's right edge at 300 the button spans 272 to 292.
    const ImVec2 plus_min(body.max.x - 18 - 10, section_cy - 10);
    if (header_square(f, "drive_plus", plus_min, 20, "+", "", 15)) drive.new_menu_open = !drive.new_menu_open;
    const ui::Rect plus{plus_min, ImVec2(plus_min.x + 20, plus_min.y + 20)};

    const float top = y + 22 + 2;
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, top));
    RowsOut rows;
    // The height is kept at 1 or more because ImGui reads zero or a negative size as a request to
    // fill the space left.
    if (ImGui::BeginChild("drive_rows", ImVec2(body.width(), std::max(1.0f, body.max.y - top)), false)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // Within this block `top` is the folder's path and hides the y position of the same name.
        const fs::path top = tools::personal_folder(drive);
        tools::DriveChain chain = tools::new_drive_chain(top);
        draw_rows(f, drive, top, chain, rows);
        ImGui::PopStyleVar();
    }
    // ImGui needs this call even when BeginChild returned false.
    ImGui::EndChild();
    // `rows` lives for one frame but the card stays open for many, so the clicked row's top goes
    // into the frame's memory under this id.
    ImGuiID row_top_id = f.id("drive_card_row_top");
    for (const tools::DriveRowEvent& event : rows.events) {
        if (std::optional<ToolsAction> done = tools::apply_drive_row_event(drive, event, now)) result = done;
        f.memory<float>(row_top_id) = rows.clicked_top;
    }
    // The open card already shows what the hover card would.
    if (rows.hovered && !drive.new_menu_open && drive.workflow_card != rows.hovered->path)
        show_drive_hover_card(f, drive, body, *rows.hovered);
    if (drive.new_menu_open)
        if (std::optional<ToolsAction> made = show_drive_new_menu(f, drive, plus, now)) result = made;
    // Tested after the row events, so a card opened by a click is drawn in the same frame, with
    // `row_clicked` true to keep that click from closing it.
    if (drive.workflow_card)
        if (std::optional<ToolsAction> chosen =
                show_workflow_card(f, drive, body, f.memory<float>(row_top_id), !rows.events.empty()))
            result = chosen;
    return result;
}

} // namespace qov::tools::view
