// app/src/agent/ui/panel/footer.cpp
#include "app/src/agent/ui/panel/footer.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <variant>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/feature_info/feature_info.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::panel {
namespace {

using qov::ui::FontFamily;
using qov::ui::Frame;
using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::light_palette, ui_menu::scaled, ui_menu::theme_pair;
using namespace std::chrono_literals;

// Paints the status row and turns clicks on it into session changes. draw_agent_footer fills the
// row and picks a face by session.busy: draw_running shows the status word, elapsed time, tip and
// control chips, while draw_idle shows key hints and the relay pill. Widths are measured first,
// running_footer_layout decides what fits, and only then is anything painted. The two faces share
// turn_started_at, which the running face sets when missing and the idle face clears.
constexpr std::string_view kThinkingWord = "Qovling…";
constexpr std::size_t kDetailLimit = 46;
constexpr std::string_view kProductPage = "https://qov.dev";

const Pair kFooterText = theme_pair(Token::text_on_neutral);
const Pair kChipHover = theme_pair(Token::fill_selected);
const Pair kStopRed = theme_pair(Token::danger_stop);

// Joins the title and the trimmed detail, or gives the title alone when the detail is blank. A
// detail of exactly 46 characters stays whole; with 47 the first 46 are kept and "…" is added.
std::string tool_word(const records::ChatItem::Tool& tool) {
    const std::string detail(platform::trim_ascii(tool.detail));
    if (detail.empty()) return tool.title;
    if (platform::char_count(detail) <= kDetailLimit) return tool.title + " · " + detail;
    return tool.title + " · " + std::string(platform::first_chars(detail, kDetailLimit)) + "…";
}

// The point given is the left end of the text's vertical centre line, not its top corner. The
// measured size is returned so that callers can place the next piece after it. The end pointer is
// passed explicitly because a string_view need not be null-terminated.
ImVec2 text_at(ImDrawList& d, ImFont* font, float size, ImVec2 left_centre, ImU32 colour, std::string_view text) {
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
    d.AddText(font, size, ImVec2(left_centre.x, left_centre.y - extent.y / 2), colour, text.data(),
              text.data() + text.size());
    return extent;
}

struct FooterChip {
    std::string glyph;
    std::string key;
};

constexpr float kWordLeft = 26, kChipsRight = 14, kChipGap = 6, kFooterGap = 8, kMinWordRoom = 100;

} // namespace

// Chips are given up from the highest index down until the word has 100 px, but the first one
// stays. With chips of 70, 80 and 60 px in a 360 px row, three leave 360 - 242 - 8 + 6 - 26 = 90,
// too little; two leave 360 - 176 - 8 + 6 - 26 = 156, so the result is two chips and a word room
// of 156. A 300 px tip is then left out.
RunningFooterLayout running_footer_layout(float width, float tip_width, const std::array<float, 3>& chip_widths) {
    RunningFooterLayout out;
    const auto room_with = [&](std::size_t chips) {
        float taken = kChipsRight;
        for (std::size_t i = 0; i < chips; ++i) taken += chip_widths[i] + kChipGap;
        // The loop counts a gap for every chip, though gaps lie only between them, so one is added
        // back here.
        return width - taken - kFooterGap + kChipGap - kWordLeft;
    };
    while (out.chips > 1 && room_with(out.chips) < kMinWordRoom) --out.chips;
    // With a single chip left the room can still be negative in a very narrow row; it is clamped
    // so that callers never get a negative width.
    out.word_room = std::max(room_with(out.chips), 0.0f);
    out.tip = tip_width <= out.word_room;
    return out;
}

namespace {

// Measures everything, settles the layout, paints the word and tip from the left, then the chips
// from the right. It runs once per frame, and clicks are handled as each chip is painted.
void draw_running(Frame& f, session::AgentSession& session, const Box& b) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // A pending approval or question turns both the bolt and the status word amber, as the turn is
    // held up by the user.
    const bool waiting = session.approval_reply.has_value() || session.question_reply.has_value();
    const ImU32 glyph = waiting ? kAmber(light_palette()) : kPink(light_palette());
    const ImVec2 o(b.left, b.top);
    const std::array<ImVec2, 6> bolt{ImVec2(o.x + 17.5f, o.y + 8),  ImVec2(o.x + 12.5f, o.y + 15),
                                     ImVec2(o.x + 15, o.y + 15),    ImVec2(o.x + 13.5f, o.y + 20.5f),
                                     ImVec2(o.x + 19, o.y + 13),    ImVec2(o.x + 16.2f, o.y + 13)};
    // Two convex halves meeting on the bolt's middle edge.
    const std::array<ImVec2, 4> upper{bolt[0], bolt[1], bolt[2], bolt[5]};
    const std::array<ImVec2, 4> lower{bolt[2], bolt[3], bolt[4], bolt[5]};
    d.AddConvexPolyFilled(upper.data(), 4, glyph);
    d.AddConvexPolyFilled(lower.data(), 4, glyph);
    const double now = f.time();
    // The count starts with the first frame that draws the running turn, unless a start time is
    // already set.
    if (!session.turn_started_at) session.turn_started_at = now;
    const std::string ctrl = "Ctrl+", ctrl_shift = "Ctrl+Shift+";
    // The position is the chip's identity: the help cards, the highlight and the click handlers
    // below all go by index, so reordering this array means changing them too.
    const std::array<FooterChip, 3> chips{FooterChip{"■", ctrl + "C"}, FooterChip{"⏱", ctrl_shift + "J"},
                                          FooterChip{"▶▶", ctrl_shift + "I"}};
    ImFont* chip_font = f.font(FontFamily::Proportional, 10.5f);
    std::array<float, 3> chip_widths{};
    for (std::size_t i = 0; i < chips.size(); ++i) {
        const std::string label = chips[i].glyph + " " + chips[i].key;
        // The extra 16 px is 8 px of padding at each side, which is why labels are later drawn at
        // min.x + 8.
        chip_widths[i] = chip_font->CalcTextSizeA(10.5f, FLT_MAX, 0, label.c_str()).x + 16;
    }
    const std::string_view tip = "Tip: /compact to summarize earlier turns and free up context. ";
    ImFont* small = f.font(FontFamily::Proportional, 11);
    const float tip_w = small->CalcTextSizeA(11, FLT_MAX, 0, tip.data(), tip.data() + tip.size()).x;
    const float learn_w = small->CalcTextSizeA(11, FLT_MAX, 0, "Learn more").x;
    // The tip and its link count as one piece: either both fit or neither is shown.
    const RunningFooterLayout layout = running_footer_layout(b.width(), tip_w + learn_w, chip_widths);

    ImFont* prop = f.font(FontFamily::Proportional, 12.5f);
    ImFont* elapsed_font = f.font(FontFamily::Proportional, 10.5f);
    const std::string elapsed = format_elapsed(now - *session.turn_started_at);
    // Showing the time costs its width plus an 8 px gap, and it is shown only if 50 px remain for
    // the word. With a word room of 130 and a time of 40 px, 82 px remain, so both appear and the
    // word is cut to 82.
    const float elapsed_w = elapsed_font->CalcTextSizeA(10.5f, FLT_MAX, 0, elapsed.c_str()).x;
    // A narrow row cuts the word and leaves out the time before they reach the chips.
    const bool show_elapsed = layout.word_room - elapsed_w - 8 >= kMinWordRoom / 2;
    const auto word_width = [&](std::string_view t) {
        return prop->CalcTextSizeA(12.5f, FLT_MAX, 0, t.data(), t.data() + t.size()).x;
    };
    const std::string word = transcript::elide_end(footer_status_word(session), word_width,
                                       show_elapsed ? layout.word_room - elapsed_w - 8 : layout.word_room);
    // Both lines stay inside the 30-px row: a tip centred lower would hang
    // over the hint row and the input below it.
    constexpr float kWordLine = 9, kTipLine = 22;
    // The word goes first because its drawn width decides where the time starts.
    const float word_w = text_at(d, prop, 12.5f, ImVec2(b.left + kWordLeft, b.top + kWordLine), glyph, word).x;
    if (show_elapsed)
        text_at(d, elapsed_font, 10.5f, ImVec2(b.left + kWordLeft + word_w + 8, b.top + kWordLine),
                kWeakText(light_palette()), elapsed);
    if (layout.tip) {
        text_at(d, small, 11, ImVec2(b.left + kWordLeft, b.top + kTipLine), kWeakText(light_palette()), tip);
        const ImVec2 learn = text_at(d, small, 11, ImVec2(b.left + kWordLeft + tip_w, b.top + kTipLine),
                                     kLink(light_palette()), "Learn more");
        // text_at centres on the line while a button is placed by its top left corner, hence the
        // half height taken off.
        ImGui::SetCursorScreenPos(ImVec2(b.left + kWordLeft + tip_w, b.top + kTipLine - learn.y / 2));
        // ImGui asserts on a zero-sized InvisibleButton, so both sides are kept at 1 px or more.
        if (ImGui::InvisibleButton("footer_learn_more", ImVec2(std::max(learn.x, 1.0f), std::max(learn.y, 1.0f))))
            (void)core::open_external(kProductPage);
        if (ImGui::IsItemHovered()) f.set_cursor(::qov::ui::CursorIcon::PointingHand);
    }

    // An autonomous session lights the fast-forward chip even when the flag itself is off.
    const bool fast_on = session.fast_forward->load() || session.autonomous;
    // `right` is the right edge of the next chip and moves left as the loop goes, so index 0 ends
    // up rightmost and a reduced chip count removes chips from the left end.
    float right = b.right - kChipsRight;
    const float cy = (b.top + b.bottom) / 2;
    for (std::size_t i = 0; i < layout.chips; ++i) {
        const std::string label = chips[i].glyph + " " + chips[i].key;
        const float w = chip_widths[i];
        const ImVec2 min(right - w, cy - 11), max(right, cy + 11);
        ImGui::SetCursorScreenPos(min);
        // All chips use the same button name; the key text in the id stack is what tells them
        // apart.
        ImGui::PushID(chips[i].key.c_str());
        const bool clicked = ImGui::InvisibleButton("footer_chip", ImVec2(w, 22));
        ImGui::PopID();
        // Must directly follow the button, since ImGui answers for the last submitted item. The
        // item id passed to show_feature_info relies on the same order.
        const bool hovered = ImGui::IsItemHovered();
        static constexpr std::string_view kCards[] = {"agent.footer_stop", "agent.footer_background",
                                                      "agent.footer_fast_forward"};
        const std::string_view card = i == 2 && session.autonomous ? "agent.footer_fast_forward_auto" : kCards[i];
        feature_info::show_feature_info(f, ImGui::GetItemID(), qov::ui::Rect{min, max}, hovered, card, light_palette());
        if (hovered) f.set_cursor(::qov::ui::CursorIcon::PointingHand);
        const bool on = i == 2 && fast_on;
        d.AddRectFilled(min, max, hovered || on ? kChipHover(light_palette()) : kNeutralFill(light_palette()), 5);
        d.AddRect(min, max, on ? scaled(kAccent(light_palette()), 0.6f) : kCapBorder(light_palette()), 5);
        // The stop mark is painted as an 8 px square so that it can be red while the key text
        // keeps the footer colour. The text starts at 22 instead of 8 to clear it.
        if (i == 0) {
            const ImVec2 c(min.x + 12, cy);
            d.AddRectFilled(ImVec2(c.x - 4, c.y - 4), ImVec2(c.x + 4, c.y + 4), kStopRed(light_palette()), 1.5f);
            text_at(d, chip_font, 10.5f, ImVec2(min.x + 22, cy), kFooterText(light_palette()), chips[i].key);
        } else {
            text_at(d, chip_font, 10.5f, ImVec2(min.x + 8, cy),
                    on ? kAccent(light_palette()) : kFooterText(light_palette()), label);
        }
        if (clicked && i == 0) session::stop_turn(session);
        if (clicked && i == 1 && session.busy) session.background_view = true;
        if (clicked && i == 2) session::fast_forward_turn(session);
        right = min.x - kChipGap;
    }
    // Without input nothing else here asks for a new frame, so this keeps the elapsed time and
    // status word moving.
    f.request_repaint_after(120ms);
}

// A key combination with its label. Only the first `count` entries of `caps` are filled; the rest
// are empty views and must not be drawn.
struct HintGroup {
    std::array<std::string_view, 3> caps;
    std::size_t count;
    std::string_view label;
};

// Three states are told apart: false is offline, true shows no pill at all, and a value equal to
// neither, such as an unset optional, reads as connecting.
std::string_view relay_pill_text(const session::AgentSession& session) {
    return session.relay_online == false ? "relay offline" : "connecting…";
}

// Lays the hint groups from the left, each measured before it is painted, and the relay pill at
// the right when it is needed.
void draw_idle(Frame& f, session::AgentSession& session, const Box& b) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const std::array<HintGroup, 3> groups{HintGroup{{"/"}, 1, "for commands"},
                                          HintGroup{{"shift", "↵"}, 2, "new line"},
                                          HintGroup{{"ctrl", "shift", "Y"}, 3, "open conversation"}};
    ImFont* cap_font = f.font(FontFamily::Proportional, 9.5f);
    ImFont* label_font = f.font(FontFamily::Proportional, 10.5f);
    const float cy = (b.top + b.bottom) / 2;
    float x = b.left + 14;
    // The relay pill keeps its place at the right; the hints stop short of it.
    ImFont* pill_font = f.font(FontFamily::Proportional, 11);
    const std::string_view pill = relay_pill_text(session);
    // The 24 px are the pill's inner padding, 12 at each side; the text is drawn at min.x + 12 to
    // match.
    const float pill_left =
        b.right - 14 - pill_font->CalcTextSizeA(11, FLT_MAX, 0, pill.data(), pill.data() + pill.size()).x - 24;
    // With the relay online no pill is drawn, so the hints may use the row up to its margin.
    const float hints_right = session.relay_online == true ? b.right - 14 : pill_left - 14;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const HintGroup& group = groups[g];
        float width = 0;
        for (std::size_t i = 0; i < group.count; ++i) {
            // A cap is its text plus 10 px, at least 16, with 4 px before every cap but the first.
            // Texts of 20 and 8 px give 30 + 18 + 4 = 52. The painting loop below repeats this
            // rule and must stay in step.
            width += std::max(cap_font->CalcTextSizeA(9.5f, FLT_MAX, 0, group.caps[i].data(),
                                                      group.caps[i].data() + group.caps[i].size()).x + 10,
                              16.0f) + (i ? 4 : 0);
        }
        const float label_w =
            label_font->CalcTextSizeA(10.5f, FLT_MAX, 0, group.label.data(), group.label.data() + group.label.size()).x;
        // The first group that does not fit ends the row, so a shorter later one never takes its
        // place.
        if (x + width + 6 + label_w + 18 > hints_right) break;
        const float start = x;
        for (std::size_t i = 0; i < group.count; ++i) {
            const std::string_view cap = group.caps[i];
            const float tw = cap_font->CalcTextSizeA(9.5f, FLT_MAX, 0, cap.data(), cap.data() + cap.size()).x;
            const float w = std::max(tw + 10, 16.0f);
            d.AddRectFilled(ImVec2(x, cy - 8), ImVec2(x + w, cy + 8), kNeutralFill(light_palette()), 3);
            d.AddRect(ImVec2(x, cy - 8), ImVec2(x + w, cy + 8), kCapBorder(light_palette()), 3);
            text_at(d, cap_font, 9.5f, ImVec2(x + (w - tw) / 2, cy), kFooterText(light_palette()), cap);
            x += w + 4;
        }
        // The loop left 4 px after the last cap; these 2 make up the 6 px counted in the fit
        // check.
        x += 2;
        text_at(d, label_font, 10.5f, ImVec2(x, cy), kWeakText(light_palette()), group.label);
        x += label_w;
        // Only the "/" group is clickable. It puts a lone slash in the input and asks for focus,
        // which is the text and focus that agent_slash_rows looks for. The click area runs from
        // the group's first cap to the end of its label.
        if (g == 0) {
            ImGui::SetCursorScreenPos(ImVec2(start, cy - 8));
            if (ImGui::InvisibleButton("agent_footer_slash", ImVec2(x - start, 16))) {
                session.input = "/";
                session.focus_input = true;
            }
            if (ImGui::IsItemHovered()) {
                f.set_cursor(::qov::ui::CursorIcon::PointingHand);
                ImGui::SetTooltip("Open the command menu");
            }
        }
        x += 14;
    }
    if (session.relay_online == true) return;
    const std::string_view text = relay_pill_text(session);
    const ImU32 ink = session.relay_online == false ? kRed(light_palette()) : kWeakText(light_palette());
    const ImVec2 min(pill_left, cy - 11), max(b.right - 14, cy + 11);
    d.AddRect(min, max, scaled(ink, 0.7f), 11);
    text_at(d, pill_font, 11, ImVec2(min.x + 12, cy), ink, text);
}

} // namespace

// Walks the transcript from the newest item back and stops at the first one that says something
// about the current work. Finished tools, diffs and PDFs are passed over; any other item settles
// the word, and an empty transcript gives the default one.
std::string footer_status_word(const session::AgentSession& session) {
    // True for an orchestrating session that has no workers yet and no spawn pending; its
    // unfinished answer is then described as configuring agents, whatever text it holds.
    const bool orchestrating = (session.orchestrator_cli || session.orchestrator_agent) && session.workers.empty() &&
                               !session.pending_spawn;
    for (auto it = session.items.rbegin(); it != session.items.rend(); ++it) {
        const auto& v = it->value;
        if (const auto* tool = std::get_if<records::ChatItem::Tool>(&v)) {
            if (tool->status != records::ToolStatus::Running) continue;
            return tool_word(*tool);
        }
        if (std::holds_alternative<records::ChatItem::Diff>(v) || std::holds_alternative<records::ChatItem::Pdf>(v)) continue;
        // An undecided approval is reported only when no running tool or other telling item comes
        // after it.
        if (const auto* approval = std::get_if<records::ChatItem::Approval>(&v))
            return approval->decided ? std::string(kThinkingWord) : "waiting for your approval";
        if (const auto* answer = std::get_if<records::ChatItem::Assistant>(&v)) {
            if (orchestrating) return answer->done ? std::string(kThinkingWord) : "Configuring agents…";
            if (answer->done) return std::string(kThinkingWord);
            // Text is tested before thinking because an answer can hold both, and the visible
            // response is the later stage.
            if (!answer->text.empty()) return "writing response";
            if (!answer->thinking.empty()) return "thinking";
            return std::string(kThinkingWord);
        }
        return std::string(kThinkingWord);
    }
    return std::string(kThinkingWord);
}

std::string format_elapsed(double seconds) {
    const double s = std::max(seconds, 0.0);
    char text[32];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%.0fs", s);
    } else {
        // The cast drops the fraction, so 125.9 becomes 125 and is written as "2m 05s". The clamp
        // above matters here too, as converting a negative double to an unsigned type is
        // undefined.
        const auto whole = static_cast<unsigned long long>(s);
        std::snprintf(text, sizeof text, "%llum %02llus", whole / 60, whole % 60);
    }
    return text;
}

// Paints the background and top border first, so that the chosen face lies over them. A footer
// without height draws nothing and leaves the session untouched.
void draw_agent_footer(Frame& f, session::AgentSession& session, const Box& footer) {
    if (footer.height() <= 0) return;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(ImVec2(footer.left, footer.top), ImVec2(footer.right, footer.bottom), kPanel(light_palette()));
    d.AddLine(ImVec2(footer.left, footer.top), ImVec2(footer.right, footer.top), kBorder(light_palette()));
    ImGui::PushID("agent_footer");
    if (session.busy) {
        draw_running(f, session, footer);
    } else {
        // A non-blank draft in an idle session means a new turn is being prepared, so the old
        // start time is dropped and the next turn counts from zero. While the input is blank the
        // old time stays, and a turn that starts then goes on counting from it.
        if (!std::string_view(session.input).empty() && !platform::trim_ascii(session.input).empty())
            session.turn_started_at.reset();
        draw_idle(f, session, footer);
    }
    ImGui::PopID();
}

} // namespace qov::agent::ui::panel
