// app/src/agent/ui/panel/details.cpp
#include "app/src/agent/ui/panel/details.hpp"
#include "app/src/agent/text/turn_text.hpp"

#include <array>
#include <chrono>
#include <cstdlib>

#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::panel {

namespace {

using namespace ui_menu::colours;
using ui_menu::text_at;
using qov::ui::FontFamily;

// Turns a session into the status, labelled rows and first prompt of the details column, then
// paints them from top to bottom. draw_run_details is the entry point: it reads the home directory
// and the clock, and hands both to detail_rows, so the text helpers depend only on their
// arguments. The session is const throughout, and what is shown is worked out again on every draw.
constexpr std::size_t kShownErrorChars = 300;

// HOME wins over USERPROFILE, and a variable that is set but empty counts as missing. The returned
// view points into the process environment, so it must not be kept across a change to that
// variable.
std::optional<std::string_view> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"})
        if (const char* value = std::getenv(name); value && *value) return std::string_view(value);
    return std::nullopt;
}

std::uint64_t now_epoch() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before the epoch gives a negative count, which would become a huge number as
    // unsigned; it is reported as 0 instead.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Draws one run of proportional text at the layout cursor. Callers pass a wrap width for text of
// unknown length and leave it at 0 for the short fixed captions.
void line(qov::ui::Frame& f, std::string_view text, float size, ImU32 colour, float wrap = 0) {
    const std::array runs{qov::ui::TextRun(std::string(text), colour, FontFamily::Proportional, size)};
    f.text_runs(runs, wrap);
}

} // namespace

RunStatus run_status(const session::AgentSession& session) {
    using session::WorkState;
    switch (session::session_work_state(session)) {
    case session::WorkState::Blocked: return RunStatus::NeedsApproval;
    case session::WorkState::Running: return RunStatus::InProgress;
    case session::WorkState::Failed: return RunStatus::Failed;
    case session::WorkState::Stopped: return RunStatus::Stopped;
    // Done leaves the switch and shares the return below, which also covers a value outside the
    // enum.
    case session::WorkState::Done: break;
    }
    return RunStatus::Done;
}

std::string_view run_status_text(RunStatus status) {
    switch (status) {
    case RunStatus::NeedsApproval: return "Needs your approval";
    case RunStatus::InProgress: return "In progress";
    case RunStatus::Done: return "Done";
    case RunStatus::Failed: return "Failed";
    case RunStatus::Stopped: return "Stopped";
    }
    return "Done";
}

std::string short_duration(std::uint64_t seconds) {
    if (seconds < 60) return std::to_string(seconds) + "s";
    if (seconds < 3600) return std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s";
    // Seconds are dropped from an hour on. The remainder is taken before the division: 3725 gives
    // 3725 / 3600 = 1 and 3725 % 3600 = 125, then 125 / 60 = 2, so "1h 2m".
    return std::to_string(seconds / 3600) + "h " + std::to_string(seconds % 3600 / 60) + "m";
}

std::uint64_t run_age(std::uint64_t created_epoch, std::uint64_t now) {
    // Both values are unsigned, so subtracting a later creation time would wrap round to an
    // enormous age.
    return now >= created_epoch ? now - created_epoch : 0;
}

std::string tilde_directory(std::string_view directory, std::optional<std::string_view> home) {
    if (!home || home->empty() || !directory.starts_with(*home)) return std::string(directory);
    const std::string_view rest = directory.substr(home->size());
    // The prefix has to end at a path separator. With home "/home/dev", "/home/dev/src" becomes
    // "~/src" and home itself becomes "~", but "/home/devel" leaves "el" and is returned whole.
    if (!rest.empty() && rest.front() != '/') return std::string(directory);
    return "~" + std::string(rest);
}

std::vector<DetailRow> detail_rows(const session::AgentSession& session, std::string_view directory,
                                   std::optional<std::string_view> home, std::uint64_t now) {
    // Formatted once and used for both RUN TIME and CREATED, so the two rows cannot disagree.
    const std::string age = short_duration(run_age(session.created_epoch, now));
    std::vector<DetailRow> rows = {
        {"HARNESS", "qov-agent"},
        {"MODEL", session.routed_model.value_or(session.model)},
        {"DIRECTORY", tilde_directory(directory, home)},
    };
    if (!session.conversation_id.empty()) rows.push_back({"RUN ID", session.conversation_id});
    rows.push_back({"USAGE", agent::text::format_token_count(session::token_total(session)) + " tokens"});
    rows.push_back({"RUN TIME", age});
    rows.push_back({"CREATED", age + " ago"});
    return rows;
}

std::optional<std::string> initial_query(const session::AgentSession& session) {
    for (const records::ChatItem& item : session.items)
        if (const auto* user = std::get_if<records::ChatItem::User>(&item.value)) return std::string(platform::first_chars(user->text, 700));
    return std::nullopt;
}

// Paints the column in reading order: the layout cursor moves down with each line, while the
// border and status pill go straight to the draw list. Every push made here is undone at the end,
// so an early return added in between would unbalance ImGui's stacks.
void draw_run_details(qov::ui::Frame& f, const session::AgentSession& session, qov::ui::Rect column, std::string_view directory,
                      bool light) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddLine(column.min, ImVec2(column.min.x, column.max.y), kBorder(light));
    const ImU32 strong = kText(light), dim = kWeakText(light);
    // Leaves 12 px at each side, matching the cursor's start at column.min.x + 12.
    const float width = column.width() - 24;
    ImGui::PushID("run_details");
    // The pane's id keeps the child window below distinct when several panes show this column.
    ImGui::PushID(static_cast<int>(session.pane_id));
    ImGui::SetCursorScreenPos(ImVec2(column.min.x + 12, column.min.y + 10));
    ImGui::PushClipRect(column.min, column.max, true);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
    ImGui::BeginGroup();
    line(f, platform::first_chars(session.title, 64), 12.5f, strong, width);
    ImGui::Dummy(ImVec2(0, 2));
    line(f, "Run details", 9.5f, dim);
    ImGui::Dummy(ImVec2(0, 8));
    line(f, "STATUS", 9.5f, dim);

    const RunStatus status = run_status(session);
    const ImU32 colour = status == RunStatus::NeedsApproval ? kAmber(light)
                         : status == RunStatus::InProgress  ? kAccent(light)
                         : status == RunStatus::Failed      ? kRed(light)
                         : status == RunStatus::Stopped     ? dim
                                                            : kGreen(light);
    const std::string_view text = run_status_text(status);
    const ImVec2 text_size = f.text_extent(FontFamily::Proportional, 10.5f, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Adds up the pill from the left: 7 px of padding, an 8 px slot for the dot, a 5 px gap, the
    // text and 7 px again. The dot's centre at 11 and the text at 20 below follow from these
    // numbers and must change with them.
    const ImVec2 size(7 + 8 + 5 + text_size.x + 7, std::max(8.0f, text_size.y) + 4);
    // Draw list calls do not move the layout cursor, so this reserves the pill's space for the
    // lines that follow.
    ImGui::Dummy(size);
    dl.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kCardFill(light), 9);
    dl.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kBorder(light), 9);
    dl.AddCircleFilled(ImVec2(at.x + 11, at.y + size.y / 2), 3.5f, colour);
    text_at(f, dl, ImVec2(at.x + 20, at.y + 2), FontFamily::Proportional, 10.5f, colour, text);
    if (status == RunStatus::Failed && !session.last_turn_error.empty())
        line(f, platform::first_chars(session.last_turn_error, kShownErrorChars), 10, colour, width);
    ImGui::Dummy(ImVec2(0, 6));

    for (const DetailRow& row : detail_rows(session, directory, home_directory(), now_epoch())) {
        line(f, row.caption, 9.5f, dim);
        line(f, row.value, 11, strong, width);
        ImGui::Dummy(ImVec2(0, 6));
    }
    if (auto query = initial_query(session)) {
        line(f, "INITIAL QUERY", 9.5f, dim);
        // The query gets what is left of the column above a 10 px margin. The floor of 20 keeps
        // the height positive when the rows have already used up the space; ImGui reads a zero or
        // negative child height differently.
        const float room = std::max(column.max.y - 10 - ImGui::GetCursorScreenPos().y, 20.0f);
        if (ImGui::BeginChild("worker_meta_q", ImVec2(width, room), false)) line(f, *query, 10, strong, width - 8);
        // EndChild is required even when BeginChild returns false.
        ImGui::EndChild();
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopClipRect();
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace qov::agent::ui::panel
