// app/src/agent/ui/transcript/assistant.cpp
#include "app/src/agent/ui/transcript/assistant.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "app/src/agent/text/turn_text.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::agent::ui::transcript {
namespace {

// Draws one assistant answer from top to bottom: recalled notes, thinking section, then the
// markdown text, where each part moves the ImGui cursor on for the next. Nothing is kept here
// between frames; the state lives in the item, the caller's open flag and the frame's memory.
// While thinking is still running, the spinner's repaint requests also drive the pulsing header,
// the counted seconds and the blinking caret. The text functions near the end only build strings,
// which the drawing functions then paint.
constexpr float kThoughtShownFrom = 0.4f;  // shorter thinking reads "Thoughts"
constexpr float kAnswerMaxWidth = 760;
constexpr float kThinkingMaxWidth = 680;
constexpr auto kSpinnerRepaint = std::chrono::milliseconds(50);

constexpr ui_menu::Pair kThinkingFill = widgets::theme_pair(widgets::Token::fill_thinking);

std::string minutes_and_seconds(float seconds) {
    // The cast drops the fraction, so 119.9 reads "1m 59s" and the seconds part stays below 60.
    const auto whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ldm %02lds", whole / 60, whole % 60);
    return text;
}

// Halves round to the even neighbour, as the format's own rounding does.
long round_even(float x) { return std::lrint(x); }

ImU32 pulse_colour(double now, bool light) {
    // Maps the sine onto 0.3 to 0.8, so the header moves between the weak and the accent colour
    // without reaching either; one pulse takes about 3.3 seconds.
    const float p = std::clamp(static_cast<float>((std::sin(1.9 * now) * 0.5 + 0.5) * 0.5 + 0.3), 0.0f, 1.0f);
    const ImVec4 a = ImGui::ColorConvertU32ToFloat4(ui_menu::colours::kWeakText(light)),
                 b = ImGui::ColorConvertU32ToFloat4(ui_menu::colours::kAccent(light));
    auto mix = [&](float x, float y) { return std::clamp(static_cast<int>(std::lround((x + (y - x) * p) * 255)), 0, 255); };
    return widgets::rgb(mix(a.x, b.x), mix(a.y, b.y), mix(a.z, b.z));
}

void draw_spinner(qov::ui::Frame& f, double now, bool light) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the spinner's square in the layout, because the dots go straight to the draw list
    // and do not move the cursor.
    ImGui::Dummy(ImVec2(15, 15));
    const ImVec2 centre(at.x + 7.5f, at.y + 7.5f);
    const ImVec4 blue = ImGui::ColorConvertU32ToFloat4(ui_menu::colours::kAccent(light));
    for (int k = 0; k < 8; ++k) {
        // Each dot trails its neighbour by an eighth of a turn. Subtracting the floor gives a
        // fraction from 0 up to 1 even when phase is negative, so the alpha runs from 0.12 to 1;
        // at now = 0 dot 4 has 0.5 * 0.88 + 0.12 = 0.56.
        const double phase = k / 8.0 - 1.1 * now;
        const float b = static_cast<float>((phase - std::floor(phase)) * 0.88 + 0.12);
        const double angle = k / 8.0 * 2 * std::numbers::pi;
        ImGui::GetWindowDrawList()->AddCircleFilled(
            ImVec2(centre.x + 5.5f * static_cast<float>(std::cos(angle)), centre.y + 5.5f * static_cast<float>(std::sin(angle))),
            1.5f, ImGui::ColorConvertFloat4ToU32(ImVec4(blue.x, blue.y, blue.z, b)));
    }
    f.request_repaint_after(kSpinnerRepaint);
}

void draw_thinking_body(qov::ui::Frame& f, const records::ChatItem::Assistant& item, double now, bool light) {
    ImGui::Dummy(ImVec2(22, 0));
    ImGui::SameLine(0, 0);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 margin_l(14, 9), margin_r(12, 9);
    // The limit is measured inside the frame, and the frame hugs its text.
    const float inside = ImGui::GetContentRegionAvail().x - margin_l.x - margin_r.x;
    // In a narrow pane the space left can be negative; the floor of 1 keeps the wrap width
    // positive.
    const float width = std::max(1.0f, std::min(inside - 8, kThinkingMaxWidth));
    std::string label(agent::text::shown_answer(item.thinking, item.done).shown);
    // For text of only whitespace the first erase removes everything; the second search then
    // returns npos, and npos + 1 wraps to 0, which is a valid start on the empty string.
    label.erase(0, label.find_first_not_of(" \t\r\n"));
    label.erase(label.find_last_not_of(" \t\r\n") + 1);
    // The caret is added after trimming, or its blank half would be cut off. It flips 2.2 times a
    // second, and the space keeps the character count the same in both halves.
    if (!item.done) label += static_cast<long>(std::floor(2.2 * now)) % 2 == 0 ? "▌" : " ";
    const qov::ui::TextRun run(std::move(label), ui_menu::colours::kOutputText(light), qov::ui::FontFamily::Monospace, 11.5f);
    // The text is measured before it is drawn because the fill needs its size and must enter the
    // draw list first, or it would cover the text.
    const ImVec2 text_size = f.text_extent(run.family, run.size, run.text, width);
    const ImVec2 bottom(top.x + margin_l.x + text_size.x + margin_r.x, top.y + margin_l.y + text_size.y + margin_r.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(top, bottom, kThinkingFill(light), 8);
    ImGui::SetCursorScreenPos(ImVec2(top.x + margin_l.x, top.y + margin_l.y));
    const ImVec2 drawn = f.text_runs(std::span(&run, 1), width);
    const ImVec2 label_top(top.x + margin_l.x, top.y + margin_l.y);
    const ImVec4 blue = ImGui::ColorConvertU32ToFloat4(ui_menu::colours::kAccent(light));
    draw->AddRectFilled(ImVec2(label_top.x - 10, label_top.y - 1), ImVec2(label_top.x - 7.5f, label_top.y + drawn.y + 1),
                        ImGui::ColorConvertFloat4ToU32(ImVec4(blue.x, blue.y, blue.z, 140 / 255.0f)), 1.5f);
    // Goes back to the corner and claims the whole frame as one item, so what follows starts below
    // the bottom margin and not just below the text.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(bottom.x - top.x, bottom.y - top.y));
}

void draw_thinking(qov::ui::Frame& f, records::ChatItem::Assistant& item, const AssistantView& view) {
    const double now = f.time();
    // The clock starts at the first frame that draws the thinking, and later frames count from
    // that stored time.
    if (!item.thinking_started_at) item.thinking_started_at = now;
    const float since = std::max(0.0f, static_cast<float>(now - *item.thinking_started_at));
    // Zero stands for "not recorded yet". Once a duration is stored it is kept, so the header
    // stops counting when the answer is done.
    if (item.done && item.think_secs == 0) item.think_secs = since;
    const float elapsed = item.done ? item.think_secs : since;
    // The label below is built before the click is handled, so the body follows the old flag too;
    // arrow and body then agree in this frame and both change in the next.
    const bool was_open = item.is_thinking_open;
    ImGui::Dummy(ImVec2(0, 4));
    const std::string label = thinking_header_text(item.done, elapsed) + " " + (item.is_thinking_open ? "⌄" : "›");
    ImGui::PushID("thinking");
    // The group joins indent, spinner and label into one item, whose rectangle becomes the click
    // area.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(16, 15));
    ImGui::SameLine(0, 0);
    if (!item.done) {
        draw_spinner(f, now, view.light);
        ImGui::SameLine(0, 3);
    }
    const qov::ui::TextRun run(label, item.done ? ui_menu::colours::kWeakText(view.light) : pulse_colour(now, view.light),
                          qov::ui::FontFamily::Monospace, 12.5f);
    f.text_runs(std::span(&run, 1), 0);
    ImGui::EndGroup();
    // Moves back over the drawn group so that the invisible button covers exactly the same
    // rectangle.
    ImGui::SetCursorScreenPos(ImGui::GetItemRectMin());
    if (ImGui::InvisibleButton("header", ImGui::GetItemRectSize())) item.is_thinking_open = !item.is_thinking_open;
    if (ImGui::IsItemHovered()) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    ImGui::PopID();
    if (was_open) {
        ImGui::Dummy(ImVec2(0, 3));
        draw_thinking_body(f, item, now, view.light);
    }
    ImGui::Dummy(ImVec2(0, 6));
}

void draw_memories(qov::ui::Frame& f, std::span<const agent::turn::MemoryPreview> memories, bool& is_open, std::uint64_t pane_id,
                   bool light) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(1.0f, ImGui::GetContentRegionAvail().x - 36), 22);
    ImGui::PushID("recalled");
    ImGui::PushID(static_cast<int>(pane_id));
    // The click is handled before anything is painted, so the arrow and the rows already show the
    // new state in this frame, unlike the thinking header.
    if (ImGui::InvisibleButton("header", size)) is_open = !is_open;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImGui::PopID();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (hovered) {
        f.set_cursor(qov::ui::CursorIcon::PointingHand);
        draw->AddRectFilled(top, ImVec2(top.x + size.x, top.y + size.y), ui_menu::colours::kHoverFill(light), 5);
    }
    // Paints one piece of the header, centred in the row's height, without moving the cursor. With
    // from_right, x is the gap between the text's right end and the row's edge: in a 300 wide row,
    // a 10 wide arrow with x = 12 starts at 278.
    auto paint = [&](float x, ImU32 colour, const std::string& text, bool from_right) {
        const ImVec2 extent = f.text_extent(qov::ui::FontFamily::Proportional, 11, text);
        const float left = from_right ? top.x + size.x - x - extent.x : top.x + x;
        draw->AddText(f.font(qov::ui::FontFamily::Proportional, 11), 11, ImVec2(left, top.y + (size.y - extent.y) / 2), colour,
                      text.c_str());
    };
    paint(18, ui_menu::colours::kAccent(light), "↑", false);
    paint(32, ui_menu::colours::kWeakText(light), memories_header_text(memories.size()), false);
    paint(12, ui_menu::colours::kWeakText(light), is_open ? "⌄" : "›", true);
    if (is_open) {
        const ImVec4 dim = ImGui::ColorConvertU32ToFloat4(ui_menu::colours::kWeakText(light));
        const ImU32 age_colour = ImGui::ColorConvertFloat4ToU32(ImVec4(dim.x, dim.y, dim.z, dim.w * 0.8f));
        for (const agent::turn::MemoryPreview& memory : memories) {
            ImGui::Dummy(ImVec2(34, 0));
            ImGui::SameLine(0, 0);
            std::vector<qov::ui::TextRun> runs{
                qov::ui::TextRun(memory.text, ui_menu::colours::kWeakText(light), qov::ui::FontFamily::Monospace, 10.5f)};
            if (!memory.age.empty()) runs.emplace_back("  · " + memory.age, age_colour, qov::ui::FontFamily::Proportional, 9.5f);
            f.text_runs(runs, std::max(40.0f, ImGui::GetContentRegionAvail().x));
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
}

} // namespace

std::string memories_header_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " memory recalled" : " memories recalled");
}

std::string format_thought_duration(float seconds) {
    const float x = std::max(0.0f, seconds);
    // Covers zero and negative input as well. From 1.5 on, rounding gives at least 2, so the
    // plural below fits.
    if (x < 1.5f) return "1 second";
    if (x < 60) return std::to_string(round_even(x)) + " seconds";
    return minutes_and_seconds(x);
}

std::string thinking_header_text(bool is_done, float elapsed_secs) {
    const float t = std::max(0.0f, elapsed_secs);
    // Compared before rounding: 0.3 reads "Thoughts", while 0.4 already reads "Thought for 1
    // second".
    if (is_done) return t >= kThoughtShownFrom ? "Thought for " + format_thought_duration(t) : "Thoughts";
    return "Thinking… " + (t < 60 ? std::to_string(round_even(t)) + "s" : minutes_and_seconds(t));
}

void draw_assistant_item(qov::ui::Frame& f, markdown_view::MarkdownCache& cache, records::ChatItem::Assistant& item,
                         const AssistantView& view) {
    // Drawn before the item's ids are pushed, so the header's id depends on the pane and not on
    // the item's index.
    if (!view.memories.empty() && view.is_memories_open)
        draw_memories(f, view.memories, *view.is_memories_open, view.pane_id, view.light);
    // Pane and index keep the repeated names "header" and "answer" apart between items. The three
    // pushes need the three pops at the end.
    ImGui::PushID("assistant");
    ImGui::PushID(static_cast<int>(view.pane_id));
    ImGui::PushID(static_cast<int>(view.index));
    if (!item.thinking.empty()) draw_thinking(f, item, view);
    if (!item.text.empty()) {
        ImGui::Dummy(ImVec2(18, 0));
        ImGui::SameLine(0, 0);
        const float width = std::min(ImGui::GetContentRegionAvail().x - 28, kAnswerMaxWidth);
        ImGui::BeginGroup();
        // Sets only the vertical gap between the answer's blocks to 7 and keeps the style's
        // horizontal one.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 7));
        ImGui::PushItemWidth(width);
        ImGui::BeginChild("answer", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
        const agent::text::StreamedTail part = agent::text::shown_answer(item.text, item.done);
        if (part.skipped > 0) {
            const qov::ui::TextRun note(agent::text::streamed_tail_note(part.skipped), ui_menu::colours::kWeakText(view.light),
                                   qov::ui::FontFamily::Proportional, 11);
            f.text_runs(std::span(&note, 1), width);
        }
        // Declared outside the call because the returned view may point into it; it has to live
        // until the markdown is rendered.
        std::string storage;
        const std::string_view text = markdown_view::normalize_code_fences(part.shown, storage);
        markdown_view::MdStyle style;
        style.family = qov::ui::FontFamily::Monospace;
        style.size = f.text_size(qov::ui::TextStyle::Monospace);
        style.light = view.light;
        markdown_view::render_agent_markdown(f, cache, text, style, view.selectable);
        // Read before EndChild, while the cursor still belongs to the child and marks the end of
        // its content.
        const float content = ImGui::GetCursorPosY();
        ImGui::EndChild();
        // Keyed by name: a child without focusable items leaves no item id.
        float& last = f.memory<float>(ImGui::GetID("answer_height"));
        // An auto-sized child takes its height from content measured in an earlier frame, so a
        // changed height needs one more frame to settle.
        if (last != content) f.request_repaint();
        last = content;
        ImGui::PopItemWidth();
        ImGui::PopStyleVar();
        ImGui::EndGroup();
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace qov::agent::ui::transcript
