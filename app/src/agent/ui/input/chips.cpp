// app/src/agent/ui/input/chips.cpp
#include "app/src/agent/ui/input/chips.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/inline_shell.hpp"
#include "app/src/chips/view/dir_picker_view.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/agent/attachments/attachments.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/ui/input/attachment_row.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "shell/src/path_text.hpp"

namespace qov::agent_ui {

namespace {

using namespace colours;
using ui::FontFamily;

constexpr Pair kChipFill{hex(0xEDEDEF), hex(0x1A1A1A)};
constexpr Pair kRing{hex(0xC6CAD6), hex(0x2A3140)};
constexpr double kRefusalSeconds = 3;

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

struct Hit {
    bool hovered = false, clicked = false;
};

Hit hit_box(ui::Frame& f, const char* id, ImVec2 min, ImVec2 size, bool clickable) {
    ImGui::SetCursorScreenPos(min);
    Hit hit;
    hit.clicked = ImGui::InvisibleButton(id, size) && clickable;
    hit.hovered = ImGui::IsItemHovered();
    if (hit.hovered && clickable) f.set_cursor(ui::CursorIcon::PointingHand);
    return hit;
}

// The directory pickers of the agent inputs by pane, kept between frames
// while the pane lives (a few strings each; never freed, so a frame after
// exit finds it still there).
chips::DirPickerState& dir_picker_of(std::uint64_t pane_id) {
    static auto* const pickers = new std::unordered_map<std::uint64_t, chips::DirPickerState>;
    return (*pickers)[pane_id];
}

// A directory choice runs as an inline shell command, so the pane follows
// the cd and the transcript shows it.
void run_dir_picker_choice(agent::AgentSession& session, const DirPickerResult& result, const std::string& cwd) {
    using Kind = DirPickerResult::Kind;
    if (result.kind == Kind::None) return;
    session.input_popup = 0;
    session.focus_input = true;  // the keys go back to the input
    if (result.kind == Kind::Parent) agent::run_inline_command(session, "cd ..", "cd ..", cwd);
    if (result.kind == Kind::Directory) {
        const auto [shown, command] = chips::cd_command_for_dir(result.name);
        agent::run_inline_command(session, shown, command, cwd);
    }
    if (result.kind == Kind::Reveal) app::open_with_system_opener(cwd);
}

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
Hit chip(ui::Frame& f, ImDrawList& dl, const char* id, ImVec2 min, float width, bool clickable, ImU32 fill,
         ImU32 stroke) {
    const Hit hit = hit_box(f, id, min, ImVec2(width, 22), clickable);
    const ImVec2 max(min.x + width, min.y + 22);
    if (fill) dl.AddRectFilled(min, max, fill, 6);
    dl.AddRect(min, max, stroke, 6);
    return hit;
}

// The autonomy and memory chips: a tinted state chip with a centred glyph.
Hit toggle_chip(ui::Frame& f, ImDrawList& dl, const char* id, ImVec2 min, float width, std::string_view glyph, bool on,
                bool light) {
    const ImU32 accent = kAccent(light);
    const Hit hit = hit_box(f, id, min, ImVec2(width, 22), true);
    const ImVec2 max(min.x + width, min.y + 22);
    if (on) dl.AddRectFilled(min, max, scaled(accent, 0.18f), 6);
    else if (hit.hovered)
        dl.AddRectFilled(min, max, kHoverFill(light), 6);
    dl.AddRect(min, max, on ? scaled(accent, 0.7f) : kStroke(light), 6);
    text_centred(f, dl, ImVec2(min.x + width / 2, min.y + 11), FontFamily::Proportional, 11.5f,
                 on ? accent : kWeakText(light), glyph);
    return hit;
}

} // namespace

std::optional<std::string_view> cwd_chip_refusal(const agent::AgentSession& session, bool cli_tool_running) {
    if (session.ssh) return "Tools here run on the remote host over SSH.";
    if (cli_tool_running || session.interactive_run) return "A command-line tool is running \xE2\x80\x94 exit it first.";
    if (session.busy) return "Finish or stop this turn first.";
    if (session.shell_run) return "A shell command is still running.";
    if (agent::needs_attention(session)) return "Answer the card above first.";
    return std::nullopt;
}

std::string model_chip_label(const agent::AgentSession& session) {
    if (session.model == "auto")
        return session.routed_model ? "auto \xE2\x86\x92 " + *session.routed_model : std::string("auto");
    const std::string name = agent::model_display_name(session.model);
    return session.reasoning ? name + " (" + *session.reasoning + " reasoning)" : name;
}

bool can_send(const agent::AgentSession& session) {
    return !session.busy && (!is_blank(session.input) || !session.attachments.empty());
}

std::optional<std::string> tasks_chip_label(const agent::AgentSession& session) {
    if (!session.tasks_card || *session.tasks_card >= session.items.size()) return std::nullopt;
    const auto* tasks = std::get_if<records::ChatItem::Tasks>(&session.items[*session.tasks_card].value);
    if (tasks == nullptr || tasks->items.empty()) return std::nullopt;
    const auto done = std::count_if(tasks->items.begin(), tasks->items.end(),
                                    [](const records::TaskItem& t) { return t.state == records::TaskState::Done; });
    return std::to_string(done) + "/" + std::to_string(tasks->items.size());
}

std::vector<ImVec2> gauge_arc(ImVec2 centre, float radius, float fraction) {
    if (!(fraction > 0.001f)) return {};
    const float part = std::min(fraction, 1.0f);
    const int segments = std::max(1, static_cast<int>(std::ceil(24 * part)));
    std::vector<ImVec2> points;
    for (int i = 0; i <= segments; ++i) {
        const float angle = -std::numbers::pi_v<float> / 2 + 2 * std::numbers::pi_v<float> * part * i / segments;
        points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    }
    return points;
}

void toggle_model_menu(agent::AgentSession& session) {
    if (session.model_menu) session.model_menu.reset();
    else session.model_menu = open_model_menu_state(session);
}

AttachClick attach_click(const agent::AgentSession& session) {
    if (session.attach_results) return AttachClick::Busy;
    return session.attachments.size() < agent::kMaxAttachmentsPerMessage ? AttachClick::Dialog : AttachClick::AtCap;
}

constexpr float kCwdLabelMinWidth = 80, kCwdLabelShare = 0.35f;

bool documents_allowed(std::string_view model) {
    if (model == "auto") return true;
    for (const agent::ModelSpec& spec : agent::kModelTable)
        if (spec.id == model) return spec.accepts_pdf != 0;
    return false;
}

void draw_agent_input(ui::Frame& f, agent::AgentSession& session, const ChipRow& chips) {
    const bool light = chips.light;
    const ImU32 accent = kAccent(light), grey = kWeakText(light);
    const ImU32 fill = kChipFill(light), stroke = kStroke(light);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float m = (chips.row.min.y + chips.row.max.y) / 2;
    const float top = m - 11;
    ImGui::PushID("agent_chips");
    ImGui::PushID(static_cast<int>(session.pane_id));

    // Left side.
    float x = chips.row.min.x + 16;
    const auto mono_width = [&](std::string_view text) { return f.text_extent(FontFamily::Monospace, 11, text).x; };
    // A deep working directory keeps its last folders and leaves the row's
    // other chips their room: the right side's buttons, model chip and
    // gauge, and the fixed chips after it on the left.
    const std::string model_label = model_chip_label(session);
    const float right_side = 16 + 26 + (chips.voice_enabled ? 30 : 0) + 30 + 6 +
                             f.text_extent(FontFamily::Proportional, 11.5f, model_label).x + 34 + 27 + 8;
    float fixed_chips = 30 + 6 + 28 + 6;
    if (session.plan_mode->load()) fixed_chips += f.text_extent(FontFamily::Proportional, 11, "Plan mode").x + 30 + 6;
    if (auto tasks = tasks_chip_label(session)) fixed_chips += mono_width(*tasks) + 34 + 6;
    const float free_width = chips.row.width() - 16 - right_side - fixed_chips;
    const std::optional<std::string> branch =
        chips.branch ? std::optional(elide_middle(*chips.branch, mono_width, std::max(24.0f, free_width * 0.35f - 36)))
                     : std::nullopt;
    const float branch_width = branch ? mono_width(*branch) + 30 + 6 : 0;
    const std::string cwd_label =
        elide_start(shell::tilde_path(chips.cwd), mono_width,
                    std::max(24.0f, std::min(std::max(kCwdLabelMinWidth, chips.row.width() * kCwdLabelShare),
                                             free_width - branch_width - 32 - 6)));
    const ImVec2 cwd_size = f.text_extent(FontFamily::Monospace, 11, cwd_label);
    const ImVec2 cwd_chip(x, top);
    const Hit cwd = chip(f, dl, "agent_cwd_chip", cwd_chip, cwd_size.x + 32, true, fill, stroke);
    app::paint_folder_glyph(dl, ImVec2(x + 7, m - 3), ImVec2(x + 19, m + 4), scaled(accent, 0.9f), 1.2f);
    text_at(f, dl, ImVec2(x + 24, m - cwd_size.y / 2), FontFamily::Monospace, 11, accent, cwd_label);
    if (cwd.clicked) {
        if (auto refusal = cwd_chip_refusal(session, chips.cli_tool_running))
            session.chip_refusal = agent::ChipRefusal{std::string(*refusal), f.time()};
        else if (session.input_popup == 6) session.input_popup = 0;
        else {
            session.input_popup = 6;
            dir_picker_of(session.pane_id).filter.clear();
            chips::load_dir_picker(dir_picker_of(session.pane_id), chips.cwd);
        }
    }
    x += cwd_size.x + 32 + 6;

    if (branch) {
        const ImVec2 size = f.text_extent(FontFamily::Monospace, 11, *branch);
        chip(f, dl, "agent_branch_chip", ImVec2(x, top), size.x + 30, false, fill, stroke);
        paint_branch_glyph(dl, ImVec2(x + 12, m), scaled(accent, 0.9f));
        text_at(f, dl, ImVec2(x + 23, m - size.y / 2), FontFamily::Monospace, 11, accent, *branch);
        x += size.x + 30 + 6;
    }

    if (toggle_chip(f, dl, "agent_autonomy", ImVec2(x, top), 30, "A\xE2\x81\xBA", session.autonomous, light).clicked)
        session.autonomous = !session.autonomous;
    x += 30 + 6;

    if (session.plan_mode->load()) {
        const ImVec2 size = f.text_extent(FontFamily::Proportional, 11, "Plan mode");
        const float width = size.x + 30;
        const Hit plan = hit_box(f, "agent_plan_mode", ImVec2(x, top), ImVec2(width, 22), true);
        dl.AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + 22), scaled(accent, plan.hovered ? 0.28f : 0.18f), 6);
        dl.AddRect(ImVec2(x, top), ImVec2(x + width, top + 22), scaled(accent, 0.7f), 6);
        text_centred(f, dl, ImVec2(x + 11, m), FontFamily::Proportional, 11, accent, "\xE2\x9C\xA6");
        text_at(f, dl, ImVec2(x + 20, m - size.y / 2), FontFamily::Proportional, 11, accent, "Plan mode");
        if (plan.clicked) leave_plan_mode(session, false);
        x += width + 6;
    }

    if (toggle_chip(f, dl, "agent_memory", ImVec2(x, top), 28, "\xE2\x97\x88", session.memory_enabled, light).clicked)
        session.memory_enabled = true, session.memory_requested = true;
    x += 28 + 6;

    if (auto tasks = tasks_chip_label(session)) {
        const ImVec2 size = f.text_extent(FontFamily::Monospace, 11, *tasks);
        const Hit hit = chip(f, dl, "agent_tasks_chip", ImVec2(x, top), size.x + 34, false, fill, stroke);
        for (float dy : {-3.5f, 0.0f, 3.5f}) dl.AddLine(ImVec2(x + 10, m + dy), ImVec2(x + 19, m + dy), grey, 1.2f);
        text_at(f, dl, ImVec2(x + 25, m - size.y / 2), FontFamily::Monospace, 11, grey, *tasks);
        if (hit.hovered) tooltip_above(ImVec2(x, top - 4), "Tasks completed");
    }

    // The picker closes when a refusal condition appears; the refusal fades after three seconds.
    if (session.input_popup == 6 && cwd_chip_refusal(session, chips.cli_tool_running)) session.input_popup = 0;
    if (session.input_popup == 6) {
        const ui::Rect anchor{cwd_chip, ImVec2(cwd_chip.x + cwd_size.x + 32, top + 22)};
        run_dir_picker_choice(session, show_dir_picker(f, session.pane_id, anchor, chips.cwd, dir_picker_of(session.pane_id), light),
                              chips.cwd);
    }
    if (session.chip_refusal) {
        if (f.time() - session.chip_refusal->at > kRefusalSeconds) {
            session.chip_refusal.reset();
        } else {
            tooltip_above(ImVec2(cwd_chip.x, top - 4), session.chip_refusal->text);
            f.request_repaint_after(std::chrono::milliseconds(250));
        }
    }

    // Right side: attach, voice, send, then the model chip and the gauge.
    float right = chips.row.max.x - 16;
    const ImVec2 attach_centre(right - 13, m);
    const Hit attach = hit_box(f, "agent_img", ImVec2(right - 26, m - 13), ImVec2(26, 26), true);
    if (attach.hovered) dl.AddCircleFilled(attach_centre, 13, kHoverFill(light));
    text_centred(f, dl, attach_centre, FontFamily::Proportional, 16, session.attachments.empty() ? grey : accent, "+");
    if (attach.clicked) {
        const AttachClick action = attach_click(session);
        if (action == AttachClick::Dialog)
            session.attach_results = agent::spawn_attach_dialog(remaining_attachment_count(session.attachments),
                                                         remaining_attachment_budget(session.attachments),
                                                         documents_allowed(session.model) ? agent::PdfPolicy::Allowed : agent::PdfPolicy::Refused);
        else if (action == AttachClick::AtCap)
            set_input_note(session, agent::NoteKind::Warning, kAttachCapNote);
    }
    right -= 26;

    if (chips.voice_enabled) {
        right -= 4;
        const ImVec2 centre(right - 13, m);
        if (hit_box(f, "agent_mic", ImVec2(right - 26, m - 13), ImVec2(26, 26), false).hovered)
            dl.AddCircleFilled(centre, 13, kHoverFill(light));
        paint_mic_glyph(dl, centre, grey);
        right -= 26;
    }

    right -= 4;
    const ImVec2 send_centre(right - 13, m);
    const Hit send = hit_box(f, "agent_send", ImVec2(right - 26, m - 13), ImVec2(26, 26), true);
    if (session.busy) {
        const ImU32 red = kRed(light);
        dl.AddCircleFilled(send_centre, 13, send.hovered ? red : scaled(red, 0.85f));
        dl.AddRectFilled(ImVec2(send_centre.x - 4.25f, send_centre.y - 4.25f),
                         ImVec2(send_centre.x + 4.25f, send_centre.y + 4.25f), IM_COL32_WHITE, 1.5f);
        if (send.hovered) tooltip_above(ImVec2(right - 26, m - 15), "Stop");
        if (send.clicked) stop_turn(session);
    } else {
        const bool ready = can_send(session);
        dl.AddCircleFilled(send_centre, 13, ready ? scaled(accent, 0.95f) : kHoverFill(light));
        text_centred(f, dl, send_centre, FontFamily::Proportional, 14, ready ? kPanel(light) : grey, "\xE2\x86\x91");
        if (send.clicked && ready) session.send_requested = true;
    }
    right -= 26;

    const std::string& label = model_label;
    const ImVec2 label_size = f.text_extent(FontFamily::Proportional, 11.5f, label);
    const float model_width = label_size.x + 34;
    const ImVec2 model_min(right - 6 - model_width, m - 12);
    const Hit model = hit_box(f, "agent_model_chip", model_min, ImVec2(model_width, 24), true);
    const ImVec2 model_max(model_min.x + model_width, m + 12);
    dl.AddRectFilled(model_min, model_max, model.hovered ? kHoverFill(light) : kNeutralFill(light), 6);
    dl.AddRect(model_min, model_max, stroke, 6);
    text_at(f, dl, ImVec2(model_min.x + 10, m - label_size.y / 2), FontFamily::Proportional, 11.5f, grey, label);
    text_centred(f, dl, ImVec2(model_max.x - 12, m - 2), FontFamily::Proportional, 10, grey, "\xE2\x8C\x84");
    if (model.clicked) toggle_model_menu(session);

    const ImVec2 gauge(model_min.x - 18, m);
    hit_box(f, "agent_gauge", ImVec2(gauge.x - 9, gauge.y - 9), ImVec2(18, 18), false);
    dl.AddCircle(gauge, 6.5f, kRing(light), 32, 1.6f);
    const std::vector<ImVec2> arc = gauge_arc(gauge, 6.5f, chips.context_fraction);
    if (!arc.empty())
        dl.AddPolyline(arc.data(), static_cast<int>(arc.size()), chips.context_fraction > 0.85f ? kRed(light) : accent,
                       0, 1.8f);

    ImGui::PopID();
    ImGui::PopID();
}

} // namespace qov::agent_ui
