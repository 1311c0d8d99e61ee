// app/src/agent/ui/input/chips.cpp
#include "app/src/agent/ui/input/chips.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/inline_shell.hpp"
#include "app/src/chips/view/dir_picker_view.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/feature_info/feature_info.hpp"
#include "app/src/pane/voice_capture.hpp"
#include "app/src/agent/attachments/attachments.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/ui/input/attachment_row.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::agent::ui::input {

namespace {

using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::open_model_menu_state, ui_menu::scaled, ui_menu::text_at, ui_menu::text_centred, ui_menu::theme_pair, ui_menu::tooltip_above;
using qov::ui::FontFamily;

constexpr Pair kChipFill = theme_pair(Token::fill_chip);
constexpr Pair kRing = theme_pair(Token::ring);
// Compared with the difference of two f.time() readings, so it counts in seconds.
constexpr double kRefusalSeconds = 3;

// Empty text counts as blank, since all_of holds on an empty range. The cast is needed because
// std::isspace is undefined for negative values, which bytes of UTF-8 text can be where char is
// signed.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// What one hit test found this frame. The id and rect are kept so that card() can still be called
// after other items have been submitted.
struct Hit {
    bool hovered = false, clicked = false;
    ImGuiID id = 0;
    qov::ui::Rect rect;
    // The chip's card from the feature table while the pointer rests on it.
    void card(qov::ui::Frame& f, std::string_view key, bool light) const {
        feature_info::show_feature_info(f, id, rect, hovered, key, light);
    }
};

// Lays an invisible ImGui button over a box given in screen coordinates; the caller paints the
// visuals itself. With `clickable` false the box still reports hover, so its card or tooltip
// works, but it never reports a click or changes the cursor.
Hit hit_box(qov::ui::Frame& f, const char* id, ImVec2 min, ImVec2 size, bool clickable) {
    ImGui::SetCursorScreenPos(min);
    Hit hit;
    // The button call stands first in the && so it is submitted even when the box is not
    // clickable; the item queries below depend on it.
    hit.clicked = ImGui::InvisibleButton(id, size) && clickable;
    // IsItemHovered and GetItemID refer to the last submitted item, so no other item may come
    // between them and the button.
    hit.hovered = ImGui::IsItemHovered();
    hit.id = ImGui::GetItemID();
    hit.rect = qov::ui::Rect{min, ImVec2(min.x + size.x, min.y + size.y)};
    if (hit.hovered && clickable) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    return hit;
}

// The directory pickers of the agent inputs by pane, kept between frames
// while the pane lives (a few strings each; never freed, so a frame after
// exit finds it still there).
chips::DirPickerState& dir_picker_of(std::uint64_t pane_id) {
    // operator[] creates a default state the first time a pane asks. References into an
    // unordered_map survive later insertions, so a returned state stays valid when other panes add
    // theirs.
    static auto* const pickers = new std::unordered_map<std::uint64_t, chips::DirPickerState>;
    return (*pickers)[pane_id];
}

// A directory choice runs as an inline shell command, so the pane follows
// the cd and the transcript shows it.
void run_dir_picker_choice(session::AgentSession& session, const chips::DirPickerResult& result, const std::string& cwd) {
    using Kind = chips::DirPickerResult::Kind;
    // None is the result of a frame without a choice; returning here keeps the popup open. The
    // other kinds close it first, and then at most one of the three branches below matches.
    if (result.kind == Kind::None) return;
    session.input_popup = 0;
    session.focus_input = true;  // the keys go back to the input
    if (result.kind == Kind::Parent) session::run_inline_command(session, "cd ..", cwd);
    if (result.kind == Kind::Directory) session::run_inline_command(session, chips::cd_command_for_dir(result.name), cwd);
    if (result.kind == Kind::Reveal) core::open_with_system_opener(cwd);
}

// Fits a box about 10 px high around `c`. The line ends are pulled in by 1.6 px, the radius of the
// node circles, so the strokes stop at the rings instead of crossing them.
void paint_branch_glyph(ImDrawList& dl, ImVec2 c, ImU32 colour) {
    const ImVec2 top(c.x - 3, c.y - 5), bottom(c.x - 3, c.y + 5), side(c.x + 3, c.y - 2);
    dl.AddLine(ImVec2(top.x, top.y + 1.6f), ImVec2(bottom.x, bottom.y - 1.6f), colour, 1.3f);
    dl.AddBezierQuadratic(ImVec2(side.x, side.y + 1.6f), ImVec2(side.x, c.y + 3), ImVec2(bottom.x + 1.2f, c.y + 2.5f),
                          colour, 1.3f);
    for (ImVec2 p : {top, bottom, side}) dl.AddCircle(p, 1.6f, colour, 12, 1.3f);
}

void paint_mic_glyph(ImDrawList& dl, ImVec2 c, ImU32 colour) {
    dl.AddRect(ImVec2(c.x - 3, c.y - 7), ImVec2(c.x + 3, c.y + 2), colour, 3, 0, 1.3f);
    dl.PathArcTo(ImVec2(c.x, c.y - 1), 5, 0, std::numbers::pi_v<float>, 12);
    dl.PathStroke(colour, 0, 1.3f);
    dl.AddLine(ImVec2(c.x, c.y + 4), ImVec2(c.x, c.y + 7), colour, 1.3f);
}

// A rounded chip; returns its hit.
Hit chip(qov::ui::Frame& f, ImDrawList& dl, const char* id, ImVec2 min, float width, bool clickable, ImU32 fill,
         ImU32 stroke) {
    const Hit hit = hit_box(f, id, min, ImVec2(width, 22), clickable);
    const ImVec2 max(min.x + width, min.y + 22);
    // A fill of 0 is fully transparent and is skipped, leaving only the outline.
    if (fill) dl.AddRectFilled(min, max, fill, 6);
    dl.AddRect(min, max, stroke, 6);
    return hit;
}

// The autonomy and memory chips: a tinted state chip with a centred glyph.
Hit toggle_chip(qov::ui::Frame& f, ImDrawList& dl, const char* id, ImVec2 min, float width, std::string_view glyph, bool on,
                bool light) {
    const ImU32 accent = kAccent(light);
    const Hit hit = hit_box(f, id, min, ImVec2(width, 22), true);
    const ImVec2 max(min.x + width, min.y + 22);
    // The on tint wins over the hover fill, so a chip that is on looks the same with the pointer
    // over it.
    if (on) dl.AddRectFilled(min, max, scaled(accent, 0.18f), 6);
    else if (hit.hovered)
        dl.AddRectFilled(min, max, kHoverFill(light), 6);
    dl.AddRect(min, max, on ? scaled(accent, 0.7f) : kStroke(light), 6);
    text_centred(f, dl, ImVec2(min.x + width / 2, min.y + 11), FontFamily::Proportional, 11.5f,
                 on ? accent : kWeakText(light), glyph);
    return hit;
}

} // namespace

// The first matching condition supplies the text, so the order is the priority: a busy session
// that also has a shell run gets "Finish or stop this turn first." The result doubles as the gate
// for the directory picker, which the chip row closes as soon as a reason appears. The views point
// at string literals and stay valid.
std::optional<std::string_view> cwd_chip_refusal(const session::AgentSession& session, bool cli_tool_running) {
    if (session.ssh) return "Tools here run on the remote host over SSH.";
    if (session.offline_host) return "This conversation's tools stay off until you reconnect to its host.";
    if (cli_tool_running || session.interactive_run) return "A command-line tool is running \xE2\x80\x94 exit it first.";
    if (session.busy) return "Finish or stop this turn first.";
    if (session.shell_run) return "A shell command is still running.";
    if (session::needs_attention(session)) return "Answer the card above first.";
    return std::nullopt;
}

// With "auto", a routed model is appended after an arrow. A model picked by hand shows its display
// name, and a reasoning value of "high" adds " (high reasoning)".
std::string model_chip_label(const session::AgentSession& session) {
    if (session.model == "auto")
        return session.routed_model ? "auto \xE2\x86\x92 " + *session.routed_model : std::string("auto");
    const std::string name = agent::turn::model_display_name(session.model);
    return session.reasoning ? name + " (" + *session.reasoning + " reasoning)" : name;
}

// Attachments alone are enough to send; whitespace alone is not.
bool can_send(const session::AgentSession& session) {
    return !session.busy && (!is_blank(session.input) || !session.attachments.empty());
}

// No label means no chip. tasks_card is an index into items, so it is checked against the current
// size, and the item it points at must really hold tasks. Three done out of five gives "3/5".
std::optional<std::string> tasks_chip_label(const session::AgentSession& session) {
    if (!session.tasks_card || *session.tasks_card >= session.items.size()) return std::nullopt;
    const auto* tasks = std::get_if<records::ChatItem::Tasks>(&session.items[*session.tasks_card].value);
    if (tasks == nullptr || tasks->items.empty()) return std::nullopt;
    const auto done = std::count_if(tasks->items.begin(), tasks->items.end(),
                                    [](const records::TaskItem& t) { return t.state == records::TaskState::Done; });
    return std::to_string(done) + "/" + std::to_string(tasks->items.size());
}

// Points along the gauge's filled part, starting at twelve o'clock and running clockwise, because
// screen y grows downwards.
std::vector<ImVec2> gauge_arc(ImVec2 centre, float radius, float fraction) {
    // Written as a negated comparison so that NaN also gives an empty arc, as zero and negative
    // fractions do.
    if (!(fraction > 0.001f)) return {};
    const float part = std::min(fraction, 1.0f);
    // A full circle takes 24 segments and shorter arcs proportionally fewer, with at least one. A
    // fraction of 0.5 gives 12 segments and, as the loop includes both ends, 13 points.
    const int segments = std::max(1, static_cast<int>(std::ceil(24 * part)));
    std::vector<ImVec2> points;
    for (int i = 0; i <= segments; ++i) {
        const float angle = -std::numbers::pi_v<float> / 2 + 2 * std::numbers::pi_v<float> * part * i / segments;
        points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return points;
}

// The menu is open exactly while model_menu holds a state. Opening builds a new state from the
// session, so nothing carries over from the last time.
void toggle_model_menu(session::AgentSession& session) {
    if (session.model_menu) session.model_menu.reset();
    else session.model_menu = open_model_menu_state(session);
}

// A pending attach result is checked first, so a second dialog cannot start while one is
// outstanding, whatever the attachment count.
AttachClick attach_click(const session::AgentSession& session) {
    if (session.attach_results) return AttachClick::Busy;
    return session.attachments.size() < agent::attachments::kMaxAttachmentsPerMessage ? AttachClick::Dialog : AttachClick::AtCap;
}

// Upper limit for the folder label: 35% of the row, but not below 80 px. A 600 px row allows 210
// px; at 200 px the share would be 70, so 80 applies.
constexpr float kCwdLabelMinWidth = 80, kCwdLabelShare = 0.35f;

namespace {

// kSidesGap is the least space between the left and right groups. kMinLabel is the narrowest
// folder label worth showing, unless the full label is shorter still.
constexpr float kChipGap = 6, kSidesGap = 8, kMinLabel = 24, kBranchLabelMax = 120, kShortModelLabel = 60;

// What is still shown while the row is made to fit.
struct ChipRowShown {
    // Everything starts out shown at full size. short_model is the one flag that starts false,
    // because setting it is what saves space.
    bool branch = true, tasks = true, gauge = true, voice = true, short_model = false, cwd_label = true;
    bool memory = true, plan = true, autonomy = true;
};

qov::ui::Rect rect_at(float left, float top, float width, float height) {
    return qov::ui::Rect{ImVec2(left, top), ImVec2(left + width, top + height)};
}

// The layout with `shown`, or none when the sides would meet.
std::optional<ChipRowLayout> try_chip_row(const qov::ui::Rect& row, const ChipRowNeeds& needs, const ChipRowShown& shown) {
    // The right group is placed first, from the row's edge inwards, and the left group must fit in
    // what remains.
    const float m = (row.min.y + row.max.y) / 2;
    ChipRowLayout out;
    // `right` is the left edge of the last piece placed. In a row ending at x = 600 it starts at
    // 584: attach takes 558 to 584, voice 528 to 554 and send 498 to 524.
    float right = row.max.x - 16;
    out.attach = rect_at(right - 26, m - 13, 26, 26);
    right -= 26;
    if (needs.voice && shown.voice) {
        out.voice = rect_at(right - 4 - 26, m - 13, 26, 26);
        right -= 30;
    }
    out.send = rect_at(right - 4 - 26, m - 13, 26, 26);
    right -= 30;
    // A label already under 60 px keeps its own width, so shortening gains nothing for it. The 34
    // px added to it below hold the padding and the menu arrow.
    out.model_label = shown.short_model ? std::min(needs.model_label, kShortModelLabel) : needs.model_label;
    out.model = rect_at(right - 6 - (out.model_label + 34), m - 12, out.model_label + 34, 24);
    // The leftmost edge of the right group; it moves further left if the gauge is shown.
    float right_start = out.model->min.x;
    if (shown.gauge) {
        out.gauge = rect_at(out.model->min.x - 18 - 9, m - 9, 18, 18);
        right_start = out.gauge->min.x;
    }
    // The left side's fixed chips, then the folder's label gets what is left.
    float fixed = 0;
    // A width of 0 in `needs` means the chip does not exist this frame, whatever `shown` says.
    const bool branch = needs.branch_label > 0 && shown.branch;
    const float branch_label = std::min(needs.branch_label, kBranchLabelMax);
    // Each width summed here must match the one passed to place() below, and the conditions must
    // match too; otherwise the left group would run into the right one or leave a hole.
    if (branch) fixed += branch_label + 30 + kChipGap;
    if (shown.autonomy) fixed += 30 + kChipGap;
    if (needs.plan_label > 0 && shown.plan) fixed += needs.plan_label + 30 + kChipGap;
    if (shown.memory) fixed += 28 + kChipGap;
    if (needs.tasks_label > 0 && shown.tasks) fixed += needs.tasks_label + 34 + kChipGap;
    const float left = row.min.x + 16;
    // Space for the folder's label text, after the chip's own gap and 32 px for its glyph and
    // padding. With right_start 371, left 16 and 70 px of fixed chips, 371 - 8 - 16 - 70 - 6 - 32
    // leaves 239.
    const float room = right_start - kSidesGap - left - fixed - kChipGap - 32;
    // Width of the chip when it shows only the folder glyph.
    float cwd_width = 26;
    if (shown.cwd_label) {
        const float wanted = std::min(needs.cwd_label, std::max(kCwdLabelMinWidth, row.width() * kCwdLabelShare));
        // A label that needs less than 24 px only has to fit at its own width. A longer one may be
        // cut, but not below 24 px; then the caller has to give something up instead.
        if (room < std::min(wanted, kMinLabel)) return std::nullopt;
        out.cwd_label = std::min(wanted, room);
        cwd_width = out.cwd_label + 32;
    } else if (right_start - kSidesGap - left - fixed - kChipGap < cwd_width) {
        return std::nullopt;
    }
    const float top = m - 11;
    float x = left;
    // Each call puts a piece at `x` and moves on by its width plus the gap, so the order of the
    // calls below is the order on screen.
    const auto place = [&](std::optional<qov::ui::Rect>& piece, float width) {
        piece = rect_at(x, top, width, 22);
        x += width + kChipGap;
    };
    place(out.cwd, cwd_width);
    if (branch) {
        // Passed on so the drawing code shortens the name to exactly the width reserved here.
        out.branch_label = branch_label;
        place(out.branch, branch_label + 30);
    }
    if (shown.autonomy) place(out.autonomy, 30);
    if (needs.plan_label > 0 && shown.plan) place(out.plan, needs.plan_label + 30);
    if (shown.memory) place(out.memory, 28);
    if (needs.tasks_label > 0 && shown.tasks) place(out.tasks, needs.tasks_label + 34);
    return out;
}

} // namespace

// Returns the first layout that fits, giving up one more piece per attempt. Attach and send are
// set on every path, and the drawing code dereferences them without a check; all other pieces may
// be missing.
ChipRowLayout chip_row_layout(const qov::ui::Rect& row, const ChipRowNeeds& needs) {
    ChipRowShown shown;
    // The order in which pieces are sacrificed, as pointers to members so one loop can handle them
    // all. Moving an entry changes what a narrowing row loses first.
    bool ChipRowShown::*const kGivenUp[] = {
        &ChipRowShown::branch,    &ChipRowShown::tasks,  &ChipRowShown::gauge, &ChipRowShown::voice,
        &ChipRowShown::short_model, &ChipRowShown::cwd_label, &ChipRowShown::memory, &ChipRowShown::plan,
        &ChipRowShown::autonomy,
    };
    if (auto fits = try_chip_row(row, needs, shown)) return *fits;
    // Losses add up: by the time the gauge goes, the branch and tasks chips are gone too. Giving
    // up a chip that was not there anyway just repeats the previous attempt.
    for (bool ChipRowShown::*piece : kGivenUp) {
        // For short_model the flag becomes true, which shortens the label; for every other piece
        // it becomes false, which hides it.
        shown.*piece = piece == &ChipRowShown::short_model;
        if (auto fits = try_chip_row(row, needs, shown)) return *fits;
    }
    // Narrower than attach, send and a bare model chip: those alone.
    const float m = (row.min.y + row.max.y) / 2;
    // Attach and send keep the places they have in a row without voice, 4 px apart. The folder
    // chip is left unset, which also makes the caller close an open directory picker.
    ChipRowLayout out;
    out.attach = rect_at(row.max.x - 16 - 26, m - 13, 26, 26);
    out.send = rect_at(row.max.x - 16 - 56, m - 13, 26, 26);
    return out;
}

// Decides the PDF policy given to the attach dialog. "auto" names no single table entry and is let
// through; an id not found in the table is refused.
bool documents_allowed(std::string_view model) {
    if (model == "auto") return true;
    for (const agent::turn::ModelSpec& spec : agent::turn::kModelTable)
        if (spec.id == model) return spec.accepts_pdf != 0;
    return false;
}

// Dictation into the agent input, as the belt dictates into a program: the
// first click arms, the second runs QOV_VOICE_CMD off the UI thread, a click
// while it runs stops it; the text is added to the input.
struct AgentVoice {
    // Stays true while the command runs as well; the whole struct is reset at once when the result
    // is taken.
    bool listening = false;
    // Holds a value from the second click until take_agent_voice collects the outcome.
    std::optional<pane::VoiceCapture> capture;
};

constexpr std::string_view kListeningNote = "Listening… click the microphone again to transcribe.";

// The running capture is tested first, because `listening` is still true at that point and would
// otherwise start a second command.
void click_agent_voice(session::AgentSession& session, AgentVoice& voice) {
    if (voice.capture) {
        // This only asks the command to stop. The capture is kept so that take_agent_voice can
        // pick up its result on a later frame.
        pane::stop_voice_command(*voice.capture);
    } else if (!voice.listening) {
        voice.listening = true;
        set_input_note(session, session::NoteKind::Information, kListeningNote);
    } else {
        voice.capture = pane::start_voice_command();
        set_input_note(session, session::NoteKind::Information, "Transcribing… click the microphone to stop.");
    }
}

// Polls the running command without blocking the UI thread, once per drawn frame.
void take_agent_voice(qov::ui::Frame& f, session::AgentSession& session, AgentVoice& voice) {
    if (!voice.capture) return;
    auto result = voice.capture->result.try_recv();
    // A disconnected channel will deliver nothing more, so it falls through to the reset; waiting
    // on it would leave the microphone active for good.
    if (!result && result.status != platform::RecvStatus::Disconnected) {
        // Asks for another frame, because without input there might be none to poll in.
        f.request_repaint_after(std::chrono::milliseconds(120));
        return;
    }
    // Has to be read before the next line, which destroys the capture.
    const bool stopped = voice.capture->is_stopped;
    voice = AgentVoice{};
    // An empty text clears the "Transcribing…" note, also when no result arrived.
    set_input_note(session, session::NoteKind::Information, "");
    if (!result) return;
    // After a stop the received text is only trimmed; a command that ran to its end goes through
    // voice_text.
    const std::string text = stopped ? std::string(platform::trim_unicode(*result)) : pane::voice_text(*result);
    if (text.empty()) return;
    // The placeholder is a message for the user, so it becomes a warning note and stays out of the
    // input.
    if (text == pane::kVoicePlaceholder) {
        set_input_note(session, session::NoteKind::Warning, text);
        return;
    }
    // Keeps dictated words apart from what is already typed: "fix the" and "bug" become "fix the
    // bug". Nothing is added to an empty input or after a space or newline.
    if (!session.input.empty() && !session.input.ends_with(' ') && !session.input.ends_with('\n')) session.input += ' ';
    session.input += text;
    session.focus_input = true;
}

// Measures the labels, lets chip_row_layout decide what fits, then draws each piece and handles
// its click in the same pass. A click therefore mostly shows on the next frame, since the piece
// was already painted with the old state.
void draw_agent_chip_row(qov::ui::Frame& f, session::AgentSession& session, const ChipRow& chips) {
    const bool light = chips.light;
    const ImU32 accent = kAccent(light), grey = kWeakText(light);
    const ImU32 fill = kChipFill(light), stroke = kStroke(light);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float m = (chips.row.min.y + chips.row.max.y) / 2;
    // Top of the 22 px chips, the same m - 11 the layout uses.
    const float top = m - 11;
    ImGui::PushID("agent_chips");
    // The pane id keeps the items of several agent inputs apart, along with the voice state, which
    // is looked up by an id made inside this scope.
    ImGui::PushID(static_cast<int>(session.pane_id));

    // The fonts and sizes measured here must be the ones used for drawing below, or labels would
    // not fit the widths reserved for them.
    const auto mono_width = [&](std::string_view text) { return f.text_extent(FontFamily::Monospace, 11, text).x; };
    const auto model_width = [&](std::string_view text) { return f.text_extent(FontFamily::Proportional, 11.5f, text).x; };
    // A conversation bound to an SSH host shows the host, not this machine's
    // folder; one whose host is not connected offers to reconnect.
    const bool can_reconnect =
        session.offline_host && !session.offline_host->host.empty() && !session.busy && !session.read_only;
    const std::string cwd_text = can_reconnect ? "Reconnect to " + session.offline_host->host
                                 : session::session_host(session) ? session.cwd
                                                                : shell::tilde_path(chips.cwd);
    const std::string model_text = model_chip_label(session);
    const std::optional<std::string> tasks = tasks_chip_label(session);
    // Loaded once, so the measured label and the chip drawn from the layout agree within the
    // frame.
    const bool plan_mode = session.plan_mode->load();
    ChipRowNeeds needs;
    needs.cwd_label = mono_width(cwd_text);
    // Zero tells the layout that there is no such chip.
    needs.branch_label = chips.branch ? mono_width(*chips.branch) : 0;
    needs.plan_label = plan_mode ? f.text_extent(FontFamily::Proportional, 11, "Plan mode").x : 0;
    needs.tasks_label = tasks ? mono_width(*tasks) : 0;
    needs.model_label = model_width(model_text);
    needs.voice = chips.voice_enabled;
    const ChipRowLayout layout = chip_row_layout(chips.row, needs);

    // Left side. A deep working directory keeps its last folders.
    std::optional<ImVec2> cwd_chip;
    if (layout.cwd) {
        const float x = layout.cwd->min.x;
        cwd_chip = ImVec2(x, top);
        const Hit cwd = chip(f, dl, "agent_cwd_chip", *cwd_chip, layout.cwd->width(), true, fill, stroke);
        cwd.card(f, "agent.cwd_chip", light);
        widgets::paint_folder_glyph(dl, ImVec2(x + 7, m - 3), ImVec2(x + 19, m + 4), scaled(accent, 0.9f), 1.2f);
        // Zero when the layout kept only the folder glyph.
        if (layout.cwd_label > 0) {
            const std::string label = transcript::elide_path_start(cwd_text, mono_width, layout.cwd_label);
            text_at(f, dl, ImVec2(x + 24, m - f.text_extent(FontFamily::Monospace, 11, label).y / 2),
                    FontFamily::Monospace, 11, accent, label);
        }
        // Comes before the refusal check, because an offline host is itself a refusal reason and
        // would block the reconnect.
        if (cwd.clicked && can_reconnect) {
            session::reconnect_host(session);
        } else if (cwd.clicked) {
            // The refusal is stored with its time and drawn further down, as it has to stay up for
            // frames after the click.
            if (auto refusal = cwd_chip_refusal(session, chips.cli_tool_running))
                session.chip_refusal = session::ChipRefusal{std::string(*refusal), f.time()};
            else if (session.input_popup == 6) session.input_popup = 0;
            else {
                // In this function input_popup is 6 while the directory picker is open; a second
                // click on the chip sets it back to 0.
                session.input_popup = 6;
                // The picker state outlives the popup, so the previous filter is dropped and the
                // current directory loaded each time it opens.
                dir_picker_of(session.pane_id).filter.clear();
                chips::load_dir_picker(dir_picker_of(session.pane_id), chips.cwd);
            }
        }
    }

    // The layout sets this piece only for a positive label width, which needs a branch, so
    // chips.branch has a value here. The same reasoning covers *tasks below.
    if (layout.branch) {
        const float x = layout.branch->min.x;
        const std::string branch = transcript::elide_middle(*chips.branch, mono_width, layout.branch_label);
        chip(f, dl, "agent_branch_chip", ImVec2(x, top), layout.branch->width(), false, fill, stroke)
            .card(f, "agent.branch_chip", light);
        paint_branch_glyph(dl, ImVec2(x + 12, m), scaled(accent, 0.9f));
        text_at(f, dl, ImVec2(x + 23, m - f.text_extent(FontFamily::Monospace, 11, branch).y / 2),
                FontFamily::Monospace, 11, accent, branch);
    }

    if (layout.autonomy) {
        const Hit autonomy =
            toggle_chip(f, dl, "agent_autonomy", layout.autonomy->min, 30, "A\xE2\x81\xBA", session.autonomous, light);
        autonomy.card(f, "agent.autonomy", light);
        if (autonomy.clicked) session.autonomous = !session.autonomous;
    }

    // Present only while plan mode is on, so a click has one meaning: leave it.
    if (layout.plan) {
        const float x = layout.plan->min.x, width = layout.plan->width();
        const ImVec2 size = f.text_extent(FontFamily::Proportional, 11, "Plan mode");
        const Hit plan = hit_box(f, "agent_plan_mode", ImVec2(x, top), ImVec2(width, 22), true);
        plan.card(f, "agent.plan_mode", light);
        dl.AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + 22), scaled(accent, plan.hovered ? 0.28f : 0.18f), 6);
        dl.AddRect(ImVec2(x, top), ImVec2(x + width, top + 22), scaled(accent, 0.7f), 6);
        text_centred(f, dl, ImVec2(x + 11, m), FontFamily::Proportional, 11, accent, "\xE2\x9C\xA6");
        text_at(f, dl, ImVec2(x + 20, m - size.y / 2), FontFamily::Proportional, 11, accent, "Plan mode");
        if (plan.clicked) leave_plan_mode(session, session::PlanExit::TurnedOff);
    }

    if (layout.memory) {
        const Hit memory =
            toggle_chip(f, dl, "agent_memory", layout.memory->min, 28, "\xE2\x97\x88", session.memory_enabled, light);
        memory.card(f, "agent.memory_chip", light);
        // Not a toggle: a click sets both flags, also when memory is already on.
        if (memory.clicked) session.memory_enabled = true, session.memory_requested = true;
    }

    if (layout.tasks) {
        const float x = layout.tasks->min.x;
        const ImVec2 size = f.text_extent(FontFamily::Monospace, 11, *tasks);
        const Hit hit = chip(f, dl, "agent_tasks_chip", ImVec2(x, top), layout.tasks->width(), false, fill, stroke);
        for (float dy : {-3.5f, 0.0f, 3.5f}) dl.AddLine(ImVec2(x + 10, m + dy), ImVec2(x + 19, m + dy), grey, 1.2f);
        text_at(f, dl, ImVec2(x + 25, m - size.y / 2), FontFamily::Monospace, 11, grey, *tasks);
        if (hit.hovered) tooltip_above(ImVec2(x, top - 4), "Tasks completed");
    }

    // The picker closes when a refusal condition appears; the refusal fades after three seconds.
    if (session.input_popup == 6 && (cwd_chip_refusal(session, chips.cli_tool_running) || !cwd_chip))
        session.input_popup = 0;
    if (session.input_popup == 6) {
        // The check above has closed the picker if the folder chip was dropped, so layout.cwd has
        // a value here.
        const qov::ui::Rect anchor = *layout.cwd;
        run_dir_picker_choice(session, chips::view::show_dir_picker(f, session.pane_id, anchor, chips.cwd, dir_picker_of(session.pane_id), light),
                              chips.cwd);
    }
    if (session.chip_refusal) {
        // Expiry is checked only when a frame is drawn, hence the repaint request below, which
        // lets the tooltip vanish without any input.
        if (f.time() - session.chip_refusal->at > kRefusalSeconds) {
            session.chip_refusal.reset();
        } else {
            // Falls back to the row's left inset when the folder chip is no longer shown.
            tooltip_above(ImVec2(cwd_chip ? cwd_chip->x : chips.row.min.x + 16, top - 4), session.chip_refusal->text);
            f.request_repaint_after(std::chrono::milliseconds(250));
        }
    }

    // Right side: attach, voice, send, then the model chip and the gauge.
    const qov::ui::Rect& attach_box = *layout.attach;
    const ImVec2 attach_centre((attach_box.min.x + attach_box.max.x) / 2, m);
    const Hit attach = hit_box(f, "agent_img", attach_box.min, ImVec2(26, 26), true);
    attach.card(f, "agent.attach", light);
    if (attach.hovered) dl.AddCircleFilled(attach_centre, 13, kHoverFill(light));
    text_centred(f, dl, attach_centre, FontFamily::Proportional, 16, session.attachments.empty() ? grey : accent, "+");
    if (attach.clicked) {
        // Busy matches neither branch, so a click during a pending attach does nothing. Storing
        // attach_results is what makes later clicks Busy.
        const AttachClick action = attach_click(session);
        if (action == AttachClick::Dialog)
            session.attach_results = agent::attachments::spawn_attach_dialog(agent::attachments::remaining_attachment_count(session.attachments),
                                                         agent::attachments::remaining_attachment_budget(session.attachments),
                                                         documents_allowed(session.model) ? agent::attachments::PdfPolicy::Allowed : agent::attachments::PdfPolicy::Refused);
        else if (action == AttachClick::AtCap)
            set_input_note(session, session::NoteKind::Warning, kAttachCapNote);
    }

    // Polled outside the layout check, so a transcription still reaches the input when the row
    // became too narrow for the microphone.
    AgentVoice& voice_state = f.memory<AgentVoice>(ImGui::GetID("agent_voice"));
    take_agent_voice(f, session, voice_state);
    if (layout.voice) {
        const ImVec2 centre((layout.voice->min.x + layout.voice->max.x) / 2, m);
        const Hit voice = hit_box(f, "agent_mic", layout.voice->min, ImVec2(26, 26), true);
        voice.card(f, "agent.voice", light);
        const bool active = voice_state.listening || voice_state.capture;
        if (voice.hovered || active) dl.AddCircleFilled(centre, 13, kHoverFill(light));
        paint_mic_glyph(dl, centre, active ? accent : grey);
        if (voice.clicked) click_agent_voice(session, voice_state);
    }

    const qov::ui::Rect& send_box = *layout.send;
    const ImVec2 send_centre((send_box.min.x + send_box.max.x) / 2, m);
    const Hit send = hit_box(f, "agent_send", send_box.min, ImVec2(26, 26), true);
    // One button with two roles: it stops the turn while the session is busy and sends otherwise.
    if (session.busy) {
        const ImU32 red = kRed(light);
        dl.AddCircleFilled(send_centre, 13, send.hovered ? red : scaled(red, 0.85f));
        dl.AddRectFilled(ImVec2(send_centre.x - 4.25f, send_centre.y - 4.25f),
                         ImVec2(send_centre.x + 4.25f, send_centre.y + 4.25f), IM_COL32_WHITE, 1.5f);
        if (send.hovered) tooltip_above(ImVec2(send_box.min.x, m - 15), "Stop");
        if (send.clicked) stop_turn(session);
    } else {
        send.card(f, "agent.send", light);
        const bool ready = can_send(session);
        dl.AddCircleFilled(send_centre, 13, ready ? scaled(accent, 0.95f) : kHoverFill(light));
        text_centred(f, dl, send_centre, FontFamily::Proportional, 14, ready ? kPanel(light) : grey, "\xE2\x86\x91");
        // Only raises a request; no turn is started here. Clicks with nothing to send are ignored.
        if (send.clicked && ready) session.send_requested = true;
    }

    if (layout.model) {
        // Cut at the end to the width the layout granted, which is at most 60 px once the label
        // has been shortened.
        const std::string label = transcript::elide_end(model_text, model_width, layout.model_label);
        const ImVec2 label_size = f.text_extent(FontFamily::Proportional, 11.5f, label);
        const ImVec2 model_min = layout.model->min, model_max = layout.model->max;
        const Hit model = hit_box(f, "agent_model_chip", model_min, ImVec2(layout.model->width(), 24), true);
        // Not over the open menu it would cover.
        if (!session.model_menu) model.card(f, "agent.model", light);
        dl.AddRectFilled(model_min, model_max, model.hovered ? kHoverFill(light) : kNeutralFill(light), 6);
        dl.AddRect(model_min, model_max, stroke, 6);
        text_at(f, dl, ImVec2(model_min.x + 10, m - label_size.y / 2), FontFamily::Proportional, 11.5f, grey, label);
        text_centred(f, dl, ImVec2(model_max.x - 12, m - 2), FontFamily::Proportional, 10, grey, "\xE2\x8C\x84");
        if (model.clicked) toggle_model_menu(session);
    }

    if (layout.gauge) {
        const ImVec2 gauge((layout.gauge->min.x + layout.gauge->max.x) / 2, m);
        hit_box(f, "agent_gauge", layout.gauge->min, ImVec2(18, 18), false).card(f, "agent.context_gauge", light);
        dl.AddCircle(gauge, 6.5f, kRing(light), 32, 1.6f);
        // Same centre and radius as the ring, so the arc lies on top of it. A nearly empty context
        // gives no points and only the ring shows.
        const std::vector<ImVec2> arc = gauge_arc(gauge, 6.5f, chips.context_fraction);
        // The arc turns red once more than 85% of the context is used.
        if (!arc.empty())
            dl.AddPolyline(arc.data(), static_cast<int>(arc.size()), chips.context_fraction > 0.85f ? kRed(light) : accent,
                           0, 1.8f);
    }

    // Balances the two PushID calls at the top; an early return in between would leave the ID
    // stack unbalanced.
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace qov::agent::ui::input
