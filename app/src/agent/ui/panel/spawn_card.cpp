// app/src/agent/ui/panel/spawn_card.cpp
#include "app/src/agent/ui/panel/spawn_card.hpp"
#include "app/src/agent/text/turn_text.hpp"

#include <algorithm>
#include <array>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/widgets/option_chip.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::panel {

namespace {

using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::text_at, ui_menu::text_centred, ui_menu::theme_colour, ui_menu::theme_pair, ui_menu::with_alpha;
using qov::ui::FontFamily;

// Draws the card that asks whether a pending spawn request may start its workers, and carries out
// the answer. The harness and model boxes write straight into the pending request, so an accepted
// request holds the choices made on the card. Button clicks are collected while drawing and
// answered after the drawing state is restored. An answer goes through answer_spawn_card with the
// key of the request it was given for, so it has no effect on a different request that has since
// taken its place.
constexpr Pair kChipFill = theme_pair(Token::surface_note);

// The harness box lists its chips in this order.
constexpr std::array<session::HarnessChoice, 3> kOfferedHarnesses = {session::HarnessChoice::QovAgent, session::HarnessChoice::Claude,
                                                            session::HarnessChoice::Codex};

// A framed button with its label and a key cap; true when clicked.
bool card_button(qov::ui::Frame& f, const char* id, std::string_view label, std::string_view key, bool primary, bool light) {
    const ImVec2 label_size = f.text_extent(FontFamily::Proportional, 11.5f, label);
    const ImVec2 key_size = f.text_extent(FontFamily::Proportional, 10, key);
    // Width is padding 9, label, gap 6, key cap (key text plus 8), padding 9: a 40 point label and
    // a 10 point key give 82. draw_spawn_card repeats this sum to place the buttons, so the two
    // must change together.
    const ImVec2 size(9 + label_size.x + 6 + key_size.x + 8 + 9, std::max(label_size.y, key_size.y + 2) + 8);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button supplies the hit area and moves the layout on; everything visible is
    // painted over the same rectangle through the draw list.
    const bool clicked = ImGui::InvisibleButton(id, size);
    if (ImGui::IsItemHovered()) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const ImVec2 max(at.x + size.x, at.y + size.y);
    if (primary) {
        dl.AddRectFilled(at, max, kAccent(light), 6);
    } else {
        dl.AddRectFilled(at, max, kChipFill(light), 6);
        dl.AddRect(at, max, kStroke(light), 6);
    }
    const float mid = at.y + size.y / 2;
    text_at(f, dl, ImVec2(at.x + 9, mid - label_size.y / 2), FontFamily::Proportional, 11.5f,
            primary ? kPanel(light) : kText(light), label);
    // The cap is 2 points taller than its text, so it starts 1 point higher to stay centred on the
    // label.
    const ImVec2 cap(at.x + 9 + label_size.x + 6, mid - key_size.y / 2 - 1);
    const ImVec2 cap_max(cap.x + key_size.x + 8, cap.y + key_size.y + 2);
    dl.AddRectFilled(cap, cap_max, primary ? widgets::theme_colour(widgets::Token::shade_cap) : kNeutralFill(light), 3);
    dl.AddRect(cap, cap_max, kCapBorder(light), 3);
    text_at(f, dl, ImVec2(cap.x + 4, cap.y + 1), FontFamily::Proportional, 10, primary ? kPanel(light) : kText(light),
            key);
    return clicked;
}

// From the left: padding 8, a 14 point disc with the initial, gap 5, the name, padding 8. The name
// therefore starts at 8 + 14 + 5 = 27.
void worker_chip(qov::ui::Frame& f, const agent::turn::WorkerSpec& worker, bool light) {
    const std::string name = worker_chip_name(worker.name);
    const ImVec2 name_size = f.text_extent(FontFamily::Proportional, 11, name);
    const ImVec2 size(8 + 14 + 5 + name_size.x + 8, std::max(14.0f, name_size.y) + 6);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Draw list calls do not move ImGui's cursor, so this item reserves the space and gives the
    // caller's SameLine something to follow.
    ImGui::Dummy(size);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kChipFill(light), 10);
    const float mid = at.y + size.y / 2;
    const ImVec2 dot(at.x + 8 + 7, mid);
    dl.AddCircleFilled(dot, 7, with_alpha(kAccent(light), 0.3f));
    text_centred(f, dl, dot, FontFamily::Proportional, 9, kText(light), worker_initial(worker.name));
    text_at(f, dl, ImVec2(at.x + 27, mid - name_size.y / 2), FontFamily::Proportional, 11, kText(light), name);
}

// The agent view lays itself out without window padding, and a combo's list
// takes its vertical padding from there: without it the first and last rows
// touch the list's rounded edge and are cut by it.
bool begin_card_combo(const char* id, const char* shown, ImGuiComboFlags flags) {
    constexpr float kListInset = 8;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(ImGui::GetStyle().FramePadding.x, kListInset));
    const bool open = ImGui::BeginCombo(id, shown, flags);
    // Popped whether or not the list opened. An open list keeps the padding it was begun with, so
    // its contents see the usual style again.
    ImGui::PopStyleVar();
    return open;
}

// One choice of an open box as an option chip; a click closes the list, as
// choosing a row of a drop-down does. True when clicked.
bool choice_chip(qov::ui::Frame& f, std::string_view label, std::string_view badge, bool selected) {
    if (!widgets::draw_option_chip(f, label, label, badge, selected)) return false;
    // This also runs for a click on the chip already selected, so the callers compare the value
    // themselves before they write.
    ImGui::CloseCurrentPopup();
    return true;
}

// What kind of agent a harness runs: this program's own, or a command-line one.
std::string_view harness_kind(session::HarnessChoice harness) {
    return harness == session::HarnessChoice::QovAgent ? "built-in" : "CLI";
}

void harness_box(qov::ui::Frame& f, session::PendingSpawn& request, std::uint64_t pane) {
    ImGui::PushID("spawn_harness");
    ImGui::PushID(static_cast<int>(pane));
    ImGui::SetNextItemWidth(200);
    // An owned copy gives BeginCombo a terminated string and keeps the comparison in the loop
    // steady after a click has changed the workers.
    const std::string closed(spawn_harness_text(request.workers));
    if (begin_card_combo("##harness", closed.c_str(), ImGuiComboFlags_None)) {
        for (session::HarnessChoice harness : kOfferedHarnesses) {
            const std::string_view label = session::harness_label(harness);
            // choice_chip has to stay the first operand: it draws the chip, and a test placed
            // before it would make the current choice vanish from the list.
            if (choice_chip(f, label, harness_kind(harness), label == closed) && label != closed)
                set_workers_harness(request.workers, harness);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

void model_box(qov::ui::Frame& f, session::PendingSpawn& request, std::uint64_t pane, float width) {
    ImGui::PushID("spawn_model");
    ImGui::PushID(static_cast<int>(pane));
    ImGui::SetNextItemWidth(width);
    // The first worker's model stands for the whole list, and a choice is written to all workers.
    // The copy is needed because that write changes the field it was read from while the list is
    // still being drawn.
    const std::string value = request.workers.empty() ? std::string() : request.workers.front().model;
    if (begin_card_combo("##model", spawn_model_text(value).c_str(), ImGuiComboFlags_HeightLarge)) {
        const auto offer = [&](std::string_view id) {
            if (choice_chip(f, spawn_model_text(id), "", id == value) && id != value) set_workers_model(request.workers, id);
        };
        offer("auto");
        for (const agent::turn::ModelSpec& spec : agent::turn::kModelTable) offer(spec.id);
        ImGui::EndCombo();
    }
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace

// Joins the summary and the worker ids with the 0x1F separator, so "Split" with ids a and b
// becomes Split, 0x1F, a, 0x1F, b. Harness and model are left out on purpose of identity: changing
// them on the card keeps the key the same.
std::string spawn_request_key(const session::PendingSpawn& request) {
    std::string key = request.summary;
    for (const agent::turn::WorkerSpec& worker : request.workers) key += '\x1f' + worker.id;
    return key;
}

// Returns false and changes nothing when no request is pending or the key belongs to another one.
// True means that the answer was passed on.
bool answer_spawn_card(session::AgentSession& session, std::string_view key, SpawnAnswer answer) {
    if (!session.pending_spawn || spawn_request_key(*session.pending_spawn) != key) return false;
    if (answer == SpawnAnswer::Accept) accept_spawn_request(session);
    else reject_spawn_request(session);
    return true;
}

// Only ASCII letters are raised: "reviewer" gives "R" and "7th" gives "7". A first byte of 0x80 or
// above starts a longer UTF-8 character, which is taken whole, since a single byte of it would not
// be valid text. An empty name gives "W".
std::string worker_initial(std::string_view name) {
    if (name.empty()) return "W";
    const unsigned char first = static_cast<unsigned char>(name.front());
    if (first >= 'a' && first <= 'z') return std::string(1, static_cast<char>(first - 'a' + 'A'));
    if (first < 0x80) return std::string(1, static_cast<char>(first));
    return std::string(platform::first_chars(name, 1));
}

// Cuts by characters, not bytes, and adds no ellipsis.
std::string worker_chip_name(std::string_view name) { return std::string(platform::first_chars(name, 20)); }

// The first worker that is not a pane decides, because set_workers_harness changes only those. A
// list of panes alone shows its first entry's harness, and an empty list shows the QovAgent label.
std::string_view spawn_harness_text(const std::vector<agent::turn::WorkerSpec>& workers) {
    for (const agent::turn::WorkerSpec& worker : workers)
        if (!worker.is_pane) return session::harness_label(worker.harness);
    return workers.empty() ? session::harness_label(session::HarnessChoice::QovAgent) : session::harness_label(workers.front().harness);
}

std::string spawn_model_text(std::string_view model) {
    return model == "auto" ? std::string("auto (genius)") : std::string(model);
}

// The choice is the agent workers'; a pane keeps the program it was opened with.
void set_workers_harness(std::vector<agent::turn::WorkerSpec>& workers, session::HarnessChoice harness) {
    for (agent::turn::WorkerSpec& worker : workers)
        if (!worker.is_pane) worker.harness = harness;
}

// Unlike the harness, the model is written to panes as well.
void set_workers_model(std::vector<agent::turn::WorkerSpec>& workers, std::string_view model) {
    for (agent::turn::WorkerSpec& worker : workers) worker.model = std::string(model);
}

void draw_spawn_card(qov::ui::Frame& f, session::AgentSession& session, qov::ui::Rect region, bool light) {
    if (region.is_empty() || !session.pending_spawn) return;
    session::PendingSpawn& request = *session.pending_spawn;
    // Taken before anything is drawn, so a click is tied to the request the user saw in this
    // frame.
    const std::string key = spawn_request_key(request);
    const ImVec2 box_min(region.min.x + 14, region.min.y + 2), box_max(region.max.x - 14, region.max.y - 2);
    bool accept = false, reject = false;
    {
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        dl.AddRectFilled(box_min, box_max, kCardFill(light), 8);
        dl.AddRect(box_min, box_max, kStroke(light), 8);
        // Intersected with the clip already in force, so rows too long for the card are cut at its
        // edge.
        ImGui::PushClipRect(box_min, box_max, true);
        ImGui::PushID("spawn_card");
        ImGui::PushID(static_cast<int>(session.pane_id));
        const float left = box_min.x + 12, right = box_max.x - 12;
        ImGui::SetCursorScreenPos(ImVec2(left, box_min.y + 8));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));

        // Header: the amber square, the question, then Reject and Accept at the right.
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const char* question = "Can I start additional agents for this task?";
        const float row_height = 24;
        const float mid = top.y + row_height / 2;
        // Measured before drawing because the question gets what the buttons leave; 17 is the
        // cap's 8 plus the padding of 9. With left 26, right 426 and buttons of 80 and 78, the
        // question has 426 - 80 - 6 - 78 - 10 - 42 = 210 points.
        const float accept_width = 9 + f.text_extent(FontFamily::Proportional, 11.5f, "Accept").x + 6 +
                                   f.text_extent(FontFamily::Proportional, 10, "\xE2\x8F\x8E").x + 17;
        const float reject_width = 9 + f.text_extent(FontFamily::Proportional, 11.5f, "Reject").x + 6 +
                                   f.text_extent(FontFamily::Proportional, 10, "^C").x + 17;
        // A narrow card ends the question with "…" before the buttons.
        const std::string shown_question = transcript::elide_end(
            question, [&](std::string_view t) { return f.text_extent(FontFamily::Proportional, 12.5f, t).x; },
            right - accept_width - 6 - reject_width - 10 - (left + 16));
        const ImVec2 question_size = f.text_extent(FontFamily::Proportional, 12.5f, shown_question);
        dl.AddRectFilled(ImVec2(left + 1, mid - 4), ImVec2(left + 9, mid + 4), kAmber(light), 2);
        text_at(f, dl, ImVec2(left + 16, mid - question_size.y / 2), FontFamily::Proportional, 12.5f, kText(light),
                shown_question);
        ImGui::SetCursorScreenPos(ImVec2(right - accept_width, top.y));
        accept = card_button(f, "accept", "Accept", "\xE2\x8F\x8E", true, light);
        ImGui::SetCursorScreenPos(ImVec2(right - accept_width - 6 - reject_width, top.y));
        reject = card_button(f, "reject", "Reject", "^C", false, light);

        float y = top.y + row_height + 6;
        dl.AddLine(ImVec2(left, y), ImVec2(right, y), kBorder(light));
        y += 7;
        ImGui::SetCursorScreenPos(ImVec2(left, y));
        ImGui::BeginGroup();  // keeps every line at the content's left edge
        const std::array summary{qov::ui::TextRun(request.summary, kWeakText(light), FontFamily::Proportional, 11.5f)};
        f.text_runs(summary, right - left);
        const std::array count{qov::ui::TextRun("Agents (" + std::to_string(request.workers.size()) + ")", kWeakText(light),
                                           FontFamily::Proportional, 10.5f)};
        f.text_runs(count, right - left);
        for (std::size_t i = 0; i < request.workers.size(); ++i) {
            // The first chip must not call this, or it would land beside the "Agents" count
            // instead of below it.
            if (i > 0) ImGui::SameLine(0, 6);
            worker_chip(f, request.workers[i], light);
        }
        if (request.workers.empty()) ImGui::Dummy(ImVec2(0, 0));

        // The choice row.
        ImGui::PushFont(f.font(FontFamily::Proportional, 11.5f));
        // Grouping the label with its box makes them one item, so the SameLine below sets the next
        // column beside both.
        ImGui::BeginGroup();
        const std::array harness_label_run{
            qov::ui::TextRun("Agent harness", kWeakText(light), FontFamily::Proportional, 10)};
        f.text_runs(harness_label_run, 0);
        harness_box(f, request, session.pane_id);
        ImGui::EndGroup();
        ImGui::SameLine(0, 14);
        // This column starts 200 + 14 points from the left, the harness box's width plus the gap,
        // so those numbers are tied to harness_box and the SameLine above. The rest of the row is
        // clamped to 80 to 240: left 26 and right 426 leave 186.
        ImGui::BeginGroup();
        const std::array model_label_run{qov::ui::TextRun("Base model", kWeakText(light), FontFamily::Proportional, 10)};
        f.text_runs(model_label_run, 0);
        // The model box gives up width to stay inside a narrow card.
        model_box(f, request, session.pane_id, std::clamp(right - (left + 200 + 14), 80.0f, 240.0f));
        ImGui::EndGroup();
        ImGui::PopFont();
        // Closes the outer group that held the left edge for the summary, the chips and the choice
        // row.
        ImGui::EndGroup();

        ImGui::PopStyleVar();
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopClipRect();
    }
    // Runs once all pushes are undone and the reference to the request is no longer used, since
    // answering may change the session's pending request.
    if (accept) answer_spawn_card(session, key, SpawnAnswer::Accept);
    if (reject) answer_spawn_card(session, key, SpawnAnswer::Reject);
}

} // namespace qov::agent::ui::panel
