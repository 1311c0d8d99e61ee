// app/src/app/frame/pane_view.cpp
#include "app/src/app/frame/pane_view.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "imgui_internal.h"

#include "app/src/agent/ui/panel/panel.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/pane/view/block_card.hpp"
#include "app/src/agent/convo/adoption.hpp"
#include "app/src/chips/view/chip_bar_view.hpp"
#include "app/src/pane/view/conversation_cards.hpp"
#include "app/src/pane/view/conversation_picker.hpp"
#include "app/src/pane/view/empty_pane_card.hpp"
#include "app/src/pane/view/pane_layout.hpp"
#include "app/src/pane/view/program_view.hpp"
#include "app/src/pane/view/prompt_view.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/core/background.hpp"
#include "app/src/pane/chip_action.hpp"
#include "app/src/pane/pane_services.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/pane/run_command.hpp"
#include "app/src/tools/drive.hpp"

namespace qov::app {

namespace {

// The sentence about conversations saved outside the current account.
std::optional<std::string> empty_pane_summary() {
    return agent::convo::conversation_counts_summary(agent::convo::latest_conversation_counts(core::request_repaint),
                                              agent::convo::current_account_id().has_value());
}

using namespace std::chrono_literals;

const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kPaneFill = widgets::theme_pair(widgets::Token::surface);
const widgets::Themed kZoneFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kRule = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kMainInk = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kCloseHoverFill = widgets::theme_pair(widgets::Token::danger_fill);
const widgets::Themed kCloseHoverCross = widgets::theme_pair(widgets::Token::danger_ink);
const widgets::Themed kCloseCross = widgets::theme_pair(widgets::Token::text_secondary);
const ImU32 kDimInactive = widgets::theme_colour(widgets::Token::shade);

constexpr float kChildPadding = 8;  // the block list's window padding, each side
constexpr float kRuleGap = 10, kChipRowInset = 20, kChipRowHeight = 22, kPromptGap = 9;
constexpr float kPromptInset = 8, kPromptRightReserve = 20;
constexpr float kPillInset = 12, kPillRise = 26;
constexpr auto kPillRepaint = 300ms;
// Dividers and close buttons are the only child regions marked NoCollapse,
// so that a press on them is not taken for a click on the pane.
constexpr ImGuiWindowFlags kOverlayChild = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoCollapse;

ui::Rect to_ui(const pane::Rect& r) { return ui::Rect{ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y)}; }
pane::Rect to_rect(const ui::Rect& r) { return pane::Rect{r.min.x, r.min.y, r.max.x, r.max.y}; }

// Pointer over `rect` in the current window or a region inside it: no menu,
// popup or dialog of a higher layer lies above it.
bool pointer_over(const ui::Rect& rect) {
    return ImGui::IsMousePosValid() && rect.contains(ImGui::GetIO().MousePos) &&
           ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
}

// A press on the pane itself: grabbing a divider or a close button over
// its edge must not focus it (the focus would take the drag's pointer).
bool pressed_over(const ui::Rect& rect) {
    const ImGuiWindow* hovered = ImGui::GetCurrentContext()->HoveredWindow;
    const ImGuiWindowFlags overlay = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_NoCollapse;
    if (hovered && (hovered->Flags & overlay) == overlay) return false;
    return ImGui::IsMouseClicked(ImGuiMouseButton_Left) && pointer_over(rect);
}

// A press or a scrollbar drag in `area` of the current window ended this
// frame without giving a text field the keys.
bool click_ended_outside_fields(bool focused, const ui::Rect& area) {
    if (!focused || !ImGui::IsMouseReleased(ImGuiMouseButton_Left)) return false;
    if (!area.contains(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left])) return false;
    // A menu or a popup above the pane took this click.
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        return false;
    // The click opened a drop-down, which must keep the keys.
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    const ImGuiID active = ImGui::GetActiveID();
    return active == 0 || !ImGui::GetInputTextState(active);
}

// Such a click leaves the user at the prompt.
void return_to_prompt_after_click(pane::Pane& pane, bool focused, const ui::Rect& area) {
    if (click_ended_outside_fields(focused, area)) pane.focus_prompt = true;
}

// A region of its own stacked above the panes' regions, so that it takes
// the pointer where it overlaps them.
template <class Body> void overlay_region(const char* id, const ui::Rect& rect, Body&& body) {
    ImGui::SetCursorScreenPos(rect.min);
    if (ImGui::BeginChild(id, ImVec2(rect.width(), rect.height()), ImGuiChildFlags_None, kOverlayChild)) body();
    ImGui::EndChild();
}

void draw_interactive_view(ui::Frame& f, pane::Pane& pane, const ui::Rect& rect, bool focused,
                           const platform::Clock& clock) {
    pane.prompt_rect = pane.pane_rect;
    ImGui::SetCursorScreenPos(rect.min);
    if (ImGui::BeginChild("program", ImVec2(rect.width(), rect.height()), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse))
        qov::pane::apply_program_outcome(pane, pane::view::interactive_pane_ui(f, *pane.interactive, rect, focused), clock);
    ImGui::EndChild();
}

// The agent panel over the whole pane, with the live screen of a program
// started from its input in the body, then the one-shot requests it left on
// the session.
void draw_agent_view(ui::Frame& f, pane::Pane& pane, const ui::Rect& rect, bool focused, bool close_shown) {
    pane.prompt_rect = pane.pane_rect;
    agent::ui_menu::set_light_palette(widgets::light_theme());
    agent::session::AgentSession& session = *pane.agent;
    const agent::ui::panel::Box box{rect.min.x, rect.min.y, rect.max.x, rect.max.y};
    agent::ui::panel::PanelResult result;
    ImGui::SetCursorScreenPos(rect.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("agent_view", ImVec2(rect.width(), rect.height()), ImGuiChildFlags_None,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        // The branch the terminal's chip bar shows, for the input's branch chip.
        std::optional<std::string> branch;
        if (pane.project && pane.project->git) branch = pane.project->git->branch;
        result = agent::ui::panel::draw_agent_panel(session, f, box, pane.cwd.string(), std::move(branch), focused,
                                            close_shown ? pane::view::kPaneCloseReserve : 0.0f);
        if (result.interrupts_shell_run) pane::interrupt_agent_shell_run(pane);
        if (const auto& area = result.interactive_area; area && session.interactive_run) {
            const ui::Rect body{ImVec2(area->left, area->top), ImVec2(area->right, area->bottom)};
            qov::pane::apply_agent_run_outcome(pane, pane::view::agent_run_ui(f, *session.interactive_run, body, focused));
        }
        // A card's button or the transcript leaves the user typing in the input.
        if (!session.interactive_run && !session.model_menu && click_ended_outside_fields(focused, rect))
            session.focus_input = true;
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // At the view's bottom left, as the terminal shows it over its prompt.
    pane::view::show_pane_toast(f, pane, ui::Rect{ImVec2(rect.min.x + 12, rect.max.y - 8), ImVec2(rect.max.x - 12, rect.max.y - 8)});
    if (std::exchange(session.details_requested, false)) pane.details_request = true;
    if (std::exchange(session.adopt_requested, false)) pane.adoption_request = true;
    if (auto request = std::exchange(session.open_conversation_request, std::nullopt))
        pane.open_conversation = std::pair(std::move(request->first), std::uint8_t{2});
    qov::pane::take_agent_input_requests(pane);  // may replace the session
    if (!result.keep_view) {
        qov::pane::leave_agent_view(pane);
        pane.focus_prompt = true;
    }
}

// A card's action, after the list is drawn: a Drive workflow is saved here,
// never while the cards draw.
void apply_block_list_action(pane::Pane& pane, const block_view::BlockAction& action) {
    const auto save = [](std::string_view command) -> Result<void> {
        Result<std::optional<std::filesystem::path>> saved = tools::save_block_as_workflow(command, tools::drive_root());
        if (!saved) return saved.error();
        return {};
    };
    block_view::apply_block_action(pane, pane.block_filters, action, save, platform::steady_clock().now());
}

void draw_block_area(ui::Frame& f, pane::Pane& pane, const ui::Rect& area, bool focused, pane::FrameContext& ctx) {
    if (area.height() < 1) return;  // a zero size would make the region fill the pane
    ImGui::SetCursorScreenPos(area.min);
    const bool has_content = !pane.blocks.empty() || !pane.conversations.empty();
    const ImGuiChildFlags padding = has_content ? ImGuiChildFlags_AlwaysUseWindowPadding : ImGuiChildFlags_None;
    if (ImGui::BeginChild("block_area", ImVec2(area.width(), area.height()), padding,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        const std::optional<std::uint64_t> selected_before = pane.selected_block;
        if (has_content) {
            for (const block_view::BlockAction& action : pane::view::draw_block_list(f, pane))
                apply_block_list_action(pane, action);
        } else if (std::optional<pane::view::QuickAction> action = pane::view::draw_empty_pane_card(f, pane.id, focused, empty_pane_summary())) {
            pane::view::apply_quick_action(pane, *action, ctx.history);
        }
        // After the list: a click on a "⋮" button has opened its menu by
        // now, which keeps the keys. A click that selected a card leaves
        // them with the block list, so its shortcuts act on the card;
        // typing still goes to the prompt.
        if (pane.selected_block && pane.selected_block != selected_before) {
            pane.focus_prompt = false;
            pane.prompt_left_by_escape = true;
        } else {
            return_to_prompt_after_click(pane, focused, area);
        }
    }
    ImGui::EndChild();
}

// The rule, the directory row where the chip bar goes, and the prompt.
void draw_bottom_zone(ui::Frame& f, pane::Pane& pane, const ui::Rect& zone, bool focused, pane::FrameContext& ctx) {
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(zone.min, zone.max, kZoneFill());
    d.AddRectFilled(zone.min, ImVec2(zone.max.x, zone.min.y + 1), kRule());
    if (focused && !pane.interactive && f.consume_key(ui::kCtrl, ImGuiKey_UpArrow)) qov::pane::attach_last_output(pane);
    ImGui::PushClipRect(zone.min, zone.max, true);
    const float chip_row = zone.min.y + 1 + kRuleGap;
    // The chips are a little taller than their row and reach into the gap above.
    ImGui::SetCursorScreenPos(ImVec2(zone.min.x + kChipRowInset, chip_row - 2));
    const chips::ChipBarAction chip_action =
        chips::view::draw_chip_bar(f, chips::view::ChipBarInput{pane_cwd_label(pane), pane.project, pane.cwd, pane.chip_bar, pane.id,
                                      zone.max.x - kChipRowInset});
    qov::pane::apply_chip_bar_action(pane, chip_action, ctx);
    ImGui::SetCursorScreenPos(ImVec2(zone.min.x + kPromptInset, chip_row + kChipRowHeight + kPromptGap));
    ImGui::PushItemWidth(zone.width() - 2 * kPromptInset - kPromptRightReserve);
    // Sets the pane's prompt_rect to the field's.
    qov::pane::apply_prompt_outcome(pane, pane::view::draw_prompt(f, pane, focused, zone.min.y, ctx), ctx);
    ImGui::PopItemWidth();
    ImGui::PopClipRect();
    return_to_prompt_after_click(pane, focused, zone);
}

void draw_terminal_view(ui::Frame& f, pane::Pane& pane, const ui::Rect& rect, float list_height, bool focused,
                        pane::FrameContext& ctx) {
    const float zone_top = rect.min.y + list_height;
    draw_block_area(f, pane, ui::Rect{rect.min, ImVec2(rect.max.x, zone_top)}, focused, ctx);
    const float reserve = pane::view::bottom_zone_height(ctx.settings->font_size, pane::view::prompt_shown_lines(pane.prompt));
    draw_bottom_zone(f, pane, ui::Rect{ImVec2(rect.min.x, zone_top), ImVec2(rect.max.x, zone_top + reserve)}, focused,
                     ctx);
    if (pane.agent && pane.agent->background_view) {
        pane::view::draw_background_pill(f, pane.id, ImVec2(rect.min.x + kPillInset, rect.max.y - kPillRise), *pane.agent);
        if (pane.agent && pane.agent->busy) ctx.repaint(kPillRepaint);
    }
}

void paint_focus_marker(ui::Frame& f, const ui::Rect& rect, float list_height, ImU32 accent) {
    const pane::view::Triangle t = pane::view::focus_marker(to_rect(rect), list_height);
    ImDrawList& d = f.painter(ui::Layer::Background);
    d.PushClipRect(rect.min, rect.max, true);
    d.AddTriangleFilled(ImVec2(t.xy[0], t.xy[1]), ImVec2(t.xy[2], t.xy[3]), ImVec2(t.xy[4], t.xy[5]), accent);
    d.PopClipRect();
}

void run_pending_command(pane::Pane& pane, pane::FrameContext& ctx) {
    if (!pane.pending_command) return;
    std::string command = std::move(*pane.pending_command);
    pane.pending_command.reset();
    pane::run_command_in_pane(pane, command, ctx);
}

// The close button over the pane's top-right corner, shown while the
// pointer is in the pane; true when clicked.
bool draw_pane_close(ui::Frame& f, const ui::Rect& rect) {
    const ui::Rect button = to_ui(pane::view::pane_close_rect(to_rect(rect)));
    bool clicked = false, hovered = false;
    overlay_region("pane_close", button, [&] {
        clicked = ImGui::InvisibleButton("##pane_close", ImVec2(button.width(), button.height()));
        hovered = ImGui::IsItemHovered();
    });
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    if (!hovered && !pointer_over(rect)) return false;
    ImDrawList& d = f.painter(ui::Layer::Background);
    d.PushClipRect(rect.min, rect.max, true);
    if (hovered) d.AddRectFilled(button.min, button.max, kCloseHoverFill(), 4);
    const ImVec2 c((button.min.x + button.max.x) / 2, (button.min.y + button.max.y) / 2);
    const ImU32 ink = hovered ? kCloseHoverCross() : kCloseCross();
    d.AddLine(ImVec2(c.x - pane::view::kPaneCloseArm, c.y - pane::view::kPaneCloseArm), ImVec2(c.x + pane::view::kPaneCloseArm, c.y + pane::view::kPaneCloseArm), ink, 1.3f);
    d.AddLine(ImVec2(c.x - pane::view::kPaneCloseArm, c.y + pane::view::kPaneCloseArm), ImVec2(c.x + pane::view::kPaneCloseArm, c.y - pane::view::kPaneCloseArm), ink, 1.3f);
    d.PopClipRect();
    return clicked;
}

PaneTreeResult draw_leaf(ui::Frame& f, pane::Pane& pane, std::uint64_t focused, const ui::Rect& rect, bool show_close,
                         pane::FrameContext& ctx) {
    PaneTreeResult out;
    if (rect.width() <= 0 || rect.height() <= 0) {
        pane.pane_rect = to_rect(rect);
        return out;
    }
    const bool is_focused = pane.id == focused;
    // Salted with the pane id, not its place in the tree, so a pane keeps
    // its scroll and field state when a split moves it.
    ImGui::PushID(("pane_" + std::to_string(pane.id)).c_str());
    ImGui::PushClipRect(rect.min, rect.max, true);
    const bool close_shown = pane::view::pane_offers_close(pane, show_close);
    if (draw_pane(f, pane, rect, kAccent(), is_focused, ctx, close_shown).focus_clicked) out.focus = pane.id;
    ImGui::PopClipRect();
    if (!is_focused && ctx.settings->dim_inactive_panes) {
        ImDrawList& d = f.painter(ui::Layer::Background);
        d.PushClipRect(rect.min, rect.max, true);
        d.AddRectFilled(rect.min, rect.max, kDimInactive);
        d.PopClipRect();
    }
    if (close_shown && draw_pane_close(f, rect)) out.close = pane.id;
    ImGui::PopID();
    return out;
}

PaneTreeResult draw_tree(ui::Frame& f, pane::PaneTree& tree, std::uint64_t focused, const ui::Rect& rect, bool show_close,
                         pane::FrameContext& ctx) {
    if (pane::Pane* pane = std::get_if<pane::Pane>(&tree.node)) return draw_leaf(f, *pane, focused, rect, show_close, ctx);
    pane::Split& split = std::get<pane::Split>(tree.node);
    const pane::view::SplitRects halves = pane::view::split_rects(to_rect(rect), split.dir, split.ratio);
    ImGui::PushID(0);
    const PaneTreeResult first = draw_tree(f, *split.first, focused, to_ui(halves.first), show_close, ctx);
    ImGui::PopID();
    ImGui::PushID(1);
    const PaneTreeResult second = draw_tree(f, *split.second, focused, to_ui(halves.second), show_close, ctx);
    ImGui::PopID();
    const widgets::DividerAxis axis = split.dir == pane::SplitDir::Right ? widgets::DividerAxis::Vertical : widgets::DividerAxis::Horizontal;
    const char* id = axis == widgets::DividerAxis::Vertical ? "vdiv" : "hdiv";
    overlay_region(id, to_ui(pane::view::divider_strip(to_rect(rect), split.dir, halves.position)), [&] {
        if (std::optional<float> ratio = widgets::drag_column_divider(f, id, rect, halves.position, axis)) split.ratio = *ratio;
    });
    return PaneTreeResult{first.focus ? first.focus : second.focus, first.close ? first.close : second.close};
}

} // namespace

PaneViewKind pane_view_kind(const pane::Pane& pane) {
    if (pane.interactive) return PaneViewKind::Interactive;
    if (pane.agent && !pane.agent->background_view) return PaneViewKind::Agent;
    return PaneViewKind::Terminal;
}

PaneDrawResult draw_pane(ui::Frame& f, pane::Pane& pane, const ui::Rect& rect, ImU32 accent, bool focused,
                         pane::FrameContext& ctx, bool close_shown) {
    PaneDrawResult out{false, pane.id};
    pane.pane_rect = to_rect(rect);
    pane.content_width = std::max(0.0f, rect.width() - 2 * kChildPadding);
    pane.output_columns = pane::view::block_output_columns(f, rect.width() - 2 * kChildPadding);
    pane.program_screens = pane::view::program_screens(f, rect);
    run_pending_command(pane, ctx);
    ImGui::GetWindowDrawList()->AddRectFilled(rect.min, rect.max, kPaneFill());
    const float list_height = pane::view::block_list_height(pane.pane_rect, ctx.settings->font_size, pane::view::prompt_shown_lines(pane.prompt));
    pane.content_height = list_height;
    const PaneViewKind kind = pane_view_kind(pane);
    switch (kind) {
    case PaneViewKind::Interactive: draw_interactive_view(f, pane, rect, focused, *ctx.clock); break;
    case PaneViewKind::Agent: draw_agent_view(f, pane, rect, focused, close_shown); break;
    case PaneViewKind::Terminal: draw_terminal_view(f, pane, rect, list_height, focused, ctx); break;
    }
    // One place in every view, after it, so a program's screen never covers it.
    if (focused) paint_focus_marker(f, rect, list_height, accent);
    if (!focused && pressed_over(rect)) {
        if (kind == PaneViewKind::Terminal) pane.focus_prompt = true;
        out.focus_clicked = true;
    }
    return out;
}

PaneTreeResult draw_pane_tree(ui::Frame& f, pane::PaneTree& tree, std::uint64_t focused, const ui::Rect& rect,
                              std::string_view id, bool show_close, pane::FrameContext& ctx) {
    ImGui::PushID(id.data(), id.data() + id.size());
    const PaneTreeResult out = draw_tree(f, tree, focused, rect, show_close, ctx);
    ImGui::PopID();
    return out;
}

} // namespace qov::app
