// app/src/app/frame/adoption_dialog.cpp
#include "app/src/app/frame/adoption_dialog.hpp"

#include <algorithm>

#include "app/src/agent/relay/session.hpp"
#include "app/src/core/background.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::app {
namespace {

using convo::AdoptionOffer;

// Draws the modal card that moves conversations saved while signed out into the account or back
// again, and carries out the button pressed. The offer held in App is the only state kept between
// frames: while it is present the card is drawn, and its kind picks which of two bodies appears. A
// press goes through apply_adoption_button, which does the store work, may rewrite the offer, and
// hands back a line and a close flag. Drawing must finish before the offer is cleared, because the
// body holds references into it.
constexpr float kContentWidth = 460;
constexpr float kMarginX = 22, kMarginY = 18;
constexpr float kRadius = 10;
constexpr float kButtonGap = 10;
constexpr float kWindowMargin = 24;  // between the card and the window's edges

const Themed kFill{rgb(255, 255, 255), rgb(22, 22, 22)};
const Themed kOutline{rgb(216, 217, 220), rgb(36, 36, 36)};
const Themed kHeading{rgb(23, 24, 27), rgb(225, 225, 225)};
const Themed kExplanation{rgb(95, 97, 103), rgb(128, 128, 128)};
const Themed kFinePrint{rgb(86, 87, 93, 230), rgb(115, 115, 115, 230)};

// Only exactly 1 is singular, so 0 also takes the "s".
std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }
std::string count_text(std::size_t n) { return std::to_string(n) + " conversation" + plural(n); }

// Lets the nested drawing functions write back to show_adoption_dialog. Every member refers to
// storage that function owns or was passed, so a Body must not be kept beyond the call.
struct Body {
    AdoptionOffer& offer;
    std::string_view label;
    std::optional<std::string>& result;
    bool& close;
};

void paragraph(ui::Frame& f, const std::string& text, float size, ImU32 colour, float width) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap position counts from the window's left edge, not from the cursor, so the cursor's x
    // is added to get lines of the wanted width inside the card's margin.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void press(Body& body, AdoptionButton button) {
    AdoptionOutcome outcome = apply_adoption_button(button, body.offer, body.label);
    // A button without a line leaves an earlier one standing, and close can only be switched on
    // here, never back off.
    if (outcome.result) body.result = std::move(outcome.result);
    body.close = body.close || outcome.close;
}

void adoption_move_buttons(ui::Frame& f, Body& body) {
    const std::string move = "Move " + std::to_string(body.offer.count) + " into this account";
    if (primary_button(f, move.c_str())) press(body, AdoptionButton::MoveIn);
    ImGui::SameLine(0, kButtonGap);
    if (secondary_button(f, "Keep them separate")) press(body, AdoptionButton::KeepSeparate);
}

void adoption_move_back_button(ui::Frame& f, Body& body) {
    if (secondary_button(f, "Move them back")) press(body, AdoptionButton::MoveBack);
    ImGui::SameLine(0, kButtonGap);
    if (primary_button(f, "Done")) press(body, AdoptionButton::Done);
}

void adoption_dialog_body(ui::Frame& f, Body& body, float width) {
    const std::size_t n = body.offer.count;
    // The kind is read once, before the buttons run. A successful move rewrites the offer during
    // this call, so the other body first shows on the next frame.
    if (body.offer.kind == AdoptionOffer::Kind::MoveIn) {
        paragraph(f, "Conversations saved while you were signed out", 15, kHeading(), width);
        gap(10);
        paragraph(f,
                  "Qov has " + std::to_string(n) + " saved conversation" + plural(n) +
                      " from a signed-out session on this device. They are kept separate from " + std::string(body.label) +
                      ", so they don't appear in your history and are not backed up with it.",
                  12, kExplanation(), width);
        gap(8);
        paragraph(f,
                  "If other people use this computer, some of these may not be yours — Qov will not move anything "
                  "unless you ask. Moving them in also makes them part of this account's cloud backup. You can move "
                  "them back at any time.",
                  11, kFinePrint(), width);
        gap(16);
        adoption_move_buttons(f, body);
    } else {
        // Here the count is what the store reported as moved, which can be smaller than the number
        // first offered.
        paragraph(f, "Moved " + count_text(n) + " into " + std::string(body.label), 15, kHeading(), width);
        gap(10);
        paragraph(f,
                  "They now appear in your history and are backed up with this account. If they weren't yours, move "
                  "them back — they return exactly where they were, unattributed.",
                  12, kExplanation(), width);
        gap(16);
        adoption_move_back_button(f, body);
    }
}

bool adoption_dialog_backdrop(ui::Frame& f) { return show_backdrop(f, "adoption_backdrop", ui::Layer::Middle, 150); }

void adoption_dialog_window(ui::Frame& f, Body& body) {
    const ui::Rect screen = f.screen_rect();
    // The card shrinks with the window but not below 120. A screen 1000 wide leaves 1000 - 2 * 46
    // = 908, so the card is 460; one 400 wide gives 308; one 180 wide leaves 88 and gets 120.
    const float width = std::max(120.0f, std::min(kContentWidth, screen.width() - 2 * (kMarginX + kWindowMargin)));
    const ImVec2 centre((screen.min.x + screen.max.x) / 2, (screen.min.y + screen.max.y) / 2);
    if (f.begin_area(ui::area("adoption_dialog", ui::Layer::Foreground).at(centre, ImVec2(0.5f, 0.5f)))) {
        // Modal: a dialog that opens by itself takes the keys from the
        // prompt below, which would otherwise run what the user types.
        if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
        card_behind(width, ImVec2(kMarginX, kMarginY), kRadius, kFill(), kOutline(),
                    [&] { adoption_dialog_body(f, body, width); });
    }
    // Stands outside the condition so that each begin_area is paired with an end_area, whatever it
    // returned.
    f.end_area();
}

} // namespace

// Runs the store call at once on the calling thread and turns its result into a status line. Only
// a move that shifted something keeps the dialog open; every other case asks to close.
AdoptionOutcome apply_adoption_button(AdoptionButton button, AdoptionOffer& offer, std::string_view account_label) {
    switch (button) {
    case AdoptionButton::MoveIn: {
        const Result<std::size_t, std::string> moved = convo::adopt_signed_out_conversations();
        if (!moved) return {"Couldn't move them: " + moved.error(), true};
        // Zero is a success for the store but leaves nothing to undo, so the dialog closes instead
        // of offering to move back 0.
        if (*moved == 0) return {"Nothing was moved — those files already belong to another account.", true};
        // With 5 offered and 3 moved, the offer becomes MoveBack with 3, and the open dialog then
        // shows the way back.
        offer = AdoptionOffer{AdoptionOffer::Kind::MoveBack, *moved};
        return {"Moved " + count_text(*moved) + " into " + std::string(account_label) + ".", false};
    }
    case AdoptionButton::KeepSeparate:
        // run_adoption_dialog looks at this refusal before it opens the dialog unasked.
        convo::decline_adoption();
        return {"Kept separate. Reopen this from the command palette if you change your mind.", true};
    case AdoptionButton::MoveBack: {
        const Result<std::size_t, std::string> moved = convo::move_back_adopted_conversations();
        if (!moved) return {moved.error(), true};
        return {"Moved " + count_text(*moved) + " back to the signed-out history.", true};
    }
    // No line is given, so the status keeps the text the move wrote.
    case AdoptionButton::Done: return {std::nullopt, true};
    }
    return {};
}

std::string adoption_account_label() { return agent::load_auth_email().value_or("this account"); }

std::optional<std::string> show_adoption_dialog(ui::Frame& f, std::optional<AdoptionOffer>& offer) {
    if (!offer) return std::nullopt;
    const bool backdrop_clicked = adoption_dialog_backdrop(f);
    // Kept in a local because Body stores only a view of it, which must stay valid while the
    // window is drawn.
    const std::string label = adoption_account_label();
    std::optional<std::string> result;
    bool close = false;
    Body body{*offer, label, result, close};
    adoption_dialog_window(f, body);
    // Clearing comes last, since body.offer refers to the value inside the optional. Escape is
    // consumed only if the backdrop was not clicked. The result is a separate local, so a line
    // from a closing button still reaches the caller.
    if (backdrop_clicked || f.consume_key(ui::kNoModifiers, ImGuiKey_Escape) || close) offer.reset();
    return result;
}

void open_adoption_dialog(App& app) {
    Result<AdoptionOffer, std::string> offer = convo::adoption_offer();
    // An offer replaces one already open and leaves the status text alone.
    if (offer) app.adoption = *offer;
    else app.status.status = offer.error();
}

void run_adoption_dialog(App& app, ui::Frame& f) {
    if (!app.adoption_auto_checked && !app.adoption && convo::current_account_id()) {
        if (const std::size_t signed_out = convo::latest_conversation_counts(request_repaint).signed_out; signed_out > 0) {
            // Set only once a count above zero is seen, so a count of zero is looked at again next
            // frame. It is set before the refusal is checked, so a user who declined is not
            // checked for again in this run.
            app.adoption_auto_checked = true;
            if (!convo::adoption_declined()) app.adoption = AdoptionOffer{AdoptionOffer::Kind::MoveIn, signed_out};
        }
    }
    // The prompt would take typed keys back; the frame returns them to it
    // once the dialog closes.
    if (app.adoption)
        if (Pane* pane = focused_pane(app)) pane->focus_prompt = false;
    if (std::optional<std::string> line = show_adoption_dialog(f, app.adoption)) app.status.status = std::move(*line);
}

} // namespace qov::app
