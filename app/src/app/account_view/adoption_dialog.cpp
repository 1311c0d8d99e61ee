// app/src/app/account_view/adoption_dialog.cpp
#include "app/src/app/account_view/adoption_dialog.hpp"

#include <algorithm>

#include "app/src/agent/relay/session.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::app {
namespace {

using agent::convo::AdoptionOffer;

// Draws the dialog that offers to move signed-out conversations into the account, or to move them
// back, and words the result of such a move. One frame's drawing puts up the backdrop and then the
// card, collects a pressed button in a shared body, and returns it for the caller to act on. When
// the move has ended, its result goes to the outcome function, which builds the message. After a
// successful move in, that function also rewrites the offer, so that the same dialog next shows
// the way back.
constexpr float kContentWidth = 460;
constexpr float kMarginX = 22, kMarginY = 18;
constexpr float kRadius = 10;
constexpr float kButtonGap = 10;
constexpr float kWindowMargin = 24;  // between the card and the window's edges

const widgets::Themed kFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kOutline = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kHeading = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kExplanation = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kFinePrint = widgets::theme_pair(widgets::Token::text_fine_print);

std::string plural(std::size_t n) { return n == 1 ? "" : "s"; }
std::string count_text(std::size_t n) { return std::to_string(n) + " conversation" + plural(n); }

// What one drawing of the dialog passes down to its buttons, with the press handed back in the
// last field. The offer is a reference into the caller's optional, so it must not be reset while
// the body is still being drawn.
struct Body {
    const agent::convo::AdoptionOffer& offer;
    std::string_view label;
    bool moving;
    std::optional<AdoptionButton> pressed;
};

constexpr const char* kMoving = "Moving…";

void paragraph(ui::Frame& f, const std::string& text, float size, ImU32 colour, float width) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The wrap position is measured from the window's edge, not from the cursor, so the cursor's
    // own offset is added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

void press(Body& body, AdoptionButton button) {
    // A second guard besides the greyed buttons: no press is reported while a move runs, so a
    // second one can't be started on top of it.
    if (!body.moving) body.pressed = button;
}

// A move that runs keeps its buttons, greyed, until it ends.
void adoption_buttons(ui::Frame& f, Body& body, const std::string& primary, AdoptionButton primary_button_does,
                      const char* secondary, AdoptionButton secondary_does, bool primary_first) {
    // Begin and end must pair up. Both test the same flag, which the buttons between them don't
    // change.
    if (body.moving) ImGui::BeginDisabled();
    // The busy label replaces the text of the button drawn first, which is the one that starts a
    // move: the primary when moving in, the secondary when moving back.
    const char* first = body.moving && primary_first ? kMoving : primary.c_str();
    if (primary_first) {
        if (widgets::primary_button(f, first)) press(body, primary_button_does);
        ImGui::SameLine(0, kButtonGap);
        if (widgets::secondary_button(f, secondary)) press(body, secondary_does);
    } else {
        if (widgets::secondary_button(f, body.moving ? kMoving : secondary)) press(body, secondary_does);
        ImGui::SameLine(0, kButtonGap);
        if (widgets::primary_button(f, primary.c_str())) press(body, primary_button_does);
    }
    if (body.moving) ImGui::EndDisabled();
}

void adoption_move_buttons(ui::Frame& f, Body& body) {
    const std::string move = "Move " + std::to_string(body.offer.count) + " into this account";
    adoption_buttons(f, body, move, AdoptionButton::MoveIn, "Keep them separate", AdoptionButton::KeepSeparate, true);
}

void adoption_move_back_button(ui::Frame& f, Body& body) {
    // Moving back is the secondary action and is drawn first, so the last argument is false and
    // Done stands on the right.
    adoption_buttons(f, body, "Done", AdoptionButton::Done, "Move them back", AdoptionButton::MoveBack, false);
}

void adoption_dialog_body(ui::Frame& f, Body& body, float width) {
    const std::size_t n = body.offer.count;
    // The offer's kind picks the form: the question before a move, or the report with a way back
    // after it.
    if (body.offer.kind == agent::convo::AdoptionOffer::Kind::MoveIn) {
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

bool adoption_dialog_backdrop(ui::Frame& f) { return widgets::show_backdrop(f, "adoption_backdrop", ui::Layer::Middle, 150); }

void adoption_dialog_window(ui::Frame& f, Body& body) {
    const ui::Rect screen = f.screen_rect();
    // Both margins on both sides take 2 × (22 + 24) = 92. A window 500 wide leaves 408 for the
    // content, one 552 or wider gives the full 460, and below 212 the width stays at 120.
    const float width = std::max(120.0f, std::min(kContentWidth, screen.width() - 2 * (kMarginX + kWindowMargin)));
    const ImVec2 centre((screen.min.x + screen.max.x) / 2, (screen.min.y + screen.max.y) / 2);
    if (f.begin_area(ui::area("adoption_dialog", ui::Layer::Foreground).at(centre, ImVec2(0.5f, 0.5f)))) {
        // Modal: a dialog that opens by itself takes the keys from the
        // prompt below, which would otherwise run what the user types.
        if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
        widgets::card_behind(width, ImVec2(kMarginX, kMarginY), kRadius, kFill(), kOutline(),
                    [&] { adoption_dialog_body(f, body, width); });
    }
    f.end_area();
}

std::string failed_text(std::size_t failed, std::string_view stays) {
    // Empty when nothing failed, so callers can append the result without a test. Otherwise it
    // starts with a space to follow a finished sentence, as in " 1 conversation couldn't be moved
    // and stays signed out."
    if (failed == 0) return {};
    return " " + count_text(failed) + (failed == 1 ? " couldn't be moved and stays " : " couldn't be moved and stay ") +
           std::string(stays) + ".";
}

} // namespace

AdoptionOutcome adoption_move_outcome(AdoptionButton button, const Result<agent::convo::MovedFiles, std::string>& moved,
                                      agent::convo::AdoptionOffer& offer, std::string_view account_label) {
    // Every path in this branch returns, and none touches the offer. What follows treats any other
    // button as a move in.
    if (button == AdoptionButton::MoveBack) {
        if (!moved) return {moved.error(), true};
        if (moved->moved == 0 && moved->failed > 0) return {"Nothing was moved back." + failed_text(moved->failed, "in this account"), true};
        return {"Moved " + count_text(moved->moved) + " back to the signed-out history." +
                    failed_text(moved->failed, "in this account"),
                true};
    }
    if (!moved) return {"Couldn't move them: " + moved.error(), true};
    const std::string failed = failed_text(moved->failed, "signed out");
    // Zero moved has two causes with different messages: files that failed, or no failures at all,
    // which is reported as belonging to another account.
    if (moved->moved == 0) {
        if (moved->failed > 0) return {"Nothing was moved." + failed, true};
        return {"Nothing was moved — those files already belong to another account.", true};
    }
    // Counts just the files that moved. With 5 moved and 1 failed, the dialog then offers to move
    // 5 back, and the message mentions the one left behind. This is the one path that returns
    // false.
    offer = agent::convo::AdoptionOffer{agent::convo::AdoptionOffer::Kind::MoveBack, moved->moved};
    return {"Moved " + count_text(moved->moved) + " into " + std::string(account_label) + "." + failed, false};
}

std::string adoption_account_label() { return agent::relay::load_auth_email().value_or("this account"); }

std::optional<AdoptionButton> show_adoption_dialog(ui::Frame& f, std::optional<agent::convo::AdoptionOffer>& offer,
                                                   std::string_view account_label, bool moving) {
    if (!offer) return std::nullopt;
    // Drawn before the card, on a lower layer, so that the card lies above it.
    const bool backdrop_clicked = adoption_dialog_backdrop(f);
    Body body{*offer, account_label, moving, std::nullopt};
    adoption_dialog_window(f, body);
    // Taken while moving too, so that it reaches nothing behind the card.
    const bool escape = f.consume_key(ui::kNoModifiers, ImGuiKey_Escape);
    // Comes after the drawing because the body refers to the offer's value. While a move runs,
    // Escape and outside clicks leave the dialog up; otherwise they drop the offer, and with it
    // the dialog.
    if (!moving && (backdrop_clicked || escape)) offer.reset();
    return body.pressed;
}

} // namespace qov::app
