// app/src/tools/view/drive_editor_view.cpp
#include "app/src/tools/view/drive_view.hpp"

#include <algorithm>
#include <string>

#include "app/src/markdown_view/markdown.hpp"
#include "app/src/tools/view/drive_ink.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/tools/drive.hpp"
#include "imgui.h"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::tools::view {
namespace {
namespace fs = std::filesystem;
using tools::DriveEditor;
using tools::ToolsAction;
using namespace drive_ink;

// A small square button with a centred glyph and a tooltip.
bool glyph_button(ui::Frame& f, const std::string& id, std::string_view glyph, std::string_view tip, ImVec2 size,
                  ImU32 ink, float glyph_size = 12) {
    // The invisible button takes the click and fixes the rectangle, and the glyph is painted over
    // it. The id has to be unique in its window, so callers that draw one button per row put the
    // row number into it.
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (hovered) {
        draw.AddRectFilled(min, max, kHoverFill(), 5);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    centred_text(f, draw, ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2), glyph_size, ink, glyph);
    if (!tip.empty()) widgets::hover_text(tip);
    return clicked;
}

constexpr float kToolbarHeight = 26;  // the accent button's least height

// "Personal" in its pill, centred on the toolbar row.
void toolbar_pill(ui::Frame& f) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10.5f));
    const ImVec2 extent = ImGui::CalcTextSize("Personal");
    const ImVec2 row = ImGui::GetCursorScreenPos();
    // Room for 9 on either side of the text and 3 above and below it, matching the offsets used
    // when the text is painted.
    const ImVec2 size(extent.x + 18, extent.y + 6);
    // A pill 20 high on the row of 26 moves down by 3; one taller than the row stays at its top.
    const ImVec2 at(row.x, row.y + std::max(0.0f, (kToolbarHeight - size.y) / 2));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kPillFill(), 10);
    draw.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kBoxBorder(), 10);
    draw.AddText(ImVec2(at.x + 9, at.y + 3), kGrey(), "Personal");
    // The pill is only painted, so this reserves its place, at the row's full height, to line it
    // up with the buttons that follow.
    ImGui::Dummy(ImVec2(size.x, std::max(size.y, kToolbarHeight)));
    ImGui::PopFont();
    // The layout stays on this line: the caller's next item lands 10 to the right of the pill.
    ImGui::SameLine(0, 10);
}

// A section heading: upper case, letter-spaced, at 10.
void section_label(ui::Frame& f, std::string_view text) {
    const std::string caption = tools::spaced_caption(text);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 10));
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey());
    // The caption is passed by its two ends and without format handling, so a percent sign in it
    // would be harmless.
    ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A single-line field without the toolkit's frame, as wide as the column.
void frameless_field(ui::Frame& f, const char* id, std::string& text, const char* hint, float size, bool read_only) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // No horizontal padding, so the text starts exactly at the column's left edge; the vertical
    // padding stays the style's own.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, ImGui::GetStyle().FramePadding.y));
    // A negative width makes the field reach to the right edge of the region.
    ImGui::SetNextItemWidth(-1);
    widgets::input_text(id, text, read_only ? ImGuiInputTextFlags_ReadOnly : 0, hint);
    // The counts have to match the pushes above, two style variables and two colours, or the style
    // leaks into whatever is drawn next.
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
}

// The title at 16.5 over a 7-point strip with a line through its middle.
void title_field(ui::Frame& f, const char* id, std::string& text, bool read_only) {
    frameless_field(f, id, text, "Add a title", 16.5f, read_only);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Reserves the strip, since the line painted on it takes no room in the layout. Its middle is
    // at 3.5 of 7.
    ImGui::Dummy(ImVec2(width, 7));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + 3.5f), ImVec2(at.x + width, at.y + 3.5f), kTitleRule());
}

void line_field(ui::Frame& f, const char* id, std::string& text, const char* hint, bool read_only) {
    frameless_field(f, id, text, hint, 12.5f, read_only);
}

// A compact framed monospace input `width` wide and 24 high.
void mono_input(ui::Frame& f, const char* id, std::string& text, const char* hint, float width, bool read_only) {
    constexpr float kHeight = 24, kLeftInset = 7, kRightInset = 4;
    // The group makes box and field one item, so a SameLine after it continues beside the whole
    // box and not from the inset field.
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The box's room is reserved before the cursor goes back into it for the field.
    ImGui::Dummy(ImVec2(width, kHeight));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(at, ImVec2(at.x + width, at.y + kHeight), kBoxFill(), 5);
    draw.AddRect(at, ImVec2(at.x + width, at.y + kHeight), kBoxBorder(), 5);
    ImGui::PushFont(f.font(ui::FontFamily::Monospace, 11.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::theme_colour(widgets::Token::transparent));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    // The padding fills the field up to the box's height: at font size 11.5 it is (24 - 11.5) / 2
    // = 6.25 above and below.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.0f, (kHeight - ImGui::GetFontSize()) / 2)));
    ImGui::SetCursorScreenPos(ImVec2(at.x + kLeftInset, at.y));
    // A box 92 wide leaves the field 92 - 7 - 4 = 81.
    ImGui::SetNextItemWidth(std::max(1.0f, width - kLeftInset - kRightInset));
    widgets::input_text(id, text, read_only ? ImGuiInputTextFlags_ReadOnly : 0, hint);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    ImGui::EndGroup();
}

// A multi-line field with its own frame, as wide as the column and `height` high. The result tells
// whether the text changed in this frame.
bool text_area(ui::Frame& f, const char* id, std::string& text, const char* hint, float height, bool mono,
               bool read_only) {
    ImGui::PushFont(f.font(mono ? ui::FontFamily::Monospace : ui::FontFamily::Proportional, mono ? 11.5f : 12.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, kStrong());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kBoxFill());
    ImGui::PushStyleColor(ImGuiCol_Border, kBoxBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(11, 11));
    const bool changed = ui::input_string_lines(id, hint, text, ImVec2(-1, height),
                                                read_only ? ImGuiInputTextFlags_ReadOnly : 0);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    return changed;
}

// Takes the names from the command anew each frame, so the chips follow the typing, and draws
// nothing, not even the heading, when there are none.
void argument_chips(ui::Frame& f, const std::string& command) {
    const std::vector<std::string> names = tools::workflow_arguments(command);
    if (names.empty()) return;
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::TextColored(ImColor(kGrey()), "Arguments");
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    for (const std::string& name : names) {
        // Measured with the chip font pushed, the same one AddText paints with, so the box fits
        // its text.
        const ImVec2 extent = ImGui::CalcTextSize(name.c_str());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 size(extent.x + 14, extent.y + 6);
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kChipFill(), 4);
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + 7, at.y + 3), kChipText(), name.c_str());
        // Background and text go straight to the draw list; this item is what moves the layout
        // past the chip.
        ImGui::Dummy(size);
        ImGui::SameLine(0, 6);
    }
    // Each chip ends with SameLine, so the row has to be closed here before anything goes below
    // it.
    ImGui::NewLine();
    ImGui::PopFont();
}

// "Save" and "Create": white on the accent, at least 74 × 26, darkened
// while the pointer is over it.
bool drive_accent_button(ui::Frame& f, const char* label) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12.5f));
    // The last argument leaves out whatever follows "##" in the label, so a hidden id does not
    // widen the button.
    const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    // A text 30 wide with a padding of 4 would need 38, so the least width of 74 applies.
    const ImVec2 size(std::max(74.0f, text.x + 2 * pad.x), std::max(kToolbarHeight, text.y + 2 * pad.y));
    // The three button states share one colour; the darker look under the pointer comes from the
    // fill painted on top further down.
    ImGui::PushStyleColor(ImGuiCol_Button, kAccentButton());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccentButton());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccentButton());
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32_WHITE);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    const bool clicked = ImGui::Button(label, size);
    if (ImGui::IsItemHovered()) {
        ImGui::GetWindowDrawList()->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), kAccentHover(), 6);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    return clicked;
}

bool save_button(ui::Frame& f, bool is_new, bool read_only) {
    // A disabled button ignores clicks and does not count as hovered, so a read-only object cannot
    // ask to be saved from here.
    ImGui::BeginDisabled(read_only);
    const bool clicked = drive_accent_button(f, is_new ? "Create" : "Save");
    ImGui::EndDisabled();
    return clicked;
}

// The toolbar, title and description a workflow and a prompt share; true
// when Create or Save was clicked.
bool form_head(ui::Frame& f, DriveEditor& editor, bool is_new, const char* id, std::string& title,
               std::string& description) {
    // read_only holds the reason as text, so having a value at all is what locks the form.
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    const bool save = save_button(f, is_new, ro);
    ImGui::Dummy(ImVec2(0, 12));
    // "##" keeps the label off the screen while the rest still makes the id, "##wf_title" for a
    // workflow and "##pr_title" for a prompt.
    title_field(f, ("##" + std::string(id) + "_title").c_str(), title, ro);
    ImGui::Dummy(ImVec2(0, 2));
    line_field(f, ("##" + std::string(id) + "_desc").c_str(), description, "Add a description", ro);
    ImGui::Dummy(ImVec2(0, 16));
    return save;
}

// A draft without a path has no file yet, so the button reads "Create"; with one it reads "Save".
// The result is the click that draw_drive_editor passes on as a save request.
bool draw_workflow_form(ui::Frame& f, DriveEditor& editor, tools::WorkflowDraft& draft) {
    const bool ro = editor.read_only.has_value();
    const bool save = form_head(f, editor, !draft.path, "wf", draft.workflow.name, draft.workflow.description);
    section_label(f, "Command");
    ImGui::Dummy(ImVec2(0, 6));
    text_area(f, "##wf_cmd", draft.workflow.command, "echo \"{argument}\"", 90, true, ro);
    // Called after the field above, so an argument typed in this frame gets its chip at once.
    argument_chips(f, draft.workflow.command);
    return save;
}

// Shares its head with the workflow form, but the prompt's arguments are added by a button and are
// not listed as chips.
bool draw_prompt_form(ui::Frame& f, DriveEditor& editor, tools::PromptDraft& draft) {
    const bool ro = editor.read_only.has_value();
    const bool save = form_head(f, editor, !draft.path, "pr", draft.prompt.title, draft.prompt.description);
    text_area(f, "##pr_body", draft.prompt.body,
              "Enter your prompt here (e.g. 'Create a function to sort an array of objects by date' or 'Help me "
              "debug this React component')",
              120, false, ro);
    ImGui::Dummy(ImVec2(0, 12));
    section_label(f, "Arguments");
    ImGui::SameLine();
    // The test for read-only comes first, so the button is not even drawn on a locked prompt. The
    // placeholder goes to the end of the body, wherever the caret is.
    if (!ro && glyph_button(f, "pr_arg", "+", "Insert an {argument} placeholder", ImVec2(20, 18), kGrey(), 14))
        draft.prompt.body += " {argument}";
    return save;
}

// Each row holds the menu's label and the word stored in the variable's source. The second one is
// compared as text in draw_env_form and in resolve_secret_reference, so a change to it has to be
// made there too.
constexpr const char* kSourceRows[][2] = {
    {">_  Command", "command"}, {"\U0001F511 1Password", "1password"}, {"\U0001F511 LastPass", "lastpass"},
    {"abc Literal", "literal"},
};

// Can ask for two things, saving and loading, so it writes into `asked` instead of returning a
// click. Clicks that remove a row or open the source menu are noted during the loop and acted on
// after it.
void draw_env_form(ui::Frame& f, const tools::DrivePanel& drive, DriveEditor& editor, tools::EnvDraft& draft,
                   const ui::Rect& rect, tools::DriveEditorRequests& asked) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    if (save_button(f, false, ro)) asked.save = true;
    ImGui::SameLine(0, 6);
    // The id comes from the part after "###" alone, so the button stays the same item while its
    // label changes.
    if (widgets::secondary_button(f, drive.env_load ? "Resolving\u2026###env_load" : "Load \u2304###env_load"))
        asked.load_env = true;
    widgets::hover_text("Resolve values and export into the active session");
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
    // Erasing inside the loop would invalidate the `var` reference and shift the rows still to be
    // drawn, so the loop just records the index.
    std::optional<std::size_t> remove, open_menu;
    for (std::size_t i = 0; i < draft.set.vars.size(); ++i) {
        records::EnvVar& var = draft.set.vars[i];
        const std::string n = std::to_string(i);
        mono_input(f, ("##env_k" + n).c_str(), var.name, "Variable", 92, ro);
        ImGui::SameLine(0, 4);
        // Leaves 74 for what follows: a gap of 2 and three buttons of 22 take 68. With 300
        // available the field gets 226, and it never gets less than 60.
        const float width = std::max(60.0f, ImGui::GetContentRegionAvail().x - 118 + 44);
        ImGui::PushFont(f.font(ui::FontFamily::Monospace, 11.5f));
        ImGui::SetNextItemWidth(width);
        ImGuiInputTextFlags flags = ro ? ImGuiInputTextFlags_ReadOnly : 0;
        // Values are masked until their row is revealed. The set holds row indexes, so code that
        // removes or reorders rows has to keep it in step.
        if (!draft.revealed.contains(i)) flags |= ImGuiInputTextFlags_Password;
        widgets::input_text(("##env_v" + n).c_str(), var.value, flags);
        ImGui::PopFont();
        const bool revealed = draft.revealed.contains(i);
        // The three sources for which resolve_secret_reference runs a program; they tint the
        // source button.
        const bool sourced = var.source == "command" || var.source == "1password" || var.source == "lastpass";
        ImGui::SameLine(0, 2);
        if (glyph_button(f, "env_btn" + n + "_0", "\U0001F441", "Reveal", ImVec2(22, 24), revealed ? kAccent() : kGrey(), 11)) {
            // A toggle in one step: erase returns 0 when the row was not revealed, and then it is
            // added.
            if (!draft.revealed.erase(i)) draft.revealed.insert(i);
        }
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_1", "\u26BF", "Value source", ImVec2(22, 24), sourced ? kAccent() : kGrey(), 11))
            open_menu = i;
        ImGui::SameLine(0, 0);
        if (glyph_button(f, "env_btn" + n + "_2", "\u2013", "Remove", ImVec2(22, 24), kGrey(), 11)) remove = i;
        if (!var.source.empty() && var.source != "literal") {
            // The value field starts at 92 + 4 = 96, so the caption sits just inside its left
            // edge.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 98);
            ImGui::PushFont(f.font(ui::FontFamily::Proportional, 9.5f));
            ImGui::TextColored(ImColor(kAccent()), "via %s", var.source.c_str());
            ImGui::PopFont();
            ImGui::Dummy(ImVec2(0, 2));
        }
        ImGui::Dummy(ImVec2(0, 5));
    }
    // The button is drawn on a read-only set as well, so the lock is applied here, where the click
    // would take effect.
    if (!ro && remove) tools::remove_env_row(draft, *remove);
    if (!ro && open_menu) {
        // The popup stays open over many frames while the click lasts one, so the draft remembers
        // which row the menu belongs to.
        draft.source_menu = open_menu;
        // Applies to the next window begun, which is the popup: 170 in from the editor's right
        // edge and 200 below its top.
        ImGui::SetNextWindowPos(ImVec2(rect.max.x - 170, rect.min.y + 200));
        ImGui::OpenPopup("env_source_menu");
    }
    // The toolkit's popup closes itself on Escape and on a click outside it.
    if (ImGui::BeginPopup("env_source_menu")) {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 12));
        for (const auto& row : kSourceRows) {
            if (ImGui::Selectable((std::string(row[0]) + "##env_src" + row[1]).c_str())) {
                // The row is looked up by index in a later frame than the click that opened the
                // menu, so the index is checked against the present rows.
                if (draft.source_menu && *draft.source_menu < draft.set.vars.size())
                    draft.set.vars[*draft.source_menu].source = row[1];
                draft.source_menu.reset();
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopFont();
        ImGui::EndPopup();
    } else {
        // Reached whenever the popup is not open, including after it closed itself, so no old row
        // is left as the target.
        draft.source_menu.reset();
    }
}

markdown_view::MarkdownCache& preview_cache() {
    // Leaked: the preview may be drawn until the process exits.
    static auto* cache = new markdown_view::MarkdownCache;
    return *cache;
}

constexpr float kInsertWidth = 170, kInsertRow = 23;

// The 8 is a margin of 4 above the rows and 4 below: five items would give 8 + 5 * 23 = 123.
ImVec2 insert_menu_size() { return ImVec2(kInsertWidth, 8 + kInsertRow * static_cast<float>(tools::kInsertItems.size())); }

// The row of the insert menu at `rect` under the pointer.
std::optional<std::size_t> insert_row_at(const ui::Rect& rect, ImVec2 pointer) {
    // The top margin belongs to no row. It has to be ruled out before the division, as a small
    // negative offset would be cut to row 0.
    if (!rect.contains(pointer) || pointer.y < rect.min.y + 4) return std::nullopt;
    // A pointer 30 below the menu's top gives (30 - 4) / 23, cut to row 1.
    const auto row = static_cast<std::size_t>((pointer.y - rect.min.y - 4) / kInsertRow);
    // In the bottom margin the division gives one past the last row, which counts as none.
    return row < tools::kInsertItems.size() ? std::optional(row) : std::nullopt;
}

// The insert menu under the caret, painted above everything. It takes no
// input, so it never takes the keyboard from the text field under it.
void paint_insert_menu(ui::Frame& f, const ui::Rect& rect, std::size_t highlighted) {
    if (f.begin_area(ui::area("nb_slash_menu", ui::Layer::Tooltip).at(rect.min).sized(insert_menu_size()).passive())) {
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        draw.AddRectFilled(rect.min, rect.max, kMenuFill(), 6);
        draw.AddRect(rect.min, rect.max, kMenuBorder(), 6);
        // Hover is worked out from the pointer's position, as a passive area has no items that
        // could report it.
        const std::optional<std::size_t> hovered = insert_row_at(rect, ImGui::GetIO().MousePos);
        for (std::size_t i = 0; i < tools::kInsertItems.size(); ++i) {
            const ImVec2 min(rect.min.x, rect.min.y + 4 + kInsertRow * static_cast<float>(i));
            const ImVec2 max(rect.max.x, min.y + kInsertRow);
            // The keyboard's row and the pointer's row are both lit when they differ.
            if (i == highlighted || hovered == i) draw.AddRectFilled(min, max, kMenuHover(), 4);
            const std::string_view label = tools::kInsertItems[i].label;
            const ImVec2 extent = f.text_extent(ui::FontFamily::Proportional, 12, label);
            text_at(f, draw, ImVec2(min.x + 12, (min.y + max.y - extent.y) / 2), 12, kStrong(), label);
        }
    }
    f.end_area();
}

// Draws either the rendered preview or the text field with its insert menu. For the field the
// order matters: the menu's keys are taken first, then the field is drawn, its caret read, a click
// on the menu matched, the menu placed and painted, and a chosen item inserted last. Flag,
// rectangle and caret live in the frame's memory because each is needed again in the next frame.
void draw_text_form(ui::Frame& f, DriveEditor& editor, tools::TextDraft& draft, platform::SteadyTime now) {
    const bool ro = editor.read_only.has_value();
    toolbar_pill(f);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 11));
    ImGui::PushStyleColor(ImGuiCol_Text, kGrey());
    ImGui::PushStyleColor(ImGuiCol_Button, 0);
    // The label names the mode now shown, not the one a click leads to.
    if (ImGui::Button(draft.preview ? "Preview  \U0001F441" : "Editing  \u270E")) draft.preview = !draft.preview;
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    widgets::hover_text("Toggle preview");
    ImGui::Dummy(ImVec2(0, 6));
    if (draft.preview) {
        if (ImGui::BeginChild("nb_preview", ImVec2(0, 0), false)) {
            markdown_view::MarkdownCache& cache = preview_cache();
            markdown_view::begin_markdown_frame(cache);
            markdown_view::MdStyle style;
            style.family = ui::FontFamily::Proportional;
            style.light = widgets::light_theme();
            markdown_view::render_agent_markdown(f, cache, draft.text, style);
        }
        ImGui::EndChild();
        // The field is not drawn in preview, so nothing below may run: it all relies on the
        // field's id and caret.
        return;
    }
    // Set by Enter or by a click on the menu; either way the insertion happens once, at the end.
    std::optional<std::size_t> chosen;
    // The menu's keys are the field's: once its caret is gone they are not.
    bool& field_had_caret = f.memory<bool>(f.id("nb_field_active"));
    if (draft.menu_open && field_had_caret) {
        using K = tools::InsertKey;
        // The keys are taken before the field is drawn, so that Down moves the highlight and not
        // the caret, and Enter picks an item instead of breaking the line.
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
    // An emptied rectangle keeps a later click from matching the place where a closed menu used to
    // be.
    if (!draft.menu_open) menu = ui::Rect{};
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kEditorFill());
    const bool changed = ui::input_string_lines("##nb_text", hint, draft.text, ImVec2(-1, -1), flags);
    ImGui::PopStyleColor();
    // Kept right after the field, while it is still the last item; the caret query and the text
    // replacement below need this id.
    const ImGuiID field = ImGui::GetItemID();
    // A menu whose field lost the caret is no longer shown: it closes.
    field_had_caret = ImGui::IsItemActive();
    if (draft.menu_open && !field_had_caret) tools::insert_menu_key(draft, tools::InsertKey::Escape);
    // Both sizes are measured before the font is popped, so they belong to the field's font and
    // not to the surrounding one.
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
    // On the frame of the release the button no longer counts as down, yet that is when the click
    // is judged, so both states are included.
    const bool clicking = ImGui::IsMouseDown(ImGuiMouseButton_Left) || ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    // With the menu open, the caret is frozen during a press unless the text changed; at other
    // times it follows the field.
    if (cursor && (!clicking || !draft.menu_open || changed)) menu_caret = cursor->cursor;
    // Press and release both have to fall inside the menu, so a selection dragged out of the text
    // and ending there picks nothing. The rectangle is still the one painted in the last frame,
    // which is what the user aimed at.
    if (draft.menu_open && cursor && !chosen && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        menu.contains(io.MousePos) && menu.contains(io.MouseClickedPos[ImGuiMouseButton_Left]))
        if ((chosen = insert_row_at(menu, io.MousePos))) draft.highlighted = *chosen;
    // Skipped once an item is chosen, so the menu is not painted again on the frame that inserts
    // it.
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
        // Stored for the next frame, whose click test runs before the menu is placed again.
        menu = ui::Rect{below, ImVec2(below.x + insert_menu_size().x, below.y + insert_menu_size().y)};
        paint_insert_menu(f, menu, draft.highlighted);
    }
    if (chosen && cursor) {
        // Uses the remembered caret, since a click on the menu has by now moved the one in the
        // field.
        const std::size_t caret = tools::apply_insert(draft, menu_caret, *chosen, now);
        // An active ImGui field edits its own copy of the text. Without this it would write the
        // old text back over the insertion.
        ui::replace_text_field_text(field, draft.text);
        // Start and end are equal, so this places the caret behind the insertion without selecting
        // anything.
        ui::select_text_field_range(field, caret, caret);
    }
}

} // namespace

// Paints the panel and its header, then draws the form that fits the object being edited. Edits go
// straight into the draft held by `drive`, while closing, saving and loading are just reported in
// the result for the caller to act on.
tools::DriveEditorRequests draw_drive_editor(ui::Frame& f, tools::DrivePanel& drive, const ui::Rect& rect,
                                             platform::SteadyTime now) {
    tools::DriveEditorRequests asked;
    DriveEditor& editor = drive.editor;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // Painted into the surrounding window before the child begins, so the form's content lies on
    // top.
    draw.AddRectFilled(rect.min, rect.max, kEditorFill());
    draw.AddLine(ImVec2(rect.max.x - 0.5f, rect.min.y), ImVec2(rect.max.x - 0.5f, rect.max.y), kDivider());
    draw.AddRectFilled(rect.min, ImVec2(rect.max.x, rect.min.y + 34), kEditorHeader());
    const std::string title = tools::editor_title(editor);
    // 17 is the middle of the header's height of 34.
    text_at(f, draw, ImVec2(rect.min.x + 14, rect.min.y + 17 - 12.5f * 0.6f), 12.5f, kStrong(), title);
    // The button is 20 wide and high: 28 leaves a margin of 8 on the right, and 7 above and below
    // centres it in the header.
    ImGui::SetCursorScreenPos(ImVec2(rect.max.x - 28, rect.min.y + 7));
    asked.close = widgets::close_button(f, "dedit_close", 20, 12.5f);

    const ImVec2 content_min(rect.min.x + 16, rect.min.y + 34 + 12);
    // The width leaves 16 on the left and 17 on the right. Of a panel 600 high the form gets 544,
    // from 46 down to 590.
    const ImVec2 content_size(std::max(1.0f, rect.width() - 33), std::max(1.0f, rect.height() - 34 - 22));
    ImGui::SetCursorScreenPos(content_min);
    if (ImGui::BeginChild("drive_editor", content_size, false)) {
        if (editor.read_only) {
            ImGui::TextColored(ImColor(kWarning()), "%s Read-only.", editor.read_only->c_str());
            // An object without a path has no file to name, so the notice then has no tooltip.
            if (const std::optional<fs::path> path = tools::editor_path(editor)) widgets::hover_text(path->string());
        }
        if (editor.error) ImGui::TextColored(ImColor(kDanger()), "%s", editor.error->c_str());
        // The object holds one kind of draft at a time, so one form at most is drawn. Workflow and
        // prompt return their save click, the environment form writes its requests into `asked`,
        // and the text form asks for nothing.
        if (auto* w = std::get_if<tools::WorkflowDraft>(&editor.object)) asked.save = draw_workflow_form(f, editor, *w);
        else if (auto* p = std::get_if<tools::PromptDraft>(&editor.object)) asked.save = draw_prompt_form(f, editor, *p);
        else if (auto* e = std::get_if<tools::EnvDraft>(&editor.object)) draw_env_form(f, drive, editor, *e, rect, asked);
        else if (auto* t = std::get_if<tools::TextDraft>(&editor.object)) draw_text_form(f, editor, *t, now);
    }
    // Needed even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    return asked;
}

} // namespace qov::tools::view
