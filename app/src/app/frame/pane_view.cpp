// app/src/app/frame/pane_view.cpp
#include "app/src/app/frame/pane_view.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imgui_internal.h"

#include "app/src/app/frame/theme.hpp"
#include "app/src/app/frame/widgets.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/pane/unicode_text.hpp"
#include "shell/src/ansi.hpp"
#include "shell/src/grid.hpp"
#include "ui/src/virtual_list.hpp"

namespace qov::app {

namespace {

const Themed kCommandInk{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kOkInk{rgb(15, 110, 42), rgb(61, 191, 88)};
const Themed kFailInk{rgb(179, 36, 47), rgb(224, 108, 117)};
const Themed kFocusRing{rgb(15, 91, 209), rgb(91, 155, 255)};
const Themed kPaneFill{rgb(245, 245, 246), rgb(12, 12, 12)};

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }

// Finished output in its colours; only the lines inside the clip rectangle
// are walked, the rest are skipped in one step of their height.
void draw_styled_lines(const std::vector<shell::StyledLine>& lines) {
    const float step = ImGui::GetTextLineHeightWithSpacing();
    const float top = ImGui::GetCursorScreenPos().y;
    const ImDrawList& draw = *ImGui::GetWindowDrawList();
    const auto count = static_cast<std::ptrdiff_t>(lines.size());
    auto line_at = [&](float y) { return static_cast<std::ptrdiff_t>(std::floor((y - top) / step)); };
    const std::ptrdiff_t first = std::clamp<std::ptrdiff_t>(line_at(draw.GetClipRectMin().y), 0, count);
    const std::ptrdiff_t last = std::clamp<std::ptrdiff_t>(line_at(draw.GetClipRectMax().y) + 1, first, count);
    if (first > 0) ImGui::Dummy(ImVec2(0, first * step - ImGui::GetStyle().ItemSpacing.y));
    for (std::ptrdiff_t i = first; i < last; ++i) {
        const shell::StyledLine& line = lines[static_cast<std::size_t>(i)];
        if (line.spans.empty()) {
            ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
            continue;
        }
        bool first_span = true;
        for (const shell::StyledSpan& span : line.spans) {
            if (!first_span) ImGui::SameLine(0, 0);
            first_span = false;
            if (span.fg) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(span.fg->r, span.fg->g, span.fg->b, 255));
            ImGui::TextUnformatted(span.text.data(), span.text.data() + span.text.size());
            if (span.fg) ImGui::PopStyleColor();
        }
    }
    if (last < count) ImGui::Dummy(ImVec2(0, (count - last) * step - ImGui::GetStyle().ItemSpacing.y));
}

void draw_block(ui::Frame& f, const shell::Block& block) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextColored(vec(kCommandInk()), "❯ %s", block.command.c_str());
    if (block.status != shell::BlockStatus::Running) {
        ImGui::SameLine();
        const bool ok = block.status == shell::BlockStatus::Succeeded;
        ImGui::TextColored(vec(ok ? kOkInk() : kFailInk()), "%s %d", ok ? "✓" : "✗", block.exit_code.value_or(-1));
    }
    if (block.lines) {
        draw_styled_lines(*block.lines);
    } else {
        const std::string text = shell::strip_ansi(block.output);
        if (!text.empty()) ImGui::TextUnformatted(text.data(), text.data() + text.size());
    }
    ImGui::PopFont();
    ImGui::Spacing();
}

// Changes whenever what a block shows (and so its height) may change.
std::uint64_t block_version(const shell::Block& block) {
    return (static_cast<std::uint64_t>(block.output.size()) << 3) | (static_cast<std::uint64_t>(block.status) << 1) |
           (block.lines ? 1 : 0);
}

// A block's height before it is drawn: its header and one row per line.
float estimated_block_height(ui::Frame& f, const shell::Block& block) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    const float step = ImGui::GetTextLineHeightWithSpacing();
    ImGui::PopFont();
    const std::size_t lines = block.lines ? block.lines->size() : 1;
    return step * static_cast<float>(lines + 1) + ImGui::GetStyle().ItemSpacing.y * 2;
}

// Only the blocks in view are drawn; a new block brings the list to its end.
void draw_block_list(ui::Frame& f, const Pane& pane) {
    ui::VirtualListState& list = f.memory<ui::VirtualListState>(f.id("block_list"));
    std::vector<ui::ListRow> rows;
    rows.reserve(pane.blocks.size());
    for (const shell::Block& block : pane.blocks) rows.push_back(ui::ListRow{block.id, block_version(block)});
    if (!rows.empty() && (list.rows.empty() || list.rows.back().key != rows.back().key)) ui::scroll_to_bottom(list);
    ui::draw_virtual_list(
        f, "blocks", ImGui::GetContentRegionAvail(), rows, list, ui::ListAnchor::Top,
        [&](std::size_t i, float) { return estimated_block_height(f, pane.blocks[i]); },
        [&](std::size_t i, float) { draw_block(f, pane.blocks[i]); });
}

// The program has closed its terminal: what is typed now is meant for the
// prompt that is about to come back.
bool program_input_closed(shell::PtySession& session) {
    std::lock_guard<std::mutex> lock(session.writer->mutex);
    return session.writer->is_closed;
}

// Takes the event out of the frame's input so no widget acts on it too.
void consume(ui::Frame& f, const ui::InputEvent& event) {
    if (event.kind == ui::InputEvent::Kind::Key) f.consume_key(event.modifiers, event.key);
    else if (event.kind != ui::InputEvent::Kind::Text) f.consume_command(event.kind);
}

// This frame's keys as the bytes a terminal sends, taken out of the input.
// A Ctrl+V that brought a paste gives only the pasted text.
std::string take_program_bytes(ui::Frame& f, std::span<const ui::InputEvent> events) {
    const bool pasting = std::any_of(events.begin(), events.end(),
                                     [](const ui::InputEvent& e) { return e.kind == ui::InputEvent::Kind::Paste; });
    std::string bytes;
    for (const ui::InputEvent& event : events) {
        const bool paste_key = event.kind == ui::InputEvent::Kind::Key && event.key == ImGuiKey_V &&
                               event.modifiers.ctrl && !event.modifiers.shift;
        std::string sent = paste_key && pasting ? std::string() : program_key_bytes(event);
        if (sent.empty() && !paste_key) continue;
        consume(f, event);
        bytes += sent;
    }
    f.consume_text();
    return bytes;
}

// In one write, so a chord's bytes arrive together.
void send_keys_to_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events) {
    if (std::string bytes = take_program_bytes(f, events); !bytes.empty()) shell::pty_write(session, bytes);
}

// Runs the prompt's line; while a command still runs the line stays.
void submit_prompt_line(Pane& pane, pane::FrameContext& ctx) {
    std::string text = std::exchange(pane.prompt, std::string());
    if (pane::submit_prompt_command(pane, text, ctx) == pane::RunOutcome::Busy) pane.prompt = std::move(text);
    pane.focus_prompt = true;
}

// Typed text and Backspace applied to the prompt's text; false for any
// other event.
bool edit_prompt_text(ui::Frame& f, Pane& pane, const ui::InputEvent& event) {
    if (event.kind == ui::InputEvent::Kind::Text) {
        pane.prompt += event.text;
        return true;
    }
    if (event.kind != ui::InputEvent::Kind::Key || event.modifiers.ctrl || event.key != ImGuiKey_Backspace)
        return false;
    consume(f, event);
    pane::erase_last_character(pane.prompt);
    return true;
}

// Keys that arrive while the prompt cannot take them yet (it is appearing,
// or the toolkit hands it the focus a frame later) are applied to its text.
// An Enter runs the line; keys after it go where the run leaves the focus.
void type_into_prompt(ui::Frame& f, Pane& pane, pane::FrameContext& ctx) {
    const std::vector<ui::InputEvent> events = f.events();
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ui::InputEvent& event = events[i];
        if (pane.interactive) {
            send_keys_to_program(f, pane.interactive->session, std::span(events).subspan(i));
            return;
        }
        if (edit_prompt_text(f, pane, event)) continue;
        const bool enter = event.key == ImGuiKey_Enter || event.key == ImGuiKey_KeypadEnter;
        if (event.kind == ui::InputEvent::Kind::Key && enter && !event.modifiers.ctrl) {
            consume(f, event);
            submit_prompt_line(pane, ctx);
        }
    }
    f.consume_text();
}

void draw_program_screen(ui::Frame& f, Pane& pane, bool focused) {
    pane::InteractiveRun& run = *pane.interactive;
    std::string screen;
    if (run.session.terminal) {
        std::lock_guard<std::mutex> lock(run.session.terminal->mutex);
        screen = shell::screen_text(run.session.terminal->terminal.grid);
    }
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextUnformatted(screen.data(), screen.data() + screen.size());
    ImGui::PopFont();
    if (!focused) return;
    // Kept in order behind what the program never read; both reach the
    // prompt when its exit is seen.
    if (program_input_closed(run.session)) {
        run.typed_after_close += take_program_bytes(f, f.events());
        return;
    }
    send_keys_to_program(f, run.session, f.events());
}

// A field the toolkit focused for us selects all its text, so the next key
// would replace what was typed ahead: put the caret at the end instead, or
// select the placeholder a prompt action asked for.
void place_caret(Pane& pane) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID());
    if (!state) return;
    state->SelectedAllMouseLock = false;
    if (pane.pending_selection) {
        const auto [start, end] = *pane.pending_selection;
        state->Stb.select_start = static_cast<int>(start);
        state->Stb.select_end = state->Stb.cursor = static_cast<int>(end);
        state->CursorClamp();
        pane.pending_selection.reset();
        return;
    }
    state->Stb.cursor = state->CurLenW;
    state->ClearSelection();
}

// Another text field holds the keys: the prompt waits for it to let go.
bool other_field_active(ImGuiID prompt) {
    const ImGuiID active = ImGui::GetActiveID();
    return active != 0 && active != prompt && ImGui::GetInputTextState(active) != nullptr;
}

void draw_prompt(ui::Frame& f, Pane& pane, bool focused, pane::FrameContext& ctx) {
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextColored(vec(kCommandInk()), "❯");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::CalcItemWidth());
    const std::string id = "##pane_input_" + std::to_string(pane.id);
    const ImGuiID field = ImGui::GetID(id.c_str());
    // Asked again each frame until the field has the focus: a field in an
    // area that appears this frame cannot take it yet.
    if (ImGui::GetActiveID() == field) pane.focus_prompt = false;
    const bool wants_focus = pane.focus_prompt && focused && !other_field_active(field);
    if (wants_focus) {
        type_into_prompt(f, pane, ctx);
        if (pane.interactive) {
            ImGui::PopFont();
            return;
        }
        ImGui::SetKeyboardFocusHere();
    }
    const bool entered = input_text(id.c_str(), pane.prompt, ImGuiInputTextFlags_EnterReturnsTrue);
    if (wants_focus && ImGui::IsItemActivated()) place_caret(pane);
    pane.prompt_focused = ImGui::IsItemActive();
    if (pane.prompt_focused) pane.focus_prompt = false;
    ImGui::PopFont();
    if (entered) submit_prompt_line(pane, ctx);
}

} // namespace

std::string program_key_bytes(const ui::InputEvent& event) {
    using Kind = ui::InputEvent::Kind;
    if (event.kind == Kind::Text || event.kind == Kind::Paste) return event.text;
    // The toolkit turns Ctrl+C and Ctrl+X into its copy and cut commands.
    if (event.kind == Kind::Copy) return "\x03";
    if (event.kind == Kind::Cut) return "\x18";
    if (event.kind != Kind::Key) return {};
    const ImGuiKey key = event.key;
    if (event.modifiers.ctrl && key >= ImGuiKey_A && key <= ImGuiKey_Z)
        return std::string(1, static_cast<char>(key - ImGuiKey_A + 1));
    switch (key) {
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter: return "\r";
    case ImGuiKey_Backspace: return "\x7f";
    case ImGuiKey_Tab: return "\t";
    case ImGuiKey_Escape: return "\x1b";
    case ImGuiKey_UpArrow: return "\x1b[A";
    case ImGuiKey_DownArrow: return "\x1b[B";
    case ImGuiKey_RightArrow: return "\x1b[C";
    case ImGuiKey_LeftArrow: return "\x1b[D";
    case ImGuiKey_Home: return "\x1b[H";
    case ImGuiKey_End: return "\x1b[F";
    case ImGuiKey_Delete: return "\x1b[3~";
    case ImGuiKey_PageUp: return "\x1b[5~";
    case ImGuiKey_PageDown: return "\x1b[6~";
    default: return {};
    }
}

PaneViewResult draw_plain_pane(ui::Frame& f, Pane& pane, const ui::Rect& rect, bool focused, bool show_close,
                               pane::FrameContext& ctx) {
    PaneViewResult out;
    pane.pane_rect = Rect{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
    pane.content_width = rect.width() - 16;
    pane.content_height = rect.height();
    if (rect.width() <= 0 || rect.height() <= 0) return out;
    // The prompt sits in the central area itself, below the block list: a
    // field nested in child regions cannot take the keyboard focus there.
    const float prompt_height = pane.interactive ? 0.0f : ImGui::GetFrameHeight() + 16;
    ImGui::SetCursorScreenPos(rect.min);
    const std::string child = "pane_" + std::to_string(pane.id);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(kPaneFill()));
    if (ImGui::BeginChild(child.c_str(), ImVec2(rect.width(), std::max(1.0f, rect.height() - prompt_height)),
                          ImGuiChildFlags_AlwaysUseWindowPadding)) {
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Left))
            out.focus = true;
        // A click or a scrollbar drag in the block list leaves the user at
        // the prompt, wherever the pointer was let go.
        const ImVec2 pressed_at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
        if (focused && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
            ImGui::GetCurrentWindow()->Rect().Contains(pressed_at))
            pane.focus_prompt = true;
        if (pane.interactive) {
            for (const shell::Block& block : pane.blocks)
                if (block.id != pane.interactive->block_id) draw_block(f, block);
            draw_program_screen(f, pane, focused);
            if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4) ImGui::SetScrollHereY(1.0f);
        } else {
            draw_block_list(f, pane);
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (!pane.interactive) {
        ImGui::SetCursorScreenPos(ImVec2(rect.min.x + 8, rect.max.y - prompt_height + 8));
        ImGui::PushItemWidth(rect.width() - 16 - 20);
        draw_prompt(f, pane, focused, ctx);
        ImGui::PopItemWidth();
        if (ImGui::IsItemClicked()) out.focus = true;
    }
    ImDrawList& d = *ImGui::GetWindowDrawList();
    if (focused) d.AddRect(rect.min, rect.max, kFocusRing() & 0x60FFFFFF, 0, 0, 1);
    if (show_close && !pane.interactive) {
        ImGui::SetCursorScreenPos(ImVec2(rect.max.x - 26, rect.min.y + 6));
        out.close = close_button(f, "pane_close_" + std::to_string(pane.id), 18, 12.5f);
    }
    return out;
}

PaneTreeResult draw_plain_pane_tree(ui::Frame& f, PaneTree& tree, std::uint64_t focused, const ui::Rect& rect,
                                    bool show_close, pane::FrameContext& ctx) {
    PaneTreeResult out;
    if (Pane* pane = std::get_if<Pane>(&tree.node)) {
        const PaneViewResult r = draw_plain_pane(f, *pane, rect, pane->id == focused, show_close, ctx);
        if (r.focus) out.focus = pane->id;
        if (r.close) out.close = pane->id;
        return out;
    }
    Split& split = std::get<Split>(tree.node);
    const bool right = split.dir == SplitDir::Right;
    const float k = right ? rect.min.x + rect.width() * split.ratio : rect.min.y + rect.height() * split.ratio;
    ui::Rect a = rect, b = rect;
    if (right) a.max.x = k - 0.5f, b.min.x = k + 0.5f;
    else a.max.y = k - 0.5f, b.min.y = k + 0.5f;
    ImGui::PushID(&split);
    const PaneTreeResult first = draw_plain_pane_tree(f, *split.first, focused, a, show_close, ctx);
    const PaneTreeResult second = draw_plain_pane_tree(f, *split.second, focused, b, show_close, ctx);
    if (std::optional<float> ratio = drag_column_divider(f, right ? "vdiv" : "hdiv", rect, k, right))
        split.ratio = *ratio;
    ImGui::PopID();
    out.focus = first.focus ? first.focus : second.focus;
    out.close = first.close ? first.close : second.close;
    return out;
}

} // namespace qov::app
