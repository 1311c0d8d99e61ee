// app/src/tools/view/explorer_view.cpp
#include "app/src/tools/view/explorer_view.hpp"

#include <array>
#include <string>
#include <vector>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/text_helpers.hpp"
#include "imgui.h"

namespace qov::tools::view {
namespace {
namespace fs = std::filesystem;
using tools::ExplorerMenuItem;
using tools::TreeAction;

// Paints the file explorer: a header with the root's name, the visible rows of the tree, a strip
// for file operations and the context menu. The tree is not changed while it is drawn: rows append
// actions and a committed rename to one `ExplorerInput`, the menu adds its choice, and the caller
// gets it all back. Some state is touched directly: the rename field edits its text and clears its
// focus request or target, and Undo calls `undo_trash` at once. Strip and menu come after the
// tree's child window has ended, so they belong to the window around it.
const widgets::Themed kHeaderFill = widgets::theme_pair(widgets::Token::fill_header_blue);
const widgets::Themed kHoverFill = widgets::theme_pair(widgets::Token::fill_highlight);
const widgets::Themed kChevron = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kName = widgets::theme_pair(widgets::Token::text_row);
const widgets::Themed kBuildName = widgets::theme_pair(widgets::Token::text_build_name);
const widgets::Themed kRenameBorder = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kRenameFill = widgets::theme_pair(widgets::Token::surface_block);
const widgets::Themed kMenuFill = widgets::theme_pair(widgets::Token::surface_popup);
const widgets::Themed kMenuBorder = widgets::theme_pair(widgets::Token::border_popup);
const widgets::Themed kMenuHover = widgets::theme_pair(widgets::Token::fill_hover_blue);
const widgets::Themed kMenuRule = widgets::theme_pair(widgets::Token::separator_popup);

// `kRowHeight` is both the height a row submits and the step handed to the list clipper. The two
// have to agree, or the clipper works out the wrong range of visible rows.
constexpr float kHeaderHeight = 30, kRowHeight = 24, kIndent = 14, kMenuWidth = 190, kMenuItemHeight = 27;

struct Badge {
    const char* glyph;
    widgets::Themed colour;
};

// `at` is the top left corner of the text. Passing begin and end pointers lets `text` be a view
// without a terminating zero. Callers that align text on a row start it 0.6 of its size above the
// centre line, so 12.5 point text begins 7.5 points above it.
void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
             ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text,
                  ui::FontFamily family = ui::FontFamily::Proportional) {
    const ImVec2 extent = f.text_extent(family, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text, family);
}

// Outline 13 points wide and 11 high around `c`: the tab is the 4 point stretch at the upper left,
// which slopes down 2 points to the folder's top edge. The closing flag draws the bottom side.
void paint_tree_folder_icon(ImDrawList& draw, ImVec2 c) {
    const float left = c.x - 6.5f, top = c.y - 5.5f, right = c.x + 6.5f, bottom = c.y + 5.5f;
    const ImVec2 points[] = {{left, bottom},           {left, top + 1},      {left + 4, top + 1},
                             {left + 5.5f, top + 3},   {right, top + 3},     {right, bottom}};
    draw.AddPolyline(points, 6, kChevron(), ImDrawFlags_Closed, 1.1f);
}

// Multiplies each of the four 8 bit channels, alpha included, so the result is both darker and
// more transparent. Adding 0.5 before the cast rounds to nearest: 201 at 0.28 is 56.28, then
// 56.78, stored as 56. `factor` has to stay within 0 and 1, since a channel above 255 would spill
// into the next one.
ImU32 scaled(ImU32 colour, float factor) {
    ImU32 out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float channel = static_cast<float>((colour >> shift) & 0xFF) * factor + 0.5f;
        out |= static_cast<ImU32>(channel) << shift;
    }
    return out;
}

// The kind is what follows the last dot, compared case-sensitively: "a.test.ts" gives "ts", while
// "A.PNG" matches nothing and gets the default dot. A name without a dot is its own kind, so a
// file called just "json" gets the braces. Kinds with their own shape return early; the others
// share the round badge at the end.
void paint_file_badge(ui::Frame& f, ImDrawList& draw, ImVec2 c, std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::string_view kind = dot == std::string_view::npos ? name : name.substr(dot + 1);
    const auto tile = [&](ImU32 fill, ImU32 ink, const char* text) {
        draw.AddRectFilled(ImVec2(c.x - 6.5f, c.y - 6.5f), ImVec2(c.x + 6.5f, c.y + 6.5f), fill, 3);
        centred_text(f, draw, c, 7, ink, text, ui::FontFamily::Bold);
    };
    if (kind == "json" || kind == "lock") return centred_text(f, draw, c, 9, widgets::theme_colour(widgets::Token::file_json), "{ }");
    if (kind == "ts" || kind == "tsx") return tile(widgets::theme_colour(widgets::Token::file_ts), theme_colour(widgets::Token::white), "TS");
    if (kind == "js" || kind == "mjs" || kind == "cjs" || kind == "jsx")
        return tile(widgets::theme_colour(widgets::Token::file_js), theme_colour(widgets::Token::file_js_text), "JS");
    // A 16 by 11 frame with an M left of centre and a down arrow right of it, built from a stem
    // and two strokes meeting at its foot.
    if (kind == "md") {
        const ImU32 ink = widgets::theme_colour(widgets::Token::text_output);
        draw.AddRect(ImVec2(c.x - 8, c.y - 5.5f), ImVec2(c.x + 8, c.y + 5.5f), ink, 2.5f, 0, 1.1f);
        centred_text(f, draw, ImVec2(c.x - 3, c.y), 7.5f, ink, "M", ui::FontFamily::Bold);
        draw.AddLine(ImVec2(c.x + 4, c.y - 2.5f), ImVec2(c.x + 4, c.y + 2.5f), ink, 1.1f);
        draw.AddLine(ImVec2(c.x + 2.2f, c.y + 0.8f), ImVec2(c.x + 4, c.y + 2.5f), ink, 1.1f);
        draw.AddLine(ImVec2(c.x + 5.8f, c.y + 0.8f), ImVec2(c.x + 4, c.y + 2.5f), ink, 1.1f);
        return;
    }
    // The default for unknown kinds and for a name ending in a dot. The chain below replaces glyph
    // and colour together, and the colour is resolved once afterwards.
    Badge badge{"\u00b7", widgets::theme_pair(widgets::Token::text_block_muted)};
    if (kind == "toml" || kind == "yaml" || kind == "yml") badge = {"\u2699", theme_pair(widgets::Token::text_override)};
    else if (kind == "png" || kind == "jpg" || kind == "jpeg" || kind == "svg" || kind == "gif")
        badge = {"I", theme_pair(widgets::Token::file_image)};
    else if (kind == "sh" || kind == "bash") badge = {"$", theme_pair(widgets::Token::file_shell)};
    else if (kind == "py") badge = {"P", theme_pair(widgets::Token::file_python)};
    else if (kind == "rs") badge = {"R", theme_pair(widgets::Token::file_rust)};
    else if (kind == "go") badge = {"G", theme_pair(widgets::Token::file_go)};
    const ImU32 colour = badge.colour();
    // Three strengths of one colour keep the glyph readable: a faint disc, a stronger ring and the
    // glyph at full strength. A segment count of 0 lets ImGui choose one for the radius.
    draw.AddCircleFilled(c, 6.5f, scaled(colour, 0.28f));
    draw.AddCircle(c, 6.5f, scaled(colour, 0.7f), 0, 1);
    centred_text(f, draw, c, 8, colour, badge.glyph);
}

// Matches the whole label and folders only, so a file named "build" or a folder named "build2"
// keeps the ordinary ink.
bool is_build_folder(const tools::TreeRow& row) {
    static constexpr std::array<std::string_view, 5> kNames = {"dist", ".git", "build", "target", "node_modules"};
    return row.is_dir && std::find(kNames.begin(), kNames.end(), row.label) != kNames.end();
}

void draw_header(ui::Frame& f, const tools::ExplorerState& explorer, float width) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Reserves the header's space in the layout first; the painting below goes through the draw
    // list, which does not move the cursor.
    ImGui::Dummy(ImVec2(width, kHeaderHeight));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(ImVec2(min.x + 4, min.y + 1), ImVec2(min.x + width - 4, min.y + kHeaderHeight - 1), kHeaderFill(), 6);
    const float cy = min.y + kHeaderHeight / 2;
    const fs::path name = explorer.root.filename();
    // A root such as "/" or one ending in a slash has an empty filename, and "." says nothing
    // useful, so these show the whole path. "/work/demo" shows "demo".
    const std::string label = core::lossy_utf8(name.empty() || name == "." ? explorer.root.native() : name.native());
    text_at(f, draw, ImVec2(min.x + 14, cy - 11 * 0.6f), 11, kChevron(), "\u2304");
    paint_tree_folder_icon(draw, ImVec2(min.x + 33, cy));
    text_at(f, draw, ImVec2(min.x + 46, cy - 13 * 0.6f), 13, kStrong(), label, ui::FontFamily::Bold);
}

// The inline field of the entry being renamed: Escape cancels, Enter or a
// click elsewhere commits.
void draw_rename_field(ui::Frame& f, tools::ExplorerState& explorer, const tools::TreeRow& row, ImVec2 min, ImVec2 max,
                       std::optional<std::pair<fs::path, std::string>>& committed) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 box_min(min.x, min.y + 2), box_max(max.x - 6, max.y - 2);
    draw.AddRectFilled(box_min, box_max, kRenameFill(), 4);
    draw.AddRect(box_min, box_max, kRenameBorder(), 4);
    // Read before the field is drawn, because a field that Escape closes also counts as
    // deactivated. The test at the end looks at `escape` first, so a cancel is not taken for a
    // commit.
    const bool escape = f.key_pressed(ImGuiKey_Escape);
    // Applies to the next field, so it has to come before the input. The flag is cleared at once;
    // left set, it would pull the focus back on every frame and a click elsewhere could not end
    // the rename.
    if (explorer.rename_focus) {
        f.focus_next_field();
        explorer.rename_focus = false;
    }
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    // `GetFontSize` gives the size of the font just pushed, so this has to follow `PushFont`. With
    // the vertical frame padding set to zero below, the field is as tall as its text and this
    // centres it, one point higher.
    ImGui::SetCursorScreenPos(ImVec2(box_min.x + 4, (min.y + max.y) / 2 - ImGui::GetFontSize() / 2 - 1));
    ImGui::SetNextItemWidth(box_max.x - box_min.x - 8);
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    const bool entered = widgets::input_text("##tree_rename", explorer.rename_text, ImGuiInputTextFlags_EnterReturnsTrue);
    // Asks about the last item submitted, so nothing may be submitted between the field and this
    // line.
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    // Cancelling clears the target here, while a commit only reports the path and text and leaves
    // the target set. The text is passed on as typed, even when empty or unchanged.
    if (escape) explorer.rename_target.reset();
    else if (entered || left) committed = std::pair(row.path, explorer.rename_text);
}

// Submits the row's item first and reads its pointer state, then paints over the same rectangle
// and finally turns that state into actions. Nothing in the tree changes here, so the remaining
// rows of the frame are drawn from the same list.
void draw_row(ui::Frame& f, tools::ExplorerState& explorer, const tools::TreeRow& row, float width,
              std::vector<TreeAction>& actions, std::optional<std::pair<fs::path, std::string>>& committed) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + kRowHeight);
    // The path makes the shared "tree_row" id distinct, even for entries with the same label in
    // different folders.
    ImGui::PushID(row.path.c_str());
    // The row being renamed leaves the pointer to its field.
    const bool renaming = explorer.rename_target == row.path;
    if (renaming) ImGui::Dummy(ImVec2(width, kRowHeight));
    else ImGui::InvisibleButton("tree_row", ImVec2(width, kRowHeight),
                                ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = !renaming && ImGui::IsItemHovered();
    const bool clicked = hovered && ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    const bool secondary = hovered && ImGui::IsItemClicked(ImGuiMouseButton_Right);
    // Does not depend on `hovered`, since a quick drag may already have left the row while its
    // button is still active. Once `drag_path` is set, the start is not reported again.
    const bool dragging =
        !renaming && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !explorer.drag_path;
    ImGui::PopID();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const bool selected = explorer.selected == row.path;
    if (selected) draw.AddRectFilled(min, max, kHeaderFill());
    else if (hovered) draw.AddRectFilled(min, max, kHoverFill());
    // Each level shifts the row by 14 points. At depth 2 this is 36 from the left edge, which puts
    // the chevron's centre at 41, the icon's at 57 and the label at 68.
    const float x0 = min.x + 8 + static_cast<float>(row.depth) * kIndent;
    const float cy = (min.y + max.y) / 2;
    if (row.is_dir) {
        centred_text(f, draw, ImVec2(x0 + 5, cy), 11, kChevron(), row.expanded ? "\u2304" : "\u203a");
        paint_tree_folder_icon(draw, ImVec2(x0 + 21, cy));
    } else {
        paint_file_badge(f, draw, ImVec2(x0 + 21, cy), row.label);
    }
    if (renaming) {
        draw_rename_field(f, explorer, row, ImVec2(x0 + 32, min.y), max, committed);
        // The field moved the layout cursor to its own place. Putting it at the row's lower left
        // corner makes the next row start where the clipper expects it.
        ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    } else {
        // The build folder ink wins over the selected one, so such a folder keeps it even when
        // selected.
        const ImU32 ink = is_build_folder(row) ? kBuildName() : selected ? kStrong() : kName();
        text_at(f, draw, ImVec2(x0 + 32, cy - 12.5f * 0.6f), 12.5f, ink, row.label);
    }
    // The second press of a double click also counts as a click, so it is tested first. A file is
    // selected by the first press and opened by the second; a folder toggles on the first and
    // ignores the second, which would otherwise toggle it back.
    if (double_clicked) {
        if (!row.is_dir) actions.push_back({TreeAction::Kind::Open, row.path});
    } else if (clicked) {
        actions.push_back({row.is_dir ? TreeAction::Kind::Toggle : TreeAction::Kind::Select, row.path});
    }
    if (secondary) {
        // The place where the button went down, not where the pointer is now. The selection
        // follows the menu request, so the row the menu is about is also highlighted.
        const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Right];
        actions.push_back({TreeAction::Kind::ContextMenu, row.path, at.x, at.y, row.is_dir});
        actions.push_back({TreeAction::Kind::Select, row.path});
    }
    if (dragging) actions.push_back({TreeAction::Kind::DragStart, row.path});
}

// The label is part of the item's id, so two items of one menu must not share a label.
bool menu_item(ui::Frame& f, const std::string& label) {
    const bool clicked = ImGui::InvisibleButton(("tree_ctx_item" + label).c_str(), ImVec2(kMenuWidth, kMenuItemHeight));
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(min, max, kMenuHover(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    text_at(f, draw, ImVec2(min.x + 12, (min.y + max.y) / 2 - 12.5f * 0.6f), 12.5f, kStrong(), label);
    return clicked;
}

void menu_separator() {
    ImGui::Dummy(ImVec2(kMenuWidth, 3));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + kMenuWidth, at.y + 1), kMenuRule());
    ImGui::Dummy(ImVec2(kMenuWidth, 4));
}

// This order is the order on screen. The height estimate and the drawing both walk this array, so
// an added item is counted in both.
constexpr ExplorerMenuItem kMenuItems[] = {
    ExplorerMenuItem::OpenInNewPane, ExplorerMenuItem::OpenInNewTab, ExplorerMenuItem::RevealInFiles,
    ExplorerMenuItem::Rename,        ExplorerMenuItem::Delete,       ExplorerMenuItem::AttachContext,
    ExplorerMenuItem::CopyPath,      ExplorerMenuItem::CopyRelativePath};
constexpr bool separated(ExplorerMenuItem item) {
    return item == ExplorerMenuItem::AttachContext || item == ExplorerMenuItem::CopyPath;
}
// The card's height: its items, the separators' 3 + 1 + 4 points and 5
// points above and below.
constexpr float menu_height() {
    // With eight items, two of them separated, this gives 10 + 8 * 27 + 2 * 8 = 242.
    float height = 10;
    for (ExplorerMenuItem item : kMenuItems) height += kMenuItemHeight + (separated(item) ? 8 : 0);
    return height;
}

// The open menu at its place, kept 8 points inside the screen's edges: it
// opens upward from the click when it would pass the bottom.
void draw_menu(ui::Frame& f, const tools::ExplorerState& explorer, tools::ExplorerInput& input) {
    bool close = f.consume_key({}, ImGuiKey_Escape);
    // `|=` does not short-circuit, so the backdrop is still drawn in the frame where Escape closes
    // the menu.
    close |= widgets::show_popup_area(f, "tree_ctx_backdrop");
    const ui::Rect screen = f.screen_rect();
    // The size the card had when last drawn (the text size scales it), else
    // the one its rows add up to.
    const ui::Rect drawn = f.area_rect("tree_ctx_menu");
    const float width = drawn.width() > 0 ? drawn.width() : kMenuWidth;
    const float height = drawn.height() > 0 ? drawn.height() : menu_height();
    // On a screen 1000 wide with a 190 wide card, a click at 900 places the card at 802.
    const float x = std::min(explorer.menu->x, screen.max.x - width - 8);
    float y = explorer.menu->y;
    // Opening upward puts the card's bottom edge at the click. With a height of 242 on a screen
    // from 0 to 600, a click at 500 gives 742, past 592, so the card starts at 258. If there is
    // too little room above as well, it starts 8 points below the top.
    if (y + height > screen.max.y - 8) y = std::max(screen.min.y + 8, y - height);
    std::optional<ExplorerMenuItem> chosen;
    if (f.begin_area(ui::area("tree_ctx_menu", ui::Layer::Foreground).at(ImVec2(x, y)))) {
        widgets::card_behind(kMenuWidth, ImVec2(0, 5), 7, kMenuFill(), kMenuBorder(), [&] {
            for (ExplorerMenuItem item : kMenuItems) {
                if (separated(item)) menu_separator();
                if (menu_item(f, tools::explorer_menu_label(explorer, item))) chosen = item;
            }
        });
    }
    f.end_area();
    // Choice and dismissal are reported separately and `explorer.menu` is left as it is, so the
    // menu is drawn again until the state's owner clears it.
    input.menu_choice = chosen;
    input.is_menu_dismissed = close;
}

constexpr float kNoticeHeight = 34;

// The running file operation, or the last one's notice with its Undo.
void draw_notice(ui::Frame& f, tools::ExplorerState& explorer, const ui::Rect& strip) {
    // Expects a running operation or a notice. The running one takes precedence: its text replaces
    // the notice and Undo is not offered meanwhile.
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 min(strip.min.x + 6, strip.min.y + 2), max(strip.max.x - 6, strip.max.y - 6);
    draw.AddRectFilled(min, max, kMenuFill(), 6);
    draw.AddRect(min, max, kMenuBorder(), 6);
    const float cy = (min.y + max.y) / 2;
    float text_right = max.x - 10;
    if (!explorer.running_op && explorer.notice && explorer.notice->undo) {
        const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, 12, "Undo");
        const ImVec2 at(max.x - 10 - size.x, cy - size.y / 2);
        ImGui::SetCursorScreenPos(at);
        // Runs in the middle of drawing with the mutable state, so the text below tests the
        // operation and the notice afresh instead of relying on the check above.
        if (ImGui::InvisibleButton("explorer_undo", size)) tools::undo_trash(explorer);
        if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
        text_at(f, draw, at, 12, kRenameBorder(), "Undo");
        text_right = at.x - 8;
    }
    const std::string text =
        explorer.running_op ? tools::file_op_running_text(*explorer.running_op) : explorer.notice ? explorer.notice->text : "";
    // Cuts a long text off 8 points before Undo, or 10 points before the card's edge when there is
    // no Undo.
    draw.PushClipRect(min, ImVec2(text_right, max.y), true);
    text_at(f, draw, ImVec2(min.x + 10, cy - 12 * 0.6f), 12, kStrong(), text);
    draw.PopClipRect();
}

} // namespace

tools::ExplorerInput draw_explorer_tab(ui::Frame& f, tools::ExplorerState& explorer, const ui::Rect& body) {
    tools::ExplorerInput input;
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y + 2));
    // Read once, so the space taken from the tree and the strip drawn later agree within the
    // frame.
    const bool noticed = explorer.running_op || explorer.notice;
    const float strip = noticed ? kNoticeHeight : 0;
    // ImGui reads a child size of zero or less as a request for the remaining space, hence the
    // minimum of 1. A body 400 high with a notice leaves 400 - 2 - 34 = 364 for the tree.
    const ImVec2 size(std::max(1.0f, body.width()), std::max(1.0f, body.height() - 2 - strip));
    if (ImGui::BeginChild("explorer_tree", size, false)) {
        // Measured inside the child, so a vertical scrollbar is already taken off and rows do not
        // run beneath it.
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        draw_header(f, explorer, width);
        // Rows only report actions while drawn; they are applied after the tree.
        const std::vector<tools::TreeRow>& rows = tools::shown_rows(explorer);
        // Submits just the rows in view, so a frame's cost follows the height of the tab and not
        // the size of the tree.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(rows.size()), kRowHeight);
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                draw_row(f, explorer, rows[static_cast<std::size_t>(i)], width, input.tree, input.rename);
        // Moves the cursor past the last row, drawn or not, so the gap below comes after the whole
        // list.
        clipper.End();
        ImGui::Dummy(ImVec2(width, 8));
    }
    // ImGui needs this call even when `BeginChild` returned false, so it stands outside the
    // condition.
    ImGui::EndChild();
    if (noticed) draw_notice(f, explorer, ui::Rect{ImVec2(body.min.x, body.max.y - strip), body.max});
    // `draw_menu` dereferences `explorer.menu` without testing it, so this check is its
    // precondition.
    if (explorer.menu) draw_menu(f, explorer, input);
    return input;
}

} // namespace qov::tools::view
