// app/src/app/session_menu/session_details.cpp
#include "app/src/app/session_menu/session_details.hpp"

#include <chrono>
#include <cstdio>
#include <variant>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {

namespace {

// Colour pairs, light first.
using Pair = widgets::Themed;
// Turns one pane into a flat SessionDetails record, then paints that record as a card and reports
// what was clicked in it. collect_session_details reads the pane; the drawing code reads just the
// record and the theme flag. show_session_details opens the area, session_card_frame lays out the
// panel, header buttons and scrolling body, and draw_session_details fills that body from top to
// bottom. The helpers place themselves at ImGui's current cursor and move it on, so the order of
// the calls is the layout. A click travels back up as one SessionCardAction for the caller to
// carry out.
const Pair kPanel = widgets::theme_pair(widgets::Token::surface);
const Pair kBorder = widgets::theme_pair(widgets::Token::border);
const Pair kPrimary = widgets::theme_pair(widgets::Token::text_primary);
const Pair kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const Pair kBlue = widgets::theme_pair(widgets::Token::accent);
const Pair kBlueHover = widgets::theme_pair(widgets::Token::accent_hover_translucent);
const Pair kAmber = widgets::theme_pair(widgets::Token::warning);
const Pair kGreen = widgets::theme_pair(widgets::Token::success);
const Pair kBoxFill = widgets::theme_pair(widgets::Token::surface_note);
const Pair kBoxBorder = widgets::theme_pair(widgets::Token::stroke);
const Pair kRunsFill = widgets::theme_pair(widgets::Token::surface_card);
const Pair kRunsHover = widgets::theme_pair(widgets::Token::surface_note);

// Times before 1970 become 0, because casting a negative count to unsigned would wrap to a huge
// number of seconds.
std::uint64_t unix_secs(std::chrono::system_clock::time_point t) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// What the drawing helpers share for one pass. It holds the frame by reference, so it must not
// outlive the call that builds it.
struct Ui {
    ui::Frame& f;
    bool light;
    // `wrap` is a width counted from the cursor, and 0 leaves the text on one line. ImGui wants a
    // window-local x instead, hence the added cursor position. TextUnformatted keeps a percent
    // sign in a title or command from being read as a format.
    void text(float size, const Pair& colour, const std::string& value, float wrap = 0) const {
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
        ImGui::PushStyleColor(ImGuiCol_Text, colour(light));
        if (wrap > 0) ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
        ImGui::TextUnformatted(value.c_str());
        if (wrap > 0) ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    void heading(const std::string& label) const {
        text(11.5f, kMuted, label);
        ImGui::Dummy(ImVec2(0, 5));
    }
};

// The gap is exactly `h` only while ItemSpacing is zero, as session_card_frame sets it around the
// body; otherwise ImGui adds its own spacing after the dummy.
void space(float h) { ImGui::Dummy(ImVec2(0, h)); }

void details_row(const Ui& u, const std::string& label, const std::string& value, float width) {
    u.heading(label);
    u.text(12.5f, kPrimary, value, width);
    space(16);
}

// A labelled value with a copy button at the row's right end.
void details_copy_row(const Ui& u, const std::string& label, const std::string& value, float width) {
    u.heading(label);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // 26 leaves room for the 18-wide button and a gap of 8. The floor of 20 matters on a very
    // narrow card, since a width of 0 or less would turn wrapping off in Ui::text.
    u.text(12.5f, kPrimary, value, std::max(20.0f, width - 26));
    // Taken before the cursor jumps up to the button. The row ends below whichever is lower, the
    // wrapped text or the 18-high button, so a one-line value still clears the icon.
    const float bottom = std::max(ImGui::GetCursorScreenPos().y, at.y + 18);
    ImGui::SetCursorScreenPos(ImVec2(at.x + width - 18, at.y));
    // The button has the same name in each row, so the label in the ID stack is what tells the
    // Directory button from the Run ID one.
    ImGui::PushID(("si_copy" + label).c_str());
    if (ImGui::InvisibleButton("copy", ImVec2(18, 18))) u.f.copy_text(value);
    ImGui::PopID();
    // Refers to the last item submitted, which is still the button: PopID adds no item, and none
    // may be put between the two.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) u.f.set_cursor(ui::CursorIcon::PointingHand);
    widgets::paint_copy_icon(*ImGui::GetWindowDrawList(), ImVec2(at.x + width - 9, at.y + 9), 4, 1.2f, (hovered ? kPrimary : kMuted)(u.light));
    ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
    space(16);
}

void draw_status_line(const Ui& u, const SessionDetails& s) {
    const bool check = s.is_agent ? !s.needs_approval && !s.busy : !s.busy;
    // Approval outranks busy, in the same order as session_status_text, so an agent that is both
    // gets the amber dot beside "Needs your approval".
    const Pair& colour = s.needs_approval && s.is_agent ? kAmber : s.busy ? kBlue : kGreen;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the mark's place in the layout. The draw-list calls below paint into it without
    // moving the cursor, and SameLine then puts the text beside it.
    ImGui::Dummy(ImVec2(10, 10));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 c(at.x + 5, at.y + 5);
    if (check) {
        const ImVec2 points[] = {ImVec2(c.x - 3.5f, c.y + 0.5f), ImVec2(c.x - 1, c.y + 3), ImVec2(c.x + 3.5f, c.y - 3)};
        d.AddPolyline(points, 3, colour(u.light), 0, 1.6f);
    } else {
        d.AddCircleFilled(c, 3.5f, colour(u.light));
    }
    ImGui::SameLine(0, 5);
    u.text(11.5f, kPrimary, session_status_text(s));
}

void status_box(const Ui& u, const SessionDetails& s) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The box must lie behind its text, but its size is known only once the text is laid out. The
    // text therefore goes to channel 1 and the box, drawn later, to channel 0; merging puts
    // channel 0 underneath. ImGui doesn't nest splits on one draw list, so draw_status_line must
    // not split it again.
    d.ChannelsSplit(2);
    d.ChannelsSetCurrent(1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 8, at.y + 3));
    // The group makes the mark and the text one item, so that GetItemRectMax below covers both.
    ImGui::BeginGroup();
    draw_status_line(u, s);
    ImGui::EndGroup();
    const ImVec2 max(ImGui::GetItemRectMax().x + 8, ImGui::GetItemRectMax().y + 3);
    // Moves past the bottom padding and claims the box's full width with an item of no height, so
    // the next row starts under the box and not under the text.
    ImGui::SetCursorScreenPos(ImVec2(at.x, max.y));
    ImGui::Dummy(ImVec2(max.x - at.x, 0));
    d.ChannelsSetCurrent(0);
    d.AddRectFilled(at, max, kBoxFill(u.light), 6);
    d.AddRect(at, max, kBoxBorder(u.light), 6, 0, 1);
    d.ChannelsMerge();
}

void draw_harness_row(const Ui& u) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(12, 12));
    const ImVec2 ext = u.f.text_extent(ui::FontFamily::Proportional, 11, "✦");
    // Centres the glyph in the 12 by 12 slot by its measured size, as AddText takes the top left
    // corner.
    ImGui::GetWindowDrawList()->AddText(u.f.font(ui::FontFamily::Proportional, 11), 11,
                                        ImVec2(at.x + 6 - ext.x / 2, at.y + 6 - ext.y / 2), kBlue(u.light), "✦");
    ImGui::SameLine(0, 6);
    u.text(12.5f, kPrimary, "Qov");
}

void draw_session_details(const Ui& u, const SessionDetails& s, float width) {
    ImGui::PushFont(u.f.font(ui::FontFamily::Proportional, 14));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary(u.light));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(std::string(platform::first_chars(s.title, 80)).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    space(18);
    u.heading("Status");
    status_box(u, s);
    space(16);
    if (s.is_agent) {
        u.heading("Harness");
        draw_harness_row(u);
        space(16);
    }
    details_copy_row(u, "Directory", s.directory, width);
    details_copy_row(u, "Run ID", s.run_id, width);
    if (s.model) details_row(u, "Model", *s.model, width);
    if (s.is_agent) {
        u.heading("Tokens used");
        // The total is input plus output; the cached count is shown below but not added. With 600
        // in, 200 out and 300 cached, the total is 800.
        u.text(12.5f, kPrimary, agent::text::format_token_count(s.tokens_in + s.tokens_out));
        space(2);
        u.text(10.5f, kMuted,
               "in " + agent::text::format_token_count(s.tokens_in) + " · out " + agent::text::format_token_count(s.tokens_out) +
                   " · cached " + agent::text::format_token_count(s.tokens_cached) + " · " + std::to_string(s.turns) +
                   (s.turns == 1 ? " turn" : " turns"));
        space(16);
    } else {
        details_row(u, "Commands run", std::to_string(s.commands_run), width);
    }
    details_row(u, "Run time", format_run_time(s.run_secs), width);
    details_row(u, "Created on", format_wall_clock(s.created_at), width);
    details_row(u, "Started by", s.started_by, width);
    // An untouched session has no first input, and the whole section is then left out. The cut at
    // 700 characters bounds how much text is wrapped on each frame.
    if (s.first_input) {
        u.heading(s.is_agent ? "Initial query" : "First command");
        u.text(12.5f, kPrimary, std::string(platform::first_chars(*s.first_input, 700)), width);
        space(16);
    }
}

// A text button 24 high, 10 of padding either side of its 11.5 text.
bool card_button(const Ui& u, const char* id, const char* label, ImU32 fill, ImU32 hover_fill, ImU32 ink,
                 std::optional<ImU32> border) {
    const ImVec2 ext = u.f.text_extent(ui::FontFamily::Proportional, 11.5f, label);
    // Read before the button is submitted, because InvisibleButton moves the cursor on and the
    // painting below needs the old corner.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Text 80 wide gives a button 100 wide, with the label starting 10 in from its left edge.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(ext.x + 20, 24));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) u.f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 max(at.x + ext.x + 20, at.y + 24);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, max, hovered ? hover_fill : fill, 6);
    if (border) d.AddRect(at, max, *border, 6, 0, 1);
    d.AddText(u.f.font(ui::FontFamily::Proportional, 11.5f), 11.5f, ImVec2(at.x + 10, at.y + 12 - ext.y / 2), ink, label);
    return clicked;
}

void session_card_frame(const Ui& u, const pane::Rect& card, const SessionDetails& s, SessionCardAction& action) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 min(card.min_x, card.min_y), max(card.max_x, card.max_y);
    d.AddRectFilled(min, max, kPanel(u.light), 6);
    d.AddRect(min, max, kBorder(u.light), 6, 0, 1);
    const ImVec2 content_min(min.x + 14, min.y + 12), content_max(max.x - 14, max.y - 12);
    const float width = content_max.x - content_min.x;
    // The header row: the agent's two buttons at the left, the close button at the right.
    const ImVec2 close_c(content_max.x - 8, content_min.y + 12);
    // An 18 by 18 target centred on the cross. Its centre is 12 below the content's top, the
    // middle of the 24-high agent buttons, so the header lines up.
    ImGui::SetCursorScreenPos(ImVec2(close_c.x - 9, close_c.y - 9));
    if (ImGui::InvisibleButton("si_close", ImVec2(18, 18))) action = SessionCardAction::Close;
    const bool close_hovered = ImGui::IsItemHovered();
    if (close_hovered) u.f.set_cursor(ui::CursorIcon::PointingHand);
    const ImU32 cross = (close_hovered ? kPrimary : kMuted)(u.light);
    d.AddLine(ImVec2(close_c.x - 4, close_c.y - 4), ImVec2(close_c.x + 4, close_c.y + 4), cross, 1.3f);
    d.AddLine(ImVec2(close_c.x - 4, close_c.y + 4), ImVec2(close_c.x + 4, close_c.y - 4), cross, 1.3f);
    // A terminal session has neither button, so Close is the one action it can return.
    if (s.is_agent) {
        ImGui::SetCursorScreenPos(content_min);
        if (card_button(u, "si_continue", "Continue locally", kBlue(u.light), kBlueHover(u.light),
                        kPanel(u.light), std::nullopt))
            action = SessionCardAction::ContinueLocally;
        ImGui::SameLine(0, 8);
        if (card_button(u, "si_runs", "View runs", kRunsFill(u.light), kRunsHover(u.light), kPrimary(u.light),
                        kBoxBorder(u.light)))
            action = SessionCardAction::ViewRuns;
    }
    // 24 is the height of card_button and 16 the gap under it; change them together. A terminal's
    // body starts at the same height although its left side is empty.
    const float body_top = content_min.y + 24 + 16;
    ImGui::SetCursorScreenPos(ImVec2(content_min.x, body_top));
    // ImGui reads a child size of 0 or less as "fill the rest", so the height is kept at 1 or more
    // when the card is too short for a body.
    if (ImGui::BeginChild("si_body", ImVec2(width, std::max(1.0f, content_max.y - body_top)), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoBackground)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // The scrollbar's width is taken off whether or not it shows, so text doesn't rewrap when
        // it appears and the copy buttons stay clear of it.
        draw_session_details(u, s, width - ImGui::GetStyle().ScrollbarSize);
        ImGui::PopStyleVar();
    }
    // ImGui needs EndChild even when BeginChild returned false, so it stays outside the condition.
    ImGui::EndChild();
}

} // namespace

// Fills the fields common to both kinds of pane first, then those of an agent or a terminal.
// Fields of the other kind keep their defaults, such as zero tokens for a terminal.
SessionDetails collect_session_details(const pane::Pane& pane, std::uint64_t now, const std::optional<std::string>& email) {
    SessionDetails s;
    s.started_by = email.value_or("Local user");
    s.directory = shell::tilde_path(pane_cwd_label(pane));
    // The fallback id, "pane-7" for pane 7. An agent with a conversation id replaces it below.
    s.run_id = "pane-" + std::to_string(pane.id);
    if (const agent::session::AgentSession* a = pane.agent ? &*pane.agent : nullptr) {
        s.is_agent = true;
        s.title = a->title;
        if (!a->conversation_id.empty()) s.run_id = a->conversation_id;
        // The routed model, when there is one, is shown in place of the model set on the session.
        s.model = a->routed_model.value_or(a->model);
        s.created_at = a->created_epoch;
        s.busy = a->busy;
        // A pending question counts as waiting for approval too, and gets the same status text.
        s.needs_approval = a->approval_reply.has_value() || a->question_reply.has_value();
        s.failed = agent::session::session_work_state(*a) == agent::session::WorkState::Failed;
        for (const records::ChatItem& item : a->items) {
            if (const auto* user = std::get_if<records::ChatItem::User>(&item.value)) {
                if (!s.first_input) s.first_input = user->text;
            } else if (const auto* answer = std::get_if<records::ChatItem::Assistant>(&item.value)) {
                // An answer without usage adds neither tokens nor a turn, so `turns` counts just
                // the answers that report usage.
                if (!answer->usage) continue;
                s.tokens_in += answer->usage->prompt_tokens;
                s.tokens_out += answer->usage->completion_tokens;
                s.tokens_cached += answer->usage->cached_tokens;
                ++s.turns;
            }
        }
    } else {
        s.title = pane.title.value_or("Terminal session");
        s.created_at = unix_secs(pane.created_at);
        s.busy = pane.session.has_value();
        s.commands_run = pane.blocks.size();
        // The check comes first because front() on an empty container is undefined; without
        // blocks, first_input stays unset.
        if (!pane.blocks.empty()) s.first_input = pane.blocks.front().command;
    }
    // A creation time later than `now` gives 0, where the unsigned subtraction would wrap to an
    // enormous run time.
    s.run_secs = now >= s.created_at ? now - s.created_at : 0;
    return s;
}

// Splits the time into whole days for the date and the remaining seconds for the clock. 47100 is
// day 0 plus 13 hours and 5 minutes, which gives "01:05 PM on 1/1/1970 UTC".
std::string format_wall_clock(std::uint64_t t) {
    const auto [year, month, day] = platform::civil_from_days(static_cast<std::int64_t>(t / 86400));
    const std::uint64_t s = t % 86400, h = s / 3600, minute = s % 3600 / 60;
    // Hours 0 and 12 both read as 12, 1 to 11 stay as they are, and 13 to 23 lose 12.
    const std::uint64_t twelve = h == 0 || h == 12 ? 12 : h < 12 ? h : h - 12;
    char text[64];
    // The casts make the arguments match %llu and %lld, since the fixed-width types may be a
    // different integer type on some platforms.
    std::snprintf(text, sizeof text, "%02llu:%02llu %s on %u/%u/%lld UTC", static_cast<unsigned long long>(twelve),
                  static_cast<unsigned long long>(minute), h < 12 ? "AM" : "PM", month, day, static_cast<long long>(year));
    return text;
}

// Shows the two largest units and drops the rest: 3725 becomes "1 hr 2 min" without its 5 seconds.
// Hours don't roll over into days.
std::string format_run_time(std::uint64_t secs) {
    if (secs >= 3600) return std::to_string(secs / 3600) + " hr " + std::to_string(secs % 3600 / 60) + " min";
    if (secs >= 60) return std::to_string(secs / 60) + " min " + std::to_string(secs % 60) + " sec";
    // The input is whole seconds, so the decimals are fixed text.
    return std::to_string(secs) + ".00 sec";
}

// The first match wins, so a failure shows only once the agent is neither waiting nor busy, and
// "Done" needs a first input with none of the others set.
std::string session_status_text(const SessionDetails& s) {
    // A conversation that has not started says what its tab row says.
    if (s.is_agent)
        return s.needs_approval ? "Needs your approval"
               : s.busy         ? "In progress"
               : s.failed       ? "Failed"
               : s.first_input  ? "Done"
                                : "Idle · ready";
    return s.busy ? "Command running" : "Idle";
}

SessionCardAction show_session_details(ui::Frame& f, const SessionDetails& details, const pane::Rect& card, bool light) {
    SessionCardAction action = SessionCardAction::None;
    const ImVec2 min(card.min_x, card.min_y), size(card.max_x - card.min_x, card.max_y - card.min_y);
    // When the area isn't drawn the action stays None. end_area is called either way, so it stays
    // outside the condition.
    if (f.begin_area(ui::area("session_details", ui::Layer::Foreground).at(min).sized(size)))
        session_card_frame(Ui{f, light}, card, details, action);
    f.end_area();
    return action;
}

} // namespace qov::app
