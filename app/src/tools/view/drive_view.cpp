// app/src/tools/view/drive_view.cpp
#include "app/src/tools/view/drive_view.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "app/src/markdown_view/markdown.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/background.hpp"
#include "app/src/tools/drive.hpp"
#include "app/src/tools/secrets.hpp"
#include "imgui.h"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {
namespace {
namespace fs = std::filesystem;
using tools::DriveEditor;
using tools::DriveKind;
using tools::ToolsAction;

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
const Themed kMenuFill{rgb(0xFF, 0xFF, 0xFF), rgb(0x1E, 0x22, 0x2E)};
const Themed kMenuBorder{rgb(0xCD, 0xD2, 0xDD), rgb(0x30, 0x38, 0x50)};
const Themed kMenuHover{rgb(0xEA, 0xEE, 0xF7), rgb(0x28, 0x30, 0x44)};
const Themed kCardText{rgb(0x55, 0x58, 0x5F), rgb(0x9A, 0xA2, 0xB2)};
const Themed kCommandInk{rgb(0x33, 0x35, 0x3B), rgb(0xC2, 0xC8, 0xD4)};
const Themed kFooterFill{rgb(0xF3, 0xF6, 0xF9), rgb(0x18, 0x1C, 0x26)};

constexpr float kRowHeight = 26;

void text_at(ui::Frame& f, ImDrawList& draw, ImVec2 at, float size, ImU32 ink, std::string_view text,
             ui::FontFamily family = ui::FontFamily::Proportional) {
    draw.AddText(f.font(family, size), size, at, ink, text.data(), text.data() + text.size());
}

void centred_text(ui::Frame& f, ImDrawList& draw, ImVec2 centre, float size, ImU32 ink, std::string_view text) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    text_at(f, draw, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), size, ink, text);
}

// A framed button with its label at 11.5; true when clicked.
bool footer_button(ui::Frame& f, const char* label) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Button, kFooterFill());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kFooterFill());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kFooterFill());
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_Border, kMenuBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 5);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    const bool clicked = ImGui::Button(label);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(5);
    ImGui::PopFont();
    return clicked;
}

// A small square button with a centred glyph and a tooltip.
bool glyph_button(ui::Frame& f, const std::string& id, std::string_view glyph, std::string_view tip, ImVec2 size,
                  ImU32 ink, float glyph_size = 12) {
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (hovered) {
        draw.AddRectFilled(min, max, kHoverFill(), 5);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    centred_text(f, draw, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), glyph_size, ink, glyph);
    if (!tip.empty()) hover_text(tip);
    return clicked;
}

// A 22 × 22 header button (or the 20 × 20 "+") at `min`: hover fill, glyph,
// and its tooltip under it.
bool header_square(ui::Frame& f, const std::string& id, ImVec2 min, float side, std::string_view glyph,
                   std::string_view tip, float glyph_size) {
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(side, side));
    const ui::Rect rect{min, ImVec2(min.x + side, min.y + side)};
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) {
        draw.AddRectFilled(rect.min, rect.max, kHoverFill(), 4);
        f.set_cursor(ui::CursorIcon::PointingHand);
        if (!tip.empty()) tooltip_below(f, rect, tip);
    }
    centred_text(f, draw, ImVec2(min.x + side / 2, min.y + side / 2), glyph_size, kGrey(), glyph);
    return clicked;
}

struct HeaderButton {
    const char* glyph;
    int tag;
    const char* tip;
};
constexpr HeaderButton kHeaderButtons[] = {{"\u2191\u2193", 0, "Sort"}, {"\u2315", 1, "Search"}};
constexpr float kHeaderSquare = 22, kHeaderGap = 4;

// Right to left from `right`, after a 10-point margin: "↑↓" then "⌕".
// A click applies at once, so the list drawn below already follows it.
// True when the search box has just been opened.
bool draw_drive_header_buttons(ui::Frame& f, float right, float top, tools::DrivePanel& drive) {
    bool opened = false;
    float x = right - 10;
    for (const HeaderButton& button : kHeaderButtons) {
        x -= kHeaderSquare;
        if (!header_square(f, "drive_hdr" + std::to_string(button.tag), ImVec2(x, top), kHeaderSquare, button.glyph,
                           button.tip, 12)) {
            x -= kHeaderGap;
            continue;
        }
        if (button.tag == 0) {
            drive.sort_descending = !drive.sort_descending;
        } else {
            drive.search_shown = !drive.search_shown;
            opened = drive.search_shown;
            if (!drive.search_shown) drive.search.clear();
        }
        x -= kHeaderGap;
    }
    return opened;
}

struct HoveredRow {
    fs::path path;
    DriveKind kind = DriveKind::Workflow;
    ui::Rect rect;
};

struct RowsOut {
    std::vector<tools::DriveRowEvent> events;
    std::optional<HoveredRow> hovered;
    float clicked_top = 0;
};

void draw_rows(ui::Frame& f, tools::DrivePanel& drive, const fs::path& folder, tools::DriveChain& chain,
               RowsOut& out) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const auto depth = static_cast<float>(chain.size() - 1);
    for (const tools::DriveRow* entry : tools::visible_drive_rows(drive, folder)) {
        const tools::DriveRow& row = *entry;
        const bool is_folder = row.kind == DriveKind::Folder;
        std::optional<fs::path> entered = is_folder ? tools::entered_drive_folder(drive, row.path, chain) : std::nullopt;
        const bool open = entered.has_value();
        const auto draw_inside = [&] {
            chain.push_back(std::move(*entered));
            draw_rows(f, drive, row.path, chain, out);
            chain.pop_back();
        };
        const ImVec2 size(std::max(1.0f, ImGui::GetContentRegionAvail().x), kRowHeight);
        // Rows scrolled out of sight only take their place.
        if (!ImGui::IsRectVisible(size)) {
            ImGui::Dummy(size);
            if (open) draw_inside();
            continue;
        }
        ImGui::PushID("drive_row");
        const bool clicked = ImGui::InvisibleButton(row.path.c_str(), size);
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        if (clicked) {
            out.events.push_back(
                {is_folder ? tools::DriveRowEvent::Kind::ToggleFolder : tools::DriveRowEvent::Kind::OpenObject, row.path});
            out.clicked_top = min.y;
        }
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
        if (hovered && !is_folder && row.readable) out.hovered = HoveredRow{row.path, row.kind, ui::Rect{min, max}};
        const bool selected = drive.selected == row.path;
        if (selected || hovered)
            draw.AddRectFilled(ImVec2(min.x + 6, min.y + 1), ImVec2(max.x - 6, max.y - 1),
                               selected ? kSelectedFill() : kHoverFill(), 6);
        const float x = min.x + 10 + 14.0f * depth;
        const float cy = (min.y + max.y) / 2;
        if (is_folder) centred_text(f, draw, ImVec2(x + 4, cy), 11, kGrey(), open ? "\u2304" : "\u203a");
        paint_drive_kind_glyph(f, draw, row.kind, ImVec2(x + 19, cy));
        const float text_size = 12.5f;
        if (row.readable)
            text_at(f, draw, ImVec2(x + 32, cy - text_size * 0.6f), text_size, selected ? kStrong() : kRowText(), row.name);
        else
            text_at(f, draw, ImVec2(x + 32, cy - text_size * 0.6f), text_size, kGrey(), row.name + "  (unreadable)");
        if (open) draw_inside();
    }
}

constexpr float kHoverCardWidth = 308, kHoverTextWrap = 280;

// Beside the panel at the hovered row's height, rebuilt every frame from the
// file as last read; moved inside the window when the panel leaves no room
// for it.
void show_drive_hover_card(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body, const HoveredRow& row) {
    const std::string title = tools::drive_display_name(row.path);
    std::optional<std::string> text;
    const tools::CardRead& read = tools::read_card_object(drive.hover_card_read, row.path);
    if (row.kind == DriveKind::Workflow) text = platform::first_chars(read.workflow.command, 160);
    if (row.kind == DriveKind::Prompt) text = platform::first_chars(read.prompt.body, 160);
    const std::string edited = tools::format_edited_ago(row.path);
    f.request_repaint_after(std::chrono::milliseconds(50));
    const float title_h = f.text_extent(ui::FontFamily::Proportional, 12.5f, title).y;
    const float text_h = text ? f.text_extent(ui::FontFamily::Monospace, 10.5f, *text, kHoverTextWrap).y : 0;
    const float edited_h = f.text_extent(ui::FontFamily::Proportional, 10, edited.empty() ? " " : edited).y;
    const ImVec2 size(kHoverCardWidth, title_h + 11 + (text ? text_h + 4 : 0) + edited_h + 16);
    const ui::Rect screen = f.screen_rect();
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
    bool close = show_popup_area(f, "drive_new_catcher") || f.consume_key({}, ImGuiKey_Escape);
    const ImVec2 at(plus.min.x - 30, plus.max.y + 4);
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
            close = true;
        }
        ImGui::PopStyleVar();
    }
    f.end_area();
    if (close) drive.new_menu_open = false;
    return result;
}

// One line of the card's command: its placeholders shown as marked names.
std::vector<ui::TextRun> command_runs(std::string_view command) {
    std::vector<ui::TextRun> runs;
    const auto plain = [&](std::string_view text) {
        if (!text.empty()) runs.emplace_back(std::string(text), kCommandInk(), ui::FontFamily::Monospace, 11.5f);
    };
    for (const tools::CommandPiece& piece : tools::command_pieces(command)) {
        if (!piece.placeholder) {
            plain(piece.text);
            continue;
        }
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
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 13, at.y + 12));
    const ImVec2 text = runs.empty() ? ImVec2(0, f.text_extent(ui::FontFamily::Monospace, 11.5f, " ").y)
                                     : f.text_runs(runs, width - 24);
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
        ImGui::Dummy(size);
        ImGui::SameLine(0, 4);
    }
    ImGui::NewLine();
}

// A text that senses clicks; true when clicked.
bool text_link(ui::Frame& f, const char* id, std::string_view text, float size, ImU32 ink) {
    const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, size, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, extent);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    text_at(f, *ImGui::GetWindowDrawList(), at, size, ink, text);
    return clicked;
}

constexpr float kCardContent = 398, kCardPadX = 16, kCardPadY = 14, kCardFromBottom = 446;

// The card of a clicked workflow: a click on its command puts the command
// into the focused prompt; ✎ opens it in the editor; "Environment variables"
// starts a new set. Closed by its × , Escape or a click outside it.
std::optional<ToolsAction> show_workflow_card(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                              float row_top, bool row_clicked) {
    const fs::path path = *drive.workflow_card;
    const records::Workflow workflow = tools::read_card_object(drive.workflow_card_read, path).workflow;
    const std::string title = workflow.name.empty() ? tools::drive_display_name(path) : workflow.name;
    const std::vector<std::string> arguments = tools::workflow_arguments(workflow.command);
    std::optional<ToolsAction> result;
    bool close = f.consume_key({}, ImGuiKey_Escape);
    const ui::Rect screen = f.screen_rect();
    const ui::Rect last = f.area_rect("drive_workflow_card");
    if (!row_clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && !last.is_empty() &&
        !last.contains(ImGui::GetIO().MousePos))
        close = true;
    // Beside the panel, moved inside the window when the panel leaves no room.
    const float width = kCardContent + 2 * kCardPadX;
    const ImVec2 at(std::max(screen.min.x, std::min(body.max.x + 8, screen.max.x - width)),
                    std::max(screen.min.y, std::min(row_top, screen.max.y - kCardFromBottom)));
    if (f.begin_area(ui::area("drive_workflow_card", ui::Layer::Foreground).at(at))) {
        // The area's size is the one its content had last frame.
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        d.AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), kMenuFill(), 8);
        d.AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), kMenuBorder(), 8);
        ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, at.y + kCardPadY));
        ImGui::BeginGroup();
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // Title row: the title, then ×, ✎ and the edited line from the right.
        const float row_y = ImGui::GetCursorScreenPos().y;
        text_at(f, d, ImVec2(at.x + kCardPadX, row_y), 14.5f, kStrong(), title, ui::FontFamily::Bold);
        float right = at.x + kCardPadX + kCardContent;
        ImGui::SetCursorScreenPos(ImVec2(right - 20, row_y));
        close |= close_button(f, "wf_card_close", 20, 12);
        right -= 20 + 6;
        const ImVec2 pencil = f.text_extent(ui::FontFamily::Proportional, 12, "\u270E");
        ImGui::SetCursorScreenPos(ImVec2(right - pencil.x, row_y + 2));
        if (text_link(f, "wf_card_edit", "\u270E", 12, kGrey())) {
            (void)tools::replace_drive_editor(drive.editor, tools::load_workflow_editor(path), tools::personal_folder(drive));
            close = true;
        }
        hover_text("Edit workflow");
        right -= pencil.x + 8;
        const std::string edited = tools::format_edited_ago(path);
        const ImVec2 edited_size = f.text_extent(ui::FontFamily::Proportional, 10.5f, edited);
        text_at(f, d, ImVec2(right - edited_size.x, row_y + 4), 10.5f, kGrey(), edited);
        ImGui::SetCursorScreenPos(ImVec2(at.x + kCardPadX, row_y + std::max(20.0f, f.text_extent(ui::FontFamily::Bold, 14.5f, title).y)));
        if (!workflow.description.empty()) {
            ImGui::Dummy(ImVec2(0, 2));
            const ui::TextRun description(workflow.description, kGrey(), ui::FontFamily::Proportional, 11.5f);
            f.text_runs({&description, 1}, kCardContent);
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (workflow_command_box(f, workflow.command, kCardContent + 4)) {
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
        ImGui::Dummy(ImVec2(kCardContent, 1 + 9));
        if (footer_button(f, "Environment variables")) {
            (void)tools::replace_drive_editor(drive.editor, tools::load_env_set_editor(std::nullopt),
                                              tools::personal_folder(drive));
            close = true;
        }
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        text_at(f, d, ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMin().y + 5), 10.5f, kGrey(),
                "Click the command to insert it");
        ImGui::NewLine();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(kCardContent + 2 * kCardPadX, kCardPadY));
    }
    f.end_area();
    if (close) drive.workflow_card.reset();
    return result;
}

} // namespace

std::optional<ToolsAction> draw_drive_tab(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& body,
                                          platform::SteadyTime now) {
    std::optional<ToolsAction> result;
    tools::follow_open_object(drive);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float header_top = body.min.y + 4;
    const ImVec2 title = f.text_extent(ui::FontFamily::Proportional, 13.5f, "Qov Drive");
    text_at(f, draw, ImVec2(body.min.x + 12, header_top + (kHeaderSquare - title.y) / 2), 13.5f, kStrong(), "Qov Drive");
    const bool search_opened = draw_drive_header_buttons(f, body.max.x, header_top, drive);
    float y = header_top + kHeaderSquare + 6;
    if (drive.search_shown) {
        ImGui::SetCursorScreenPos(ImVec2(body.min.x + 10, y));
        (void)draw_tools_search_box(f, body.width() - 20, "drive_search", drive.search, "Search drive", search_opened);
        y += 28 + 6;
    }
    // The Personal folder's section line with its "+" button.
    const float section_cy = y + 11;
    const ImVec2 label = f.text_extent(ui::FontFamily::Proportional, 11, "PERSONAL");
    text_at(f, draw, ImVec2(body.min.x + 12, section_cy - label.y / 2), 11, kGrey(), "PERSONAL");
    const ImVec2 plus_min(body.max.x - 18 - 10, section_cy - 10);
    if (header_square(f, "drive_plus", plus_min, 20, "+", "", 15)) drive.new_menu_open = !drive.new_menu_open;
    const ui::Rect plus{plus_min, ImVec2(plus_min.x + 20, plus_min.y + 20)};

    const float top = y + 22 + 2;
    ImGui::SetCursorScreenPos(ImVec2(body.min.x, top));
    RowsOut rows;
    if (ImGui::BeginChild("drive_rows", ImVec2(body.width(), std::max(1.0f, body.max.y - top)), false)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const fs::path top = tools::personal_folder(drive);
        tools::DriveChain chain = tools::new_drive_chain(top);
        draw_rows(f, drive, top, chain, rows);
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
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
    if (drive.workflow_card)
        if (std::optional<ToolsAction> chosen =
                show_workflow_card(f, drive, body, f.memory<float>(row_top_id), !rows.events.empty()))
            result = chosen;
    return result;
}

namespace {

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

void argument_chips(ui::Frame& f, const std::string& command) {
    const std::vector<std::string> names = tools::workflow_arguments(command);
    if (names.empty()) return;
    ImGui::Dummy(ImVec2(0, 8));
    section_label(f, "Arguments");
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    for (const std::string& name : names) {
        const ImVec2 extent = ImGui::CalcTextSize(name.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(extent.x + 14, extent.y + 6);
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kChipFill(), 4);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 7, at.y + 3), kChipText(), name.c_str());
        ImGui::Dummy(size);
        ImGui::SameLine(0, 6);
    }
    ImGui::NewLine();
    ImGui::PopFont();
}

bool save_button(ui::Frame& f, bool is_new, bool read_only) {
    ImGui::BeginDisabled(read_only);
    const bool clicked = primary_button(f, is_new ? "Create" : "Save");
    ImGui::EndDisabled();
    return clicked;
}

// Workflow and prompt forms close after a save that worked.
bool draw_workflow_form(ui::Frame& f, DriveEditor& editor, tools::WorkflowDraft& draft, const fs::path& personal) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    const bool close = save_button(f, !draft.path, ro) && tools::save_drive_editor(editor, personal);
    ImGui::Dummy(ImVec2(0, 12));
    title_field(f, "##wf_title", draft.workflow.name, ro);
    ImGui::Dummy(ImVec2(0, 2));
    line_field(f, "##wf_desc", draft.workflow.description, "Add a description", ro);
    ImGui::Dummy(ImVec2(0, 16));
    section_label(f, "Command");
    ImGui::Dummy(ImVec2(0, 6));
    text_area(f, "##wf_cmd", draft.workflow.command, "echo \"{argument}\"", 90, true, ro);
    argument_chips(f, draft.workflow.command);
    return close;
}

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
    if (!ro && glyph_button(f, "pr_arg", "+", "Insert an {argument} placeholder", ImVec2(20, 18), kGrey(), 14))
        draft.prompt.body += " {argument}";
    return close;
}

constexpr const char* kSourceRows[][2] = {
    {">_  Command", "command"}, {"\U0001F511 1Password", "1password"}, {"\U0001F511 LastPass", "lastpass"},
    {"abc Literal", "literal"},
};

// Values are resolved on a worker and never stored; a second Load while one
// runs does nothing.
void start_env_load(tools::DrivePanel& drive, const records::EnvSet& set) {
    if (drive.env_load) return;
    drive.env_load = spawn_job(
        [set]() -> std::optional<ToolsAction> {
            const tools::ResolvedEnv loaded = tools::resolve_env_pairs(set.vars);
            if (loaded.pairs.empty() && loaded.failed.empty()) return std::nullopt;
            return ToolsAction{ToolsAction::Kind::LoadEnv, tools::loaded_variables_text(loaded), loaded.pairs};
        },
        "env-load");
}

void draw_env_form(ui::Frame& f, tools::DrivePanel& drive, DriveEditor& editor,
                   tools::EnvDraft& draft, const fs::path& personal, const ui::Rect& rect) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    if (save_button(f, false, ro)) (void)tools::save_drive_editor(editor, personal);
    ImGui::SameLine(0, 6);
    if (secondary_button(f, drive.env_load ? "Resolving\u2026###env_load" : "Load \u2304###env_load"))
        start_env_load(drive, draft.set);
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
    std::optional<std::size_t> remove, open_menu;
    for (std::size_t i = 0; i < draft.set.vars.size(); ++i) {
        records::EnvVar& var = draft.set.vars[i];
        const std::string n = std::to_string(i);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        ImGui::SetNextItemWidth(92);
        input_text(("##env_k" + n).c_str(), var.name, ro ? ImGuiInputTextFlags_ReadOnly : 0, "Variable");
        ImGui::PopFont();
        ImGui::SameLine(0, 4);
        const float width = std::max(60.0f, ImGui::GetContentRegionAvail().x - 118 + 44);
        ImGui::PushFont(f.font(ui::FontFamily::Monospace, 11.5f));
        ImGui::SetNextItemWidth(width);
        ImGuiInputTextFlags flags = ro ? ImGuiInputTextFlags_ReadOnly : 0;
        if (!draft.revealed.contains(i)) flags |= ImGuiInputTextFlags_Password;
        input_text(("##env_v" + n).c_str(), var.value, flags);
        ImGui::PopFont();
        const bool revealed = draft.revealed.contains(i);
        const bool sourced = var.source == "command" || var.source == "1password" || var.source == "lastpass";
        ImGui::SameLine(0, 2);
        if (glyph_button(f, "env_btn" + n + "_0", "\U0001F441", "Reveal", ImVec2(22, 24), revealed ? kAccent() : kGrey(), 11)) {
            if (!draft.revealed.erase(i)) draft.revealed.insert(i);
        }
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_1", "\u26BF", "Value source", ImVec2(22, 24), sourced ? kAccent() : kGrey(), 11))
            open_menu = i;
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_2", "\u2013", "Remove", ImVec2(22, 24), kGrey(), 11)) remove = i;
        if (!var.source.empty() && var.source != "literal") {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 98);
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 9.5f));
            ImGui::TextColored(ImColor(kAccent()), "via %s", var.source.c_str());
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 2));
        }
        ImGui::Dummy(ImVec2(0, 5));
    }
    if (!ro && remove) tools::remove_env_row(draft, *remove);
    if (!ro && open_menu) {
        draft.source_menu = open_menu;
        ImGui::SetNextWindowPos(ImVec2(rect.max.x - 170, rect.min.y + 200));
        ImGui::OpenPopup("env_source_menu");
    }
    // The toolkit's popup closes itself on Escape and on a click outside it.
    if (ImGui::BeginPopup("env_source_menu")) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        for (const auto& row : kSourceRows) {
            if (ImGui::Selectable((std::string(row[0]) + "##env_src" + row[1]).c_str())) {
                if (draft.source_menu && *draft.source_menu < draft.set.vars.size())
                    draft.set.vars[*draft.source_menu].source = row[1];
                draft.source_menu.reset();
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopFont();
        ImGui::EndPopup();
    } else {
        draft.source_menu.reset();
    }
}

agent_ui::MarkdownCache& preview_cache() {
    // Leaked: the preview may be drawn until the process exits.
    static auto* cache = new agent_ui::MarkdownCache;
    return *cache;
}

constexpr float kInsertWidth = 170, kInsertRow = 23;

ImVec2 insert_menu_size() { return ImVec2(kInsertWidth, 8 + kInsertRow * static_cast<float>(tools::kInsertItems.size())); }

// The row of the insert menu at `rect` under the pointer.
std::optional<std::size_t> insert_row_at(const ui::Rect& rect, ImVec2 pointer) {
    if (!rect.contains(pointer) || pointer.y < rect.min.y + 4) return std::nullopt;
    const auto row = static_cast<std::size_t>((pointer.y - rect.min.y - 4) / kInsertRow);
    return row < tools::kInsertItems.size() ? std::optional(row) : std::nullopt;
}

// The insert menu under the caret, painted above everything. It takes no
// input, so it never takes the keyboard from the text field under it.
void paint_insert_menu(ui::Frame& f, const ui::Rect& rect, std::size_t highlighted) {
    if (f.begin_area(ui::area("nb_slash_menu", ui::Layer::Tooltip).at(rect.min).sized(insert_menu_size()).passive())) {
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        draw.AddRectFilled(rect.min, rect.max, kMenuFill(), 6);
        draw.AddRect(rect.min, rect.max, kMenuBorder(), 6);
        const std::optional<std::size_t> hovered = insert_row_at(rect, ImGui::GetIO().MousePos);
        for (std::size_t i = 0; i < tools::kInsertItems.size(); ++i) {
            const ImVec2 min(rect.min.x, rect.min.y + 4 + kInsertRow * static_cast<float>(i));
            const ImVec2 max(rect.max.x, min.y + kInsertRow);
            if (i == highlighted || hovered == i) draw.AddRectFilled(min, max, kMenuHover(), 4);
            const std::string_view label = tools::kInsertItems[i].label;
            const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 12, label);
            text_at(f, draw, ImVec2(min.x + 12, (min.y + max.y - extent.y) / 2), 12, kStrong(), label);
        }
    }
    f.end_area();
}

void draw_text_form(ui::Frame& f, DriveEditor& editor, tools::TextDraft& draft, platform::SteadyTime now) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey());
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    if (ImGui::Button(draft.preview ? "Preview  \U0001F441" : "Editing  \u270E")) draft.preview = !draft.preview;
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    hover_text("Toggle preview");
    ImGui::Dummy(ImVec2(0, 6));
    if (draft.preview) {
        if (ImGui::BeginChild("nb_preview", ImVec2(0, 0), false)) {
            agent_ui::MarkdownCache& cache = preview_cache();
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
    // The menu's keys are the field's: once its caret is gone they are not.
    bool& field_had_caret = f.memory<bool>(f.id("nb_field_active"));
    if (draft.menu_open && field_had_caret) {
        using K = tools::InsertKey;
        if (f.consume_key({}, ImGuiKey_Escape)) tools::insert_menu_key(draft, K::Escape);
        if (f.consume_key({}, ImGuiKey_DownArrow)) tools::insert_menu_key(draft, K::Down);
        if (f.consume_key({}, ImGuiKey_UpArrow)) tools::insert_menu_key(draft, K::Up);
        if (f.consume_key({}, ImGuiKey_Enter)) chosen = tools::insert_menu_key(draft, K::Enter);
    }
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const char* hint = "Type text or Markdown, or '/' to insert\u2026";
    const ImGuiInputTextFlags flags = ro ? ImGuiInputTextFlags_ReadOnly : 0;
    ui::Rect& menu = f.memory<ui::Rect>(f.id("nb_menu_rect"));
    if (!draft.menu_open) menu = ui::Rect{};
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kEditorFill());
    const bool changed = ui::input_string_lines("##nb_text", hint, draft.text, ImVec2(-1, -1), flags);
    ImGui::PopStyleColor();
    const ImGuiID field = ImGui::GetItemID();
    // A menu whose field lost the caret is no longer shown: it closes.
    field_had_caret = ImGui::IsItemActive();
    if (draft.menu_open && !field_had_caret) tools::insert_menu_key(draft, tools::InsertKey::Escape);
    const float line_height = ImGui::GetTextLineHeight();
    const float char_width = ImGui::CalcTextSize("M").x;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    const std::optional<ui::TextFieldCursor> cursor = ui::text_field_cursor(field);
    if (changed) tools::text_changed(draft, now, cursor ? std::optional(cursor->cursor) : std::nullopt);
    // A click on the menu lands on the field under it too and moves its
    // caret: the caret from before the press is the one the menu belongs to.
    const ImGuiIO& io = ImGui::GetIO();
    std::size_t& menu_caret = f.memory<std::size_t>(f.id("nb_menu_caret"));
    const bool clicking = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    if (cursor && (!clicking || !draft.menu_open || changed)) menu_caret = cursor->cursor;
    if (draft.menu_open && cursor && !chosen && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        menu.contains(io.MousePos) && menu.contains(io.MouseClickedPos[ImGuiMouseButton_Left]))
        if ((chosen = insert_row_at(menu, io.MousePos))) draft.highlighted = *chosen;
    if (draft.menu_open && cursor && !chosen) {
        std::size_t line = 0, column = 0, at = 0, n = 0;
        while (at < draft.text.size() && n < menu_caret) {
            if (draft.text[at] == '\n') ++line, column = 0;
            else ++column;
            at = platform::next_utf8_char(draft.text, at);
            ++n;
        }
        const ImVec2 below(origin.x + 11 + static_cast<float>(column) * char_width,
                           origin.y + 11 + static_cast<float>(line + 1) * line_height + 3);
        menu = ui::Rect{below, ImVec2(below.x + insert_menu_size().x, below.y + insert_menu_size().y)};
        paint_insert_menu(f, menu, draft.highlighted);
    }
    if (chosen && cursor) {
        const std::size_t caret = tools::apply_insert(draft, menu_caret, *chosen, now);
        ui::replace_text_field_text(field, draft.text);
        ui::select_text_field_range(field, caret, caret);
    }
}

} // namespace

void draw_drive_editor(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& rect, platform::SteadyTime now) {
    DriveEditor& editor = drive.editor;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(rect.min, rect.max, kEditorFill());
    draw.AddLine(ImVec2(rect.max.x - 0.5f, rect.min.y), ImVec2(rect.max.x - 0.5f, rect.max.y), kDivider());
    draw.AddRectFilled(rect.min, ImVec2(rect.max.x, rect.min.y + 34), kEditorHeader());
    const std::string title = tools::editor_title(editor);
    text_at(f, draw, ImVec2(rect.min.x + 14, rect.min.y + 17 - 12.5f * 0.6f), 12.5f, kStrong(), title);
    ImGui::SetCursorScreenPos(ImVec2(rect.max.x - 28, rect.min.y + 7));
    bool close = close_button(f, "dedit_close", 20, 12.5f);

    const ImVec2 content_min(rect.min.x + 16, rect.min.y + 34 + 12);
    const ImVec2 content_size(std::max(1.0f, rect.width() - 33), std::max(1.0f, rect.height() - 34 - 22));
    ImGui::SetCursorScreenPos(content_min);
    if (ImGui::BeginChild("drive_editor", content_size, false)) {
        const fs::path personal = tools::personal_folder(drive);
        if (editor.read_only) ImGui::TextColored(ImColor(kWarning()), "%s Read-only.", editor.read_only->c_str());
        if (editor.error) ImGui::TextColored(ImColor(kDanger()), "%s", editor.error->c_str());
        if (auto* w = std::get_if<tools::WorkflowDraft>(&editor.object)) close |= draw_workflow_form(f, editor, *w, personal);
        else if (auto* p = std::get_if<tools::PromptDraft>(&editor.object)) close |= draw_prompt_form(f, editor, *p, personal);
        else if (auto* e = std::get_if<tools::EnvDraft>(&editor.object)) draw_env_form(f, drive, editor, *e, personal, rect);
        else if (auto* t = std::get_if<tools::TextDraft>(&editor.object)) draw_text_form(f, editor, *t, now);
    }
    ImGui::EndChild();
    if (const auto wait = tools::autosave_step(editor, now)) f.request_repaint_after(*wait);
    if (close) (void)tools::close_drive_editor(editor, tools::personal_folder(drive));
}

} // namespace qov::app
