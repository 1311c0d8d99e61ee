// app/src/app/frame/drive_view.cpp
#include "app/src/app/frame/drive_view.hpp"

#include <string>
#include <vector>

#include "app/src/agent/ui/markdown.hpp"
#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"
#include "app/src/core/background.hpp"
#include "app/src/tools/drive.hpp"
#include "app/src/tools/secrets.hpp"
#include "imgui.h"
#include "platform/src/utf8.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;
using tools::DriveEditor;
using tools::DriveKind;
using tools::ToolsAction;

// Draws the Drive tree in its tab and the editor for the object opened from it, once per frame,
// straight from the state in DrivePanel. The tab paints its header, search box, "New" menu and
// rows. Row clicks are gathered as events while the tree is walked and applied afterwards, and
// anything meant for the rest of the app comes back as an optional ToolsAction. The editor looks
// at which draft its variant holds and hands it to the matching form, which edits the draft in
// place. Only the Markdown preview cache is kept outside that state.
const Themed kStrong{rgb(23, 24, 27), rgb(225, 225, 225)};
const Themed kRowText{rgb(61, 64, 70), rgb(184, 190, 202)};
const Themed kGrey{rgb(95, 97, 103), rgb(128, 128, 128)};
const Themed kAccent{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kWarning{rgb(125, 88, 0), rgb(232, 180, 76)};
const Themed kDanger{rgb(179, 36, 47), rgb(204, 80, 80)};
const Themed kSelectedFill{rgb(221, 226, 236), rgb(36, 42, 56)};
const Themed kHoverFill{rgb(237, 239, 244), rgb(26, 30, 40)};
const Themed kEditorFill{rgb(255, 255, 255), rgb(22, 22, 22)};
const Themed kEditorHeader{rgb(240, 241, 242), rgb(13, 13, 13)};
const Themed kDivider{rgb(216, 217, 220), rgb(36, 36, 36)};
const Themed kPillFill{rgb(242, 243, 246), rgb(20, 24, 33)};
const Themed kBoxBorder{rgb(234, 238, 247), rgb(40, 48, 68)};
const Themed kBoxFill{rgb(255, 255, 255), rgb(14, 17, 24)};
const Themed kChipFill{rgb(228, 237, 255), rgb(28, 44, 68)};
const Themed kChipText{rgb(18, 87, 201), rgb(127, 179, 255)};
const Themed kWorkflowIcon{rgb(122, 83, 8), rgb(216, 165, 74)};
const Themed kCardFill{rgb(255, 255, 255), rgb(24, 26, 31)};

constexpr float kRowHeight = 26;

// Paints through the draw list, so it neither moves the layout cursor nor adds an item. Both ends
// of the text are passed, so the view needs no terminating zero.
void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
             ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

// Measures first, then shifts back by half the extent: a text of 20 by 10 centred on (100, 50)
// starts at (90, 45).
void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text);
}

// Draws each icon by offsets of a few pixels around the centre c, with no image or layout item
// involved. A new DriveKind needs a case here, or its rows show no icon.
void paint_kind_icon(ui::Frame& f, ImDrawList& draw, DriveKind kind, ImVec2 c) {
    switch (kind) {
    case DriveKind::Folder: {
        // The six points run clockwise from the top left, with the slanted step of the folder's
        // tab between the second and third. The closed flag draws the left edge, so the first
        // point isn't repeated.
        const ImVec2 points[] = {{c.x - 6.5f, c.y - 4.5f}, {c.x - 2, c.y - 4.5f}, {c.x - 0.5f, c.y - 3},
                                 {c.x + 6.5f, c.y - 3},    {c.x + 6.5f, c.y + 5}, {c.x - 6.5f, c.y + 5}};
        draw.AddPolyline(points, 6, kGrey(), ImDrawFlags_Closed, 1.1f);
        break;
    }
    case DriveKind::Workflow: centred_text(f, draw, c, 9.5f, kWorkflowIcon(), "$_"); break;
    case DriveKind::Prompt:
        draw.AddRect(ImVec2(c.x - 6, c.y - 5), ImVec2(c.x + 6, c.y + 3), kGrey(), 2.5f, 0, 1.1f);
        draw.AddLine(ImVec2(c.x - 3, c.y + 3), ImVec2(c.x - 4, c.y + 6), kGrey(), 1.1f);
        break;
    case DriveKind::Notebook:
        draw.AddRect(ImVec2(c.x - 5, c.y - 6), ImVec2(c.x + 5, c.y + 6), kGrey(), 1.5f, 0, 1.1f);
        draw.AddLine(ImVec2(c.x - 2.5f, c.y - 2), ImVec2(c.x + 2.5f, c.y - 2), kGrey(), 1);
        draw.AddLine(ImVec2(c.x - 2.5f, c.y + 1.5f), ImVec2(c.x + 2.5f, c.y + 1.5f), kGrey(), 1);
        break;
    case DriveKind::Env: centred_text(f, draw, c, 8.5f, kGrey(), "(x)"); break;
    case DriveKind::Rules: centred_text(f, draw, c, 11, kGrey(), "\u00a7"); break;
    }
}

// A small square button with a centred glyph and a tooltip.
bool glyph_button(ui::Frame& f, const std::string& id, std::string_view glyph, std::string_view tip, ImVec2 size,
                  ImU32 ink, float glyph_size = 12) {
    // The invisible button reserves the space and takes the click. The look is painted over its
    // rectangle afterwards, fill first and glyph second, so the hover fill stays behind the glyph.
    // The id must be unique within the window.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (hovered) {
        draw.AddRectFilled(min, max, kHoverFill(), 5);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    centred_text(f, draw, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), glyph_size, ink, glyph);
    // Painting through the draw list added no item, so the button is still the last item when the
    // tooltip is asked for.
    if (!tip.empty()) hover_text(tip);
    return clicked;
}

// Draws one folder level and calls itself for each open subfolder, one depth further in. Clicks
// are only appended to events, so the open folders and the selection stay as they are until
// draw_drive_tab applies the events after the walk.
void draw_rows(ui::Frame& f, tools::DrivePanel& drive, const fs::path& folder, int depth,
               std::vector<tools::DriveRowEvent>& events) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Runs again every frame for every open folder, with the search text and sort order applied at
    // each level.
    for (const tools::DriveRow& row : tools::drive_rows(folder, drive.search, drive.sort_descending)) {
        const bool is_folder = row.kind == DriveKind::Folder;
        // Stays false for anything but a folder, which also keeps the recursion at the end of the
        // loop to folders.
        const bool open = is_folder && tools::drive_folder_open(drive, row.path);
        // ImGui asserts on an invisible button of zero width, hence the minimum of one pixel in a
        // very narrow panel.
        const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
        // The full path is part of the id, so files with the same name in different folders don't
        // share one button.
        const std::string id = "drive_row" + row.path.string();
        if (ImGui::InvisibleButton(id.c_str(), ImVec2(width, kRowHeight)))
            events.push_back({is_folder ? tools::DriveRowEvent::Kind::ToggleFolder : tools::DriveRowEvent::Kind::OpenObject,
                              row.path});
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const bool selected = drive.selected == row.path;
        // A selected row keeps its own fill while hovered. The fill is inset by 6 pixels at the
        // sides and 1 above and below, but the whole row stays clickable.
        if (selected || hovered)
            draw.AddRectFilled(ImVec2(min.x + 6, min.y + 1), ImVec2(max.x - 6, max.y - 1),
                               selected ? kSelectedFill() : kHoverFill(), 6);
        // Each level indents by 14 pixels. At depth 2, x is 38 past the row's left edge, which
        // puts the arrow's centre at 42, the icon's centre at 57 and the name at 70.
        const float x = min.x + 10 + 14.0f * static_cast<float>(depth);
        const float cy = (min.y + max.y) / 2;
        if (is_folder) centred_text(f, draw, ImVec2(x + 4, cy), 11, kGrey(), open ? "\u2304" : "\u203a");
        paint_kind_icon(f, draw, row.kind, ImVec2(x + 19, cy));
        const float size = 12.5f;
        const std::string name = row.name;
        text_at(f, draw, ImVec2(x + 32, cy - size * 0.6f), size, selected ? kStrong() : kRowText(), name);
        // The tooltip is for files only, and an empty age text means there is none to show.
        if (hovered && !is_folder) {
            const std::string edited = tools::format_edited_ago(row.path);
            if (!edited.empty()) hover_text(name + "\n" + edited);
        }
        // Recursing right after the folder's own row places its children directly beneath it in
        // the same layout flow.
        if (open) draw_rows(f, drive, row.path, depth + 1, events);
    }
}

struct NewEntry {
    const char* label;
    tools::DriveNewKind kind;
};
// The menu lists the entries in this order, and the chosen kind goes to drive_new_object as it
// stands.
constexpr NewEntry kNewEntries[] = {
    {"Folder", tools::DriveNewKind::Folder},     {"Workflow", tools::DriveNewKind::Workflow},
    {"Prompt", tools::DriveNewKind::Prompt},     {"Notebook", tools::DriveNewKind::Notebook},
    {"Rules", tools::DriveNewKind::Rules},       {"Environment variables", tools::DriveNewKind::Env},
};

// Has to run every frame, in the same ImGui id scope that opened the popup. When BeginPopup
// returns false the popup is closed, by a choice, Escape or a click elsewhere, and the flag in the
// panel is cleared to match.
std::optional<ToolsAction> draw_new_menu(ui::Frame& f, tools::DrivePanel& drive, platform::SteadyTime now) {
    std::optional<ToolsAction> result;
    if (ImGui::BeginPopup("drive_new")) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
        // A clicked Selectable closes its popup by itself, so new_menu_open is cleared by the else
        // branch in a later frame.
        for (const NewEntry& entry : kNewEntries)
            if (ImGui::Selectable(entry.label)) result = tools::drive_new_object(drive, entry.kind, now);
        ImGui::PopFont();
        ImGui::EndPopup();
    } else {
        drive.new_menu_open = false;
    }
    return result;
}

// The card of a clicked workflow row: its title, arguments and command,
// which a click puts into the focused prompt.
std::optional<ToolsAction> draw_workflow_card(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body) {
    // A copy, because several branches below reset workflow_card while the path may still be
    // needed.
    const fs::path path = *drive.workflow_card;
    // The file is read again each frame while the card is open. The reference below points into
    // this local, so the record stays valid even after the card is reset.
    const tools::LoadedObject<records::Workflow> loaded = tools::load_workflow_file(path);
    const records::Workflow& workflow = loaded.record;
    std::optional<ToolsAction> result;
    const ImVec2 at(body.max.x + 8, body.min.y + 40);
    // Escape is taken before anything is drawn, so the card is already gone in the frame of the
    // key press.
    if (f.consume_key({}, ImGuiKey_Escape)) {
        drive.workflow_card.reset();
        return result;
    }
    // end_area is called on this path too, so each begin_area has its matching end.
    if (!f.begin_area(ui::area("drive_workflow_card", ui::Layer::Foreground).at(at))) {
        f.end_area();
        return result;
    }
    card_behind(430, ImVec2(14, 12), 10, kCardFill(), kBoxBorder(), [&] {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
        ImGui::TextColored(ImColor(kGrey()), "%s", tools::format_edited_ago(path).c_str());
        ImGui::PopFont();
        ImGui::SameLine();
        // The last item is still the age text, so the shift makes up the rest of a 300 pixel
        // column: a text 80 wide moves the button by 220. The button therefore starts at the same
        // place for any text up to 300 wide, and a longer one simply pushes it along.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, 300 - ImGui::GetItemRectSize().x));
        // The result of replacing the editor is ignored, so the card closes whether or not the
        // editor took the workflow.
        if (secondary_button(f, "Edit workflow")) {
            (void)tools::replace_drive_editor(drive.editor, tools::load_workflow_editor(path));
            drive.workflow_card.reset();
        }
        ImGui::SameLine();
        if (close_button(f, "wf_card_close", 20, 12.5f)) drive.workflow_card.reset();
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 15));
        // Names, descriptions and commands go in as arguments to "%s", since a percent sign in
        // them would otherwise be read as a format.
        ImGui::TextColored(ImColor(kStrong()), "%s", workflow.name.empty() ? "Untitled" : workflow.name.c_str());
        ImGui::PopFont();
        if (!workflow.description.empty()) ImGui::TextColored(ImColor(kGrey()), "%s", workflow.description.c_str());
        // Each name is followed by SameLine, so the cursor stays on that row until the NewLine
        // after the loop ends it. Without arguments that NewLine leaves one blank line.
        for (const std::string& name : tools::workflow_arguments(workflow.command)) {
            ImGui::TextColored(ImColor(kChipText()), "{%s}", name.c_str());
            ImGui::SameLine();
        }
        ImGui::NewLine();
        ImGui::PushFont(f.font(ui::FontFamily::Monospace, 12));
        // The wrap position is counted from the current cursor, which keeps long commands within
        // 400 pixels.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 400);
        ImGui::TextColored(ImColor(kStrong()), "%s", workflow.command.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        // Refers to the last item, the command text. Popping the wrap position and the font adds
        // no item, but a widget placed in between would take over the click.
        if (ImGui::IsItemClicked()) {
            // The command is handed over as written, placeholders included. Nothing is run here;
            // the caller receives the action and puts it into the prompt.
            result = ToolsAction{ToolsAction::Kind::SetPrompt, workflow.command, {}};
            drive.workflow_card.reset();
        }
        if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
        ImGui::TextColored(ImColor(kGrey()), "Click the command to insert it");
    });
    f.end_area();
    return result;
}

} // namespace

// Returns at most one action per frame. The "New" menu, the row events and the workflow card are
// asked in that order, and a later answer replaces an earlier one.
std::optional<ToolsAction> draw_drive_tab(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                          platform::SteadyTime now) {
    std::optional<ToolsAction> result;
    ImGui::SetCursorScreenPos(ImVec2(body.min.x + 12, body.min.y + 6));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13.5f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImColor(kStrong()), "Qov Drive");
    ImGui::PopFont();
    ImGui::SameLine();
    // Two buttons of 22 with a gap of 4 take 48 pixels, so starting 62 from the right edge leaves
    // a margin of 14.
    ImGui::SetCursorScreenPos(ImVec2(body.max.x - 62, body.min.y + 4));
    if (glyph_button(f, "drive_hdr0", "\u2191\u2193", "Sort", ImVec2(22, 22), kGrey()))
        drive.sort_descending = !drive.sort_descending;
    ImGui::SameLine(0, 4);
    // True only in the frame in which the box is switched on, not while it stays visible.
    bool search_opened = false;
    if (glyph_button(f, "drive_hdr1", "\u2315", "Search", ImVec2(22, 22), kGrey())) {
        drive.search_shown = !drive.search_shown;
        search_opened = drive.search_shown;
        // Hiding the box also empties the query, as the rows would otherwise stay filtered by a
        // text nobody can see.
        if (!drive.search_shown) drive.search.clear();
    }
    if (drive.search_shown) {
        ImGui::SetCursorScreenPos(ImVec2(body.min.x + 10, ImGui::GetCursorScreenPos().y + 4));
        (void)draw_tools_search_box(f, body.width() - 20, "drive_search", drive.search, "Search drive", search_opened);
    }
    // The section line with its "+" menu.
    ImGui::SetCursorScreenPos(ImVec2(body.min.x + 12, ImGui::GetCursorScreenPos().y + 6));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImColor(kGrey()), "PERSONAL");
    ImGui::PopFont();
    ImGui::SameLine();
    // The button is 22 wide, so it ends 12 pixels from the right edge, matching the label's margin
    // on the left.
    ImGui::SetCursorScreenPos(ImVec2(body.max.x - 34, ImGui::GetCursorScreenPos().y));
    // OpenPopup and the BeginPopup in draw_new_menu must see the same id stack. Both run in this
    // window without a pushed id, and the call below shows the popup in this same frame.
    if (glyph_button(f, "drive_plus", "+", "New", ImVec2(22, 22), kGrey(), 15)) {
        drive.new_menu_open = true;
        ImGui::OpenPopup("drive_new");
    }
    if (std::optional<ToolsAction> made = draw_new_menu(f, drive, now)) result = made;

    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, top.y + 2));
    std::vector<tools::DriveRowEvent> events;
    // The rows get all the height that is left: with the cursor at 130 and the body ending at 600,
    // that is 468. The minimum of 1 matters because ImGui reads a zero or negative child size as
    // relative to the remaining space.
    if (ImGui::BeginChild("drive_rows", ImVec2(body.width(), std::max(1.0f, body.max.y - top.y - 2)), false)) {
        // Without vertical spacing the rows touch, so the pointer never falls into a gap between
        // two of them.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        draw_rows(f, drive, tools::personal_folder(drive), 0, events);
        ImGui::PopStyleVar();
    }
    // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
    // outside the condition.
    ImGui::EndChild();
    // Applied once the tree is complete and its window is closed, so no row is drawn from a
    // half-changed panel.
    for (const tools::DriveRowEvent& event : events)
        if (std::optional<ToolsAction> done = tools::apply_drive_row_event(drive, event, now)) result = done;
    // Checked after the events, so a card they set appears in the same frame.
    if (drive.workflow_card)
        if (std::optional<ToolsAction> chosen = draw_workflow_card(f, drive, body)) result = chosen;
    return result;
}

namespace {

// Painted by hand, so the Dummy is what reserves its space and lets the next button follow 10
// pixels to the right. The padding is 9 on each side and 3 above and below, which gives the 18 and
// 6 added to the text's size.
void toolbar_pill(ui::Frame& f) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    const ImVec2 extent = ImGui::CalcTextSize("Personal");
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(extent.x + 18, extent.y + 6);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kPillFill(), 10);
    draw.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kBoxBorder(), 10);
    draw.AddText(ImVec2(at.x + 9, at.y + 3), kGrey(), "Personal");
    ImGui::Dummy(size);
    ImGui::PopFont();
    ImGui::SameLine(0, 10);
}

void section_label(ui::Frame& f, const char* text) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::TextColored(ImColor(kGrey()), "%s", text);
    ImGui::PopFont();
}

// The item width of -1 stretches the field to the right edge. Read-only still allows the text to
// be selected and copied, unlike a disabled field.
void title_field(ui::Frame& f, const char* id, std::string& text, bool read_only) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 16.5f));
    ImGui::SetNextItemWidth(-1);
    input_text(id, text, read_only ? ImGuiInputTextFlags_ReadOnly : 0, "Add a title");
    ImGui::PopFont();
}

void line_field(ui::Frame& f, const char* id, std::string& text, const char* hint, bool read_only) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    ImGui::SetNextItemWidth(-1);
    input_text(id, text, read_only ? ImGuiInputTextFlags_ReadOnly : 0, hint);
    ImGui::PopFont();
}

// Edits the text in place and reports whether it changed in this frame. The pushed styles apply to
// this one field, so the pops must match the pushes: three variables, two colours and one font.
bool text_area(ui::Frame& f, const char* id, std::string& text, const char* hint, float height, bool mono,
               bool read_only) {
    ImGui::PushFont(f.font(mono ? ui::FontFamily::Monospace : ui::FontFamily::Proportional, mono ? 11.5f : 12.5f));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kBoxFill());
    ImGui::PushStyleColor(ImGuiCol_Border, kBoxBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(11, 11));
    const bool changed = ui::input_string_lines(id, hint, text, ImVec2(-1, height),
                                                read_only ? ImGuiInputTextFlags_ReadOnly : 0);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    return changed;
}

// The names are parsed from the command every frame, so the chips follow the typing. With no
// placeholders nothing is drawn, not even the heading or its spacing.
void argument_chips(ui::Frame& f, const std::string& command) {
    const std::vector<std::string> names = tools::workflow_arguments(command);
    if (names.empty()) return;
    ImGui::Dummy(ImVec2(0, 8));
    section_label(f, "Arguments");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    for (const std::string& name : names) {
        // The chip is the text plus 7 pixels at each side and 3 above and below: a name of 40 by
        // 11 gets a box of 54 by 17. The Dummy of that size moves the layout past what the draw
        // list painted.
        const ImVec2 extent = ImGui::CalcTextSize(name.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(extent.x + 14, extent.y + 6);
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kChipFill(), 4);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 7, at.y + 3), kChipText(), name.c_str());
        ImGui::Dummy(size);
        ImGui::SameLine(0, 6);
    }
    // Ends the row that the last SameLine kept open, so the next widget starts below the chips.
    ImGui::NewLine();
    ImGui::PopFont();
}

// The disabled scope keeps the button visible but without clicks, so callers can chain the save
// directly onto the result.
bool save_button(ui::Frame& f, bool is_new, bool read_only) {
    ImGui::BeginDisabled(read_only);
    const bool clicked = primary_button(f, is_new ? "Create" : "Save");
    ImGui::EndDisabled();
    return clicked;
}

// Workflow and prompt forms close after a save that worked.
bool draw_workflow_form(ui::Frame& f, DriveEditor& editor, tools::WorkflowDraft& draft, const fs::path& personal) {
    // The optional holds the reason for being read-only, and its presence alone locks the fields.
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    // The save is tried only after a click, and the form asks to close only if it succeeded, so a
    // failed save keeps the draft on screen. A draft without a path has not been saved yet and
    // gets "Create". Saving before the fields are drawn writes the draft as edited up to the
    // previous frame.
    const bool close = save_button(f, !draft.path, ro) && tools::save_drive_editor(editor, personal);
    ImGui::Dummy(ImVec2(0, 12));
    title_field(f, "##wf_title", draft.workflow.name, ro);
    ImGui::Dummy(ImVec2(0, 2));
    line_field(f, "##wf_desc", draft.workflow.description, "Add a description", ro);
    ImGui::Dummy(ImVec2(0, 16));
    section_label(f, "Command");
    ImGui::Dummy(ImVec2(0, 6));
    text_area(f, "##wf_cmd", draft.workflow.command, "echo \"{argument}\"", 90, true, ro);
    // Called after the command field, so the chips already reflect a key typed in this frame.
    argument_chips(f, draft.workflow.command);
    return close;
}

// Follows the same save and close rule as the workflow form. The return value is true only in the
// frame of a successful save, and draw_drive_editor does the closing.
bool draw_prompt_form(ui::Frame& f, DriveEditor& editor, tools::PromptDraft& draft, const fs::path& personal) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    const bool close = save_button(f, !draft.path, ro) && tools::save_drive_editor(editor, personal);
    ImGui::Dummy(ImVec2(0, 12));
    title_field(f, "##pr_title", draft.prompt.title, ro);
    ImGui::Dummy(ImVec2(0, 2));
    line_field(f, "##pr_desc", draft.prompt.description, "Add a description", ro);
    ImGui::Dummy(ImVec2(0, 16));
    text_area(f, "##pr_body", draft.prompt.body,
              "Enter your prompt here (e.g. 'Create a function to sort an array of objects by date' or 'Help me "
              "debug this React component')",
              120, false, ro);
    ImGui::Dummy(ImVec2(0, 12));
    section_label(f, "Arguments");
    ImGui::SameLine();
    // The short circuit means a read-only prompt has no button at all. The placeholder goes to the
    // end of the body, not to the caret, and the body field above shows it from the next frame.
    if (!ro && glyph_button(f, "pr_arg", "+", "Insert an {argument} placeholder", ImVec2(20, 18), kGrey(), 14))
        draft.prompt.body += " {argument}";
    return close;
}

// The first column is the menu label, the second the value stored in a variable's source.
// draw_env_form compares against these same strings, so a new source has to be added in both
// places.
constexpr const char* kSourceRows[][2] = {
    {">_  Command", "command"}, {"\U0001F511 1Password", "1password"}, {"\U0001F511 LastPass", "lastpass"},
    {"abc Literal", "literal"},
};

// Values are resolved on a worker and never stored; a second Load while one
// runs does nothing.
void start_env_load(tools::DrivePanel& drive, const records::EnvSet& set) {
    // Holding the job is the mark that a load is running, so no separate flag is needed.
    if (drive.env_load) return;
    drive.env_load = spawn_job(
        [set]() -> std::optional<ToolsAction> {
            const tools::LoadedVariables loaded = tools::resolve_env_set(set, &tools::resolve_secret_reference);
            // Only a set that yields neither values nor failures ends without an action. If every
            // reference fails, the action is still sent, with no pairs and the text made from the
            // result.
            if (loaded.pairs.empty() && loaded.unresolved.empty()) return std::nullopt;
            return ToolsAction{ToolsAction::Kind::LoadEnv, tools::loaded_variables_text(loaded), loaded.pairs};
        },
        "env-load");
}

// Unlike the workflow and prompt forms this one returns nothing and stays open after a save.
// Clicks on a row's buttons are noted during the loop and carried out after it, where the list may
// change.
void draw_env_form(ui::Frame& f, tools::DrivePanel& drive, DriveEditor& editor,
                   tools::EnvDraft& draft, const fs::path& personal, const ui::Rect& rect) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    if (save_button(f, false, ro)) (void)tools::save_drive_editor(editor, personal);
    ImGui::SameLine(0, 6);
    // Loads the draft as it stands, unsaved edits included, and is offered for read-only sets too.
    if (secondary_button(f, "Load \u2304")) start_env_load(drive, draft.set);
    hover_text("Resolve values and export into the active session");
    ImGui::Dummy(ImVec2(0, 12));
    title_field(f, "##env_title", draft.set.title, ro);
    ImGui::Dummy(ImVec2(0, 2));
    line_field(f, "##env_desc", draft.set.description, "Add a description", ro);
    ImGui::Dummy(ImVec2(0, 16));
    section_label(f, "Variables");
    ImGui::SameLine();
    if (!ro && glyph_button(f, "env_add", "+", "Add a variable", ImVec2(20, 18), kGrey(), 14))
        draft.set.vars.push_back(records::EnvVar{"", "", "literal", ""});
    ImGui::Dummy(ImVec2(0, 6));
    // Erasing inside the loop would invalidate the reference to the current row and shift the
    // indexes still to come.
    std::optional<std::size_t> remove, open_menu;
    for (std::size_t i = 0; i < draft.set.vars.size(); ++i) {
        records::EnvVar& var = draft.set.vars[i];
        // The row number is part of each widget id, as all rows use the same labels and ImGui
        // would otherwise treat them as one field.
        const std::string n = std::to_string(i);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        ImGui::SetNextItemWidth(92);
        input_text(("##env_k" + n).c_str(), var.name, ro ? ImGuiInputTextFlags_ReadOnly : 0, "Variable");
        ImGui::PopFont();
        ImGui::SameLine(0, 4);
        // With 300 pixels left the value field gets 226. The remaining 74 hold the gap of 2 and
        // three buttons of 22, with 6 to spare. The field never shrinks below 60.
        const float width = std::max(60.0f, ImGui::GetContentRegionAvail().x - 118 + 44);
        ImGui::PushFont(f.font(ui::FontFamily::Monospace, 11.5f));
        ImGui::SetNextItemWidth(width);
        ImGuiInputTextFlags flags = ro ? ImGuiInputTextFlags_ReadOnly : 0;
        // Values are masked by default, and revealed holds the indexes of the rows shown in clear
        // text. The flag is chosen before the button below is handled, so a toggle shows in the
        // next frame.
        if (!draft.revealed.contains(i)) flags |= ImGuiInputTextFlags_Password;
        input_text(("##env_v" + n).c_str(), var.value, flags);
        ImGui::PopFont();
        const bool revealed = draft.revealed.contains(i);
        const bool sourced = var.source == "command" || var.source == "1password" || var.source == "lastpass";
        ImGui::SameLine(0, 2);
        if (glyph_button(f, "env_btn" + n + "_0", "\U0001F441", "Reveal", ImVec2(22, 24), revealed ? kAccent() : kGrey(), 11)) {
            // Erase returns how many entries it removed. Zero means the row was masked, so it is
            // inserted instead, and the two halves form a toggle.
            if (!draft.revealed.erase(i)) draft.revealed.insert(i);
        }
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_1", "\u26BF", "Value source", ImVec2(22, 24), sourced ? kAccent() : kGrey(), 11))
            open_menu = i;
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_2", "\u2013", "Remove", ImVec2(22, 24), kGrey(), 11)) remove = i;
        // An empty source counts as literal. Any other value gets the note, even one outside the
        // three that colour the source button.
        if (!var.source.empty() && var.source != "literal") {
            // The name field of 92 and its gap of 4 end at 96, so 98 puts the note under the
            // value.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 98);
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 9.5f));
            ImGui::TextColored(ImColor(kAccent()), "via %s", var.source.c_str());
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 2));
        }
        ImGui::Dummy(ImVec2(0, 5));
    }
    // Goes through the draft rather than a plain erase on the list, because revealed refers to
    // rows by index as well.
    if (!ro && remove) tools::remove_env_row(draft, *remove);
    if (!ro && open_menu) {
        // The popup is drawn over many frames, while open_menu lasts only for the one of the
        // click, so the row has to be remembered in the draft.
        draft.source_menu = open_menu;
        // Applies to the next window begun, so it must stay directly ahead of the popup.
        ImGui::SetNextWindowPos(ImVec2(rect.max.x - 170, rect.min.y + 200));
        ImGui::OpenPopup("env_source_menu");
    }
    // The toolkit's popup closes itself on Escape and on a click outside it.
    if (ImGui::BeginPopup("env_source_menu")) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        for (const auto& row : kSourceRows) {
            // ImGui shows only the part before "##"; the rest serves the id.
            if (ImGui::Selectable((std::string(row[0]) + "##env_src" + row[1]).c_str())) {
                // The index was stored in an earlier frame, so it is checked against the current
                // number of rows before use.
                if (draft.source_menu && *draft.source_menu < draft.set.vars.size())
                    draft.set.vars[*draft.source_menu].source = row[1];
                draft.source_menu.reset();
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopFont();
        ImGui::EndPopup();
    } else {
        // Reached whenever the popup is not open, so a row remembered from a dismissed menu can't
        // be changed later.
        draft.source_menu.reset();
    }
}

// One cache serves every preview. The static is created on first use, and the reference stays
// valid from then on.
agent_ui::MarkdownCache& preview_cache() {
    // Leaked: the preview may be drawn until the process exits.
    static auto* cache = new agent_ui::MarkdownCache;
    return *cache;
}

// Painted rather than a window of its own: a window would take the keyboard
// from the text field while the user goes on typing. Chosen with the keys.
void paint_insert_menu(ui::Frame& f, ImVec2 at, std::size_t highlighted) {
    constexpr float kWidth = 180, kRow = 20, kPad = 6, kSize = 12;
    ImDrawList& draw = f.painter(ui::Layer::Foreground);
    // The height follows the item list: five items would give 12 + 5 × 20 = 112 pixels. Nothing
    // here reacts to the mouse.
    const float height = kPad * 2 + kRow * static_cast<float>(tools::kInsertItems.size());
    draw.AddRectFilled(at, ImVec2(at.x + kWidth, at.y + height), kCardFill(), 8);
    draw.AddRect(at, ImVec2(at.x + kWidth, at.y + height), kBoxBorder(), 8);
    for (std::size_t i = 0; i < tools::kInsertItems.size(); ++i) {
        // Rows start below the padding, so the item at index 2 begins 46 pixels under the top
        // edge.
        const float top = at.y + kPad + kRow * static_cast<float>(i);
        if (i == highlighted)
            draw.AddRectFilled(ImVec2(at.x + 4, top), ImVec2(at.x + kWidth - 4, top + kRow), kSelectedFill(), 5);
        text_at(f, draw, ImVec2(at.x + 12, top + (kRow - kSize) / 2 - 1), kSize, kStrong(), tools::kInsertItems[i].label);
    }
}

// Has two modes, a rendered preview and a plain text field, and no save button: changes reach the
// file through autosave_step at the end. While editing, the order is menu keys, text field, menu
// painting, then the chosen insertion, since each step uses the result of the one before.
void draw_text_form(ui::Frame& f, DriveEditor& editor, tools::TextDraft& draft, platform::SteadyTime now) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey());
    // A colour of 0 is fully transparent, so the toggle looks like plain text until it is hovered.
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    if (ImGui::Button(draft.preview ? "Preview  \U0001F441" : "Editing  \u270E")) draft.preview = !draft.preview;
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    hover_text("Toggle preview");
    ImGui::Dummy(ImVec2(0, 6));
    if (draft.preview) {
        if (ImGui::BeginChild("nb_preview", ImVec2(0, 0), false)) {
            agent_ui::MarkdownCache& cache = preview_cache();
            // Starts the cache's new frame, so it comes before the rendering that uses the cache.
            agent_ui::begin_markdown_frame(cache);
            agent_ui::MdStyle style;
            style.family = ui::FontFamily::Proportional;
            style.light = light_theme();
            agent_ui::render_agent_markdown(f, cache, draft.text, style);
        }
        ImGui::EndChild();
        return;
    }
    std::optional<std::size_t> chosen;
    // The keys are consumed before the field is drawn. Otherwise an arrow would also move the
    // caret and Enter would add a line break to the text.
    if (draft.menu_open) {
        using K = tools::InsertKey;
        if (f.consume_key({}, ImGuiKey_Escape)) tools::insert_menu_key(draft, K::Escape);
        if (f.consume_key({}, ImGuiKey_DownArrow)) tools::insert_menu_key(draft, K::Down);
        if (f.consume_key({}, ImGuiKey_UpArrow)) tools::insert_menu_key(draft, K::Up);
        if (f.consume_key({}, ImGuiKey_Enter)) chosen = tools::insert_menu_key(draft, K::Enter);
    }
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    // Taken before the field is submitted, so it is the field's top left corner, from which the
    // menu is placed.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const char* hint = "Type text or Markdown, or '/' to insert\u2026";
    const ImGuiInputTextFlags flags = ro ? ImGuiInputTextFlags_ReadOnly : 0;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kEditorFill());
    const bool changed = ui::input_string_lines("##nb_text", hint, draft.text, ImVec2(-1, -1), flags);
    ImGui::PopStyleColor();
    // Must be read before another item is added, because the cursor lookup and the replacement
    // below address the field by this id.
    const ImGuiID field = ImGui::GetItemID();
    // Line height and character width are measured while the editor's font is still pushed.
    const float line_height = ImGui::GetTextLineHeight();
    const float char_width = ImGui::CalcTextSize("M").x;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const std::optional<ui::TextFieldCursor> cursor = ui::text_field_cursor(field);
    // The caret is passed on only if the field reports one.
    if (changed) tools::text_changed(draft, now, cursor ? std::optional(cursor->cursor) : std::nullopt);
    if (draft.menu_open && cursor && !chosen) {
        std::size_t line = 0, column = 0, at = 0, n = 0;
        while (at < draft.text.size() && n < cursor->cursor) {
            if (draft.text[at] == '\n') ++line, column = 0;
            else ++column;
            at = platform::next_utf8_char(draft.text, at);
            ++n;
        }
        // Places the menu just under the caret's line. The 11 pixels are the inset from the
        // field's corner, and line + 1 skips the line itself. Columns count as the width of an
        // "M", so with a proportional font the horizontal place is an estimate.
        const ImVec2 below(origin.x + 11 + static_cast<float>(column) * char_width,
                           origin.y + 11 + static_cast<float>(line + 1) * line_height + 3);
        paint_insert_menu(f, below, draft.highlighted);
    }
    if (chosen && cursor) {
        // Changes the draft and returns where the caret belongs. An active ImGui field edits its
        // own buffer, so the new text must be put there too, or the old one would come back. The
        // caret is set last, as an empty selection in the new text.
        const std::size_t caret = tools::apply_insert(draft, cursor->cursor, *chosen, now);
        ui::replace_text_field_text(field, draft.text);
        ui::select_text_field_range(field, caret, caret);
    }
    // Asks for a frame when the wait is over, so a pending save goes through even if the user
    // stops typing.
    if (const auto wait = tools::autosave_step(editor, now)) f.request_repaint_after(*wait);
}

} // namespace

// Draws the header, then the form inside a child window. The close button and the forms only set a
// flag, which is acted on after everything is drawn.
void draw_drive_editor(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& rect, platform::SteadyTime now) {
    DriveEditor& editor = drive.editor;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(rect.min, rect.max, kEditorFill());
    draw.AddLine(ImVec2(rect.max.x - 0.5f, rect.min.y), ImVec2(rect.max.x - 0.5f, rect.max.y), kDivider());
    draw.AddRectFilled(rect.min, ImVec2(rect.max.x, rect.min.y + 34), kEditorHeader());
    const std::string title = tools::editor_title(editor);
    // The header is 34 high, so its middle is at 17. Moving up by 0.6 of the font size, here 7.5,
    // starts the text at 9.5.
    text_at(f, draw, ImVec2(rect.min.x + 14, rect.min.y + 17 - 12.5f * 0.6f), 12.5f, kStrong(), title);
    ImGui::SetCursorScreenPos(ImVec2(rect.max.x - 28, rect.min.y + 7));
    bool close = close_button(f, "dedit_close", 20, 12.5f);

    const ImVec2 content_min(rect.min.x + 16, rect.min.y + 34 + 12);
    // The width leaves 16 pixels on the left and 17 on the right, clear of the divider at the
    // edge. The height takes off the 46 above the content and 10 below it.
    const ImVec2 content_size(std::max(1.0f, rect.width() - 33), std::max(1.0f, rect.height() - 34 - 22));
    ImGui::SetCursorScreenPos(content_min);
    if (ImGui::BeginChild("drive_editor", content_size, false)) {
        const fs::path personal = tools::personal_folder(drive);
        if (editor.read_only) ImGui::TextColored(ImColor(kWarning()), "%s Read-only.", editor.read_only->c_str());
        if (editor.error) ImGui::TextColored(ImColor(kDanger()), "%s", editor.error->c_str());
        // At most one branch matches, as the variant holds a single draft. The |= still calls the
        // form when the close button was clicked, so the content doesn't vanish for that frame.
        // Variable sets and text documents never ask to close.
        if (auto* w = std::get_if<tools::WorkflowDraft>(&editor.object)) close |= draw_workflow_form(f, editor, *w, personal);
        else if (auto* p = std::get_if<tools::PromptDraft>(&editor.object)) close |= draw_prompt_form(f, editor, *p, personal);
        else if (auto* e = std::get_if<tools::EnvDraft>(&editor.object)) draw_env_form(f, drive, editor, *e, personal, rect);
        else if (auto* t = std::get_if<tools::TextDraft>(&editor.object)) draw_text_form(f, editor, *t, now);
    }
    ImGui::EndChild();
    // The draft pointers above refer into editor.object, so closing waits until no form is using
    // them.
    if (close) (void)tools::close_drive_editor(editor);
}

} // namespace qov::app
