// app/src/agent/ui/panel/plan_panel.cpp
#include "app/src/agent/ui/panel/plan_panel.hpp"

#include <array>
#include <cctype>

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/ui_menu/paint.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::panel {

namespace {

using namespace ui_menu::colours;
using ui_menu::text_at;
using qov::ui::FontFamily;

// Draws the session's plan as a side panel, from top to bottom: a header with title, status and
// close cross, a strip shown while plan mode is on, and a scrolling body with the plan's title,
// prompt line and markdown. The height used by one part decides where the next begins. A click on
// the cross drops the plan and ends the draw at once, while a click on the exit button is only
// noted and acted on after the last ImGui scope is closed.
constexpr std::size_t kPromptChars = 160;

// Chooses by the same cases as plan_status_line, so a new status needs a branch in both or it
// shows as weak "Abandoned" text.
ImU32 status_colour(records::PlanStatus status, bool light) {
    switch (status) {
    case records::PlanStatus::AwaitingApproval: return kAmber(light);
    case records::PlanStatus::InProgress: return kAccent(light);
    case records::PlanStatus::Completed: return kGreen(light);
    default: return kWeakText(light);
    }
}

void cross(ImDrawList& dl, ImVec2 c, float reach, ImU32 colour, float width) {
    dl.AddLine(ImVec2(c.x - reach, c.y - reach), ImVec2(c.x + reach, c.y + reach), colour, width);
    dl.AddLine(ImVec2(c.x - reach, c.y + reach), ImVec2(c.x + reach, c.y - reach), colour, width);
}

} // namespace

std::string plan_status_line(records::PlanStatus status) {
    switch (status) {
    case records::PlanStatus::AwaitingApproval: return "\xE2\x80\xA2 Awaiting your approval";
    case records::PlanStatus::InProgress: return "In progress";
    case records::PlanStatus::Completed: return "\xE2\x9C\x93 Completed";
    default: return "Abandoned";
    }
}

// A run of white space only sets a flag, and the single space is written when the next visible
// character arrives. Leading and trailing blanks therefore never reach the result: "  fix \n the
// bug " gives "for: fix the bug".
std::optional<std::string> plan_for_line(std::string_view prompt) {
    std::string collapsed;
    bool space = false;
    for (char c : prompt) {
        // The cast matters because std::isspace is undefined for negative values, which bytes of
        // non-ASCII text are where char is signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    if (collapsed.empty()) return std::nullopt;
    // The limit applies to the collapsed prompt without "for: ". A prompt of 160 characters stays
    // whole; one of 161 keeps its first 160 and gains the ellipsis.
    if (platform::char_count(collapsed) > kPromptChars)
        collapsed = std::string(platform::first_chars(collapsed, kPromptChars)) + "\xE2\x80\xA6";
    return "for: " + collapsed;
}

void draw_plan_panel(qov::ui::Frame& f, session::AgentSession& session, markdown_view::MarkdownCache& markdown, qov::ui::Rect region,
                     bool light) {
    if (!session.plan || region.is_empty()) return;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float x0 = region.min.x, y0 = region.min.y, x1 = region.max.x, y1 = region.max.y;
    dl.AddRectFilled(region.min, region.max, kCardFill(light));
    dl.AddLine(region.min, ImVec2(x0, y1), kBorder(light));
    ImGui::PushID("plan_panel");
    // The pane id keeps the widget ids of two panes' panels apart when both are drawn in one
    // window.
    ImGui::PushID(static_cast<int>(session.pane_id));

    // Header.
    const float mid = y0 + 15;
    dl.AddRectFilled(region.min, ImVec2(x1, y0 + 30), kHeaderFill(light));
    const char* title = "\xE2\x9C\xA6  Plan";
    const ImVec2 title_size = f.text_extent(FontFamily::Proportional, 11.5f, title);
    text_at(f, dl, ImVec2(x0 + 14, mid - title_size.y / 2), FontFamily::Proportional, 11.5f, kAccent(light), title);
    const std::string status = plan_status_line(session.plan_status);
    const ImVec2 status_size = f.text_extent(FontFamily::Proportional, 10.5f, status);
    const float status_x = x0 + 14 + title_size.x + 10;
    // The close button starts at x1 - 26, so a status that would come within 4 points of it is
    // left out rather than cut.
    if (status_x + status_size.x < x1 - 30)
        text_at(f, dl, ImVec2(status_x, mid - status_size.y / 2), FontFamily::Proportional, 10.5f,
                status_colour(session.plan_status, light), status);
    // A 20 point square from here has its centre at (x1 - 16, mid), which is where the cross is
    // drawn.
    ImGui::SetCursorScreenPos(ImVec2(x1 - 26, mid - 10));
    const bool close = ImGui::InvisibleButton("plan_close", ImVec2(20, 20));
    const bool close_hovered = ImGui::IsItemHovered();
    if (close_hovered) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    cross(dl, ImVec2(x1 - 16, mid), 3.51f, close_hovered ? kText(light) : kWeakText(light), 1.3f);
    // Both ids must be popped before this early return, and the return is needed because the body
    // below dereferences session.plan.
    if (close) {
        session.plan.reset();
        ImGui::PopID();
        ImGui::PopID();
        return;
    }

    // The plan-mode strip.
    float body_top = y0 + 30;
    bool exit_clicked = false;
    if (session.plan_mode->load()) {
        dl.AddRectFilled(ImVec2(x0 + 1, body_top), ImVec2(x1, body_top + 28), kPanel(light));
        const float strip_mid = body_top + 14;
        const ImVec2 note = f.text_extent(FontFamily::Proportional, 10.5f, "Plan mode is ON");
        text_at(f, dl, ImVec2(x0 + 14, strip_mid - note.y / 2), FontFamily::Proportional, 10.5f, kWeakText(light),
                "Plan mode is ON");
        const ImVec2 label = f.text_extent(FontFamily::Proportional, 10.5f, "Exit plan mode");
        const float width = label.x + 16;
        // Right-aligned, but never left of the 12 point margin. With x0 = 0 and a width of 96, x1
        // = 300 puts the button at 192, while x1 = 90 would give -18 and is held at 12.
        const ImVec2 button(std::max(x1 - 12 - width, x0 + 12), strip_mid - 10);
        ImGui::SetCursorScreenPos(button);
        exit_clicked = ImGui::InvisibleButton("plan_exit", ImVec2(width, 20));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) {
            f.set_cursor(qov::ui::CursorIcon::PointingHand);
            dl.AddRectFilled(button, ImVec2(button.x + width, button.y + 20), kHoverFill(light), 5);
        }
        dl.AddRect(button, ImVec2(button.x + width, button.y + 20), kBorder(light), 5);
        text_at(f, dl, ImVec2(button.x + 8, strip_mid - label.y / 2), FontFamily::Proportional, 10.5f, kAccent(light),
                "Exit plan mode");
        body_top += 28;
    }

    // Body.
    const ImVec2 body(x0 + 16, body_top + 8), body_max(x1 - 12, y1 - 8);
    // ImGui reads a zero or negative child size as "fill the remaining space", so a panel too
    // small for a body must skip the child altogether.
    if (body_max.y > body.y && body_max.x > body.x) {
        ImGui::SetCursorScreenPos(body);
        if (ImGui::BeginChild("plan_scroll", ImVec2(body_max.x - body.x, body_max.y - body.y), false)) {
            const float wrap = ImGui::GetContentRegionAvail().x;
            const session::SessionPlan& plan = *session.plan;
            const std::array heading{qov::ui::TextRun(plan.title, kText(light), FontFamily::Bold, 16)};
            f.text_runs(heading, wrap);
            if (auto for_line = plan_for_line(plan.prompt)) {
                ImGui::Dummy(ImVec2(0, 3));
                const std::array runs{qov::ui::TextRun(*for_line, kWeakText(light), FontFamily::Proportional, 10.5f)};
                f.text_runs(runs, wrap);
            }
            ImGui::Dummy(ImVec2(0, 8));
            // Declared here so that a view into it stays valid until the markdown has been
            // rendered.
            std::string storage;
            const std::string_view text = markdown_view::normalize_code_fences(plan.markdown, storage);
            ImGui::PushID("plan_markdown");
            markdown_view::render_agent_markdown(f, markdown, text, markdown_view::MdStyle{qov::ui::FontFamily::Proportional, 12.5f, light});
            ImGui::PopID();
        }
        // ImGui requires EndChild even when BeginChild returned false, hence its place outside the
        // if.
        ImGui::EndChild();
    }
    ImGui::PopID();
    ImGui::PopID();
    // Left until now so that the session changes only after the body has finished reading the
    // plan.
    if (exit_clicked) session::leave_plan_mode(session, session::PlanExit::TurnedOff);
}

} // namespace qov::agent::ui::panel
