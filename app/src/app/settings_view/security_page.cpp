// app/src/app/settings_view/security_page.cpp
#include "app/src/app/settings_view/security_page.hpp"

#include <algorithm>
#include <chrono>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/settings_view/settings_rows.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {

using namespace widgets::settings_ink;

namespace {

// Draws the password form, the list of active sessions and the login history, or a prompt to sign
// in when no account email is stored. draw_security_page first collects a finished password change
// and steps the loading of both lists, then draws the three cards from what the settings window
// holds. A receiver present in the window (pw_rx, revoke_rx, history_rx) marks work in progress
// and changes the matching button. The Retry and Refresh buttons fetch nothing themselves: they
// reset the loaded flag and the error, and leave the rest to the stepping in a later frame.
constexpr std::chrono::milliseconds kPollEvery{150};
constexpr float kLabel = 13, kNote = 11.5f, kSmall = 10.5f, kCardWidth = 560;

const widgets::Themed kFailedFill = widgets::theme_pair(widgets::Token::failed_fill);
const widgets::Themed kFailedBorder = widgets::theme_pair(widgets::Token::failed_border);

// Replaces the alpha bits and keeps the colour bits. The alpha has to lie in 0 to 255; the badge's
// 56 is about 22 percent.
ImU32 with_alpha(ImU32 colour, int alpha) { return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT); }

// Takes the text by its two ends, so a view without a closing null character works and percent
// signs are plain text.
void bold_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    ImGui::PushFont(f.font(ui::FontFamily::Bold, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The text wrapped at the region's edge and slanted: each glyph's top leans
// right, as an italic face would.
void slanted_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    constexpr float kSlant = 0.2f;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // Marks where the new vertices begin, so text drawn earlier into the same list is not slanted.
    // Draw channels split commands and indices but share this vertex buffer, so the count also
    // holds inside a card.
    const int first = d.VtxBuffer.Size;
    settings_wrapped_text(f, text, size, colour);
    // The toolkit draws each glyph as four corners: top-left, top-right,
    // bottom-right, bottom-left.
    for (int quad = first; quad + 3 < d.VtxBuffer.Size; quad += 4) {
        // The bottom-right corner gives the glyph's lower edge. Only x changes in the loop below,
        // so the heights it reads stay as they were drawn.
        const float bottom = d.VtxBuffer[quad + 2].pos.y;
        // A corner 10 points above the glyph's lower edge moves 10 × 0.2 = 2 to the right, and the
        // lower corners stay where they are.
        for (int corner = quad; corner < quad + 4; ++corner) d.VtxBuffer[corner].pos.x += (bottom - d.VtxBuffer[corner].pos.y) * kSlant;
    }
}

// A rounded box behind what `body` draws, with its own draw channels so
// that it can sit inside a card that uses the list's.
template <class Body> void boxed(float width, ImVec2 pad, ImU32 fill, ImU32 border, Body&& body) {
    // The box's height is known only once the body has been laid out, yet the box has to lie under
    // it. The body therefore goes to channel 1 and the box afterwards to channel 0, and merging
    // puts channel 0 first.
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    layers.Split(&d, 2);
    layers.SetCurrentChannel(&d, 1);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + pad.x, at.y + pad.y));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(-1);  // a row's lines are cut to fit, never wrapped
    // The body is told its width without the margins: a row 528 wide with 12 on both sides gets
    // 504.
    body(width - 2 * pad.x);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 max(at.x + width, ImGui::GetItemRectMax().y + pad.y);
    // Going back to the corner and placing a Dummy over the whole box makes the layout count the
    // margins too; the group alone would leave out the lower one.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, max.y - at.y));
    layers.SetCurrentChannel(&d, 0);
    d.AddRectFilled(at, max, fill, 10);
    d.AddRect(at, max, border, 10, 0, 1);
    // Nothing reaches the list in its final order until this merge, so it has to follow the last
    // drawing to either channel.
    layers.Merge(&d);
}

// A card of the page: `width` wide, its content `width` − 32, then 12 of space.
template <class Body> void security_card(float width, Body&& body) {
    widgets::card_behind(width - 32, ImVec2(16, 16), 10, kField(), kFieldBorder(), [&] {
        // Text in the card wraps at the content's right edge. The position is an x within the
        // window, so the cursor's x is added to the width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 32);
        body();
        ImGui::PopTextWrapPos();
    });
    ImGui::Dummy(ImVec2(0, 12));
}

// A small framed button; false while disabled.
bool card_button(ui::Frame& f, std::string_view label, const char* id, bool enabled) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleColor(ImGuiCol_Button, kField());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kHover());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::BeginDisabled(!enabled);
    // The id is expected to begin with "##", which keeps ImGui from displaying it as part of the
    // label.
    const bool clicked = ImGui::Button((std::string(label) + id).c_str());
    if (enabled && ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    return clicked && enabled;
}

// Predicts the width card_button will give this label, so a header can place the button before
// drawing it. It holds because card_button uses the same font and leaves the frame padding alone;
// changing either there calls for the same change here.
float button_width(ui::Frame& f, std::string_view label) {
    return f.text_extent(ui::FontFamily::Proportional, kNote, label).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// A card's header: the title, and a button at the right end of its row.
bool card_header(ui::Frame& f, std::string_view title, float content, std::string_view button, const char* id,
                 bool enabled) {
    const float left = ImGui::GetCursorPosX();
    bold_text(f, title, 15, kPrimary());
    const float width = button_width(f, button);
    // On a narrow card the button goes below the title rather than over it.
    if (f.text_extent(ui::FontFamily::Bold, 15, title).x + 8 + width <= content) ImGui::SameLine();
    // Sets the button's right edge on the content's: with 528 of content and a button 180 wide it
    // starts 348 from the left. A button wider than the content starts at the left edge instead of
    // outside the card.
    ImGui::SetCursorPosX(left + std::max(0.0f, content - width));
    return card_button(f, button, id, enabled);
}

// One line of `size` text cut to `width`.
void fitted_text(ui::Frame& f, std::string_view text, float size, ImU32 colour, float width) {
    // The font is pushed only for the measuring, because fit_to_width is given no size.
    // settings_text gets the size on its own.
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    const std::string shown = widgets::fit_to_width(text, std::max(0.0f, width));
    ImGui::PopFont();
    settings_text(f, shown, size, colour);
}

// The age at the right end of the row that starts at `left`.
void age_at_right(ui::Frame& f, std::string_view age, float left, float top, float content, float size, ImU32 colour) {
    // Places the age by absolute position and then restores the cursor, so what follows is laid
    // out as if it had not been drawn.
    const float width = f.text_extent(ui::FontFamily::Proportional, size, age).x;
    const ImVec2 back = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(left + content - width, top));
    settings_text(f, age, size, colour);
    ImGui::SetCursorScreenPos(back);
}

constexpr std::string_view kThisDevice = "This device";

// The 12 is the badge's margin of 6 on both sides, and has to stay equal to the one in
// this_device_badge: session_row shortens the title by this width before the badge is drawn.
float this_device_badge_width(ui::Frame& f) {
    return f.text_extent(ui::FontFamily::Proportional, kSmall, kThisDevice).x + 12;
}

void this_device_badge(ui::Frame& f, float line_height) {
    constexpr std::string_view kText = kThisDevice;
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kSmall, kText);
    const ImVec2 size(ext.x + 12, ext.y + 4);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the badge in the title's line. If the badge is the taller of the two, it starts at
    // the line's top and reaches below it.
    const ImVec2 top(at.x, at.y + std::max(0.0f, (line_height - size.y) / 2));
    // Reserves the line's height rather than the badge's, so a row with a badge is no higher than
    // one without.
    ImGui::Dummy(ImVec2(size.x, line_height));
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(top, ImVec2(top.x + size.x, top.y + size.y), with_alpha(kAccent(), 56), 4);
    d.AddText(f.font(ui::FontFamily::Proportional, kSmall), kSmall, ImVec2(top.x + 6, top.y + 2), kAccent(), kText.data(),
              kText.data() + kText.size());
}

// One device: a dot, the title with its details below, and the age at the right end. The widths of
// the age and the badge are measured first, because the title is cut to what they leave.
void session_row(ui::Frame& f, const settings::SessionRow& session, float width, std::uint64_t now) {
    ImGui::PushID(session.id.c_str());
    boxed(width, ImVec2(12, 10), kWindow(), kFieldBorder(), [&](float content) {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const std::string age = settings::age_label(now, session.last_active);
        const float age_width = f.text_extent(ui::FontFamily::Proportional, kNote, age).x;
        const float title_height = f.text_extent(ui::FontFamily::Bold, kLabel, "Ag").y;
        // The 9 points hold a dot of radius 4 centred at 4.5, halfway down the title's line.
        ImGui::Dummy(ImVec2(9, title_height));
        ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(start.x + 4.5f, start.y + title_height / 2), 4,
                                                    session.current ? kAccent() : kWeak());
        ImGui::SameLine(0, 8);
        // The 17 is the dot's 9 and the gap of 8, and the last 8 separates the text from the age.
        // With 504 of content and an age 40 wide, 439 remain.
        const float text_width = content - 17 - age_width - 8;
        ImGui::BeginGroup();
        ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
        // Only the current session gives up title width for the badge and the gap of 6 before it.
        const float badge = session.current ? this_device_badge_width(f) + 6 : 0;
        const std::string title = widgets::fit_to_width(agent::relay::device_label(session.browser, session.os), text_width - badge);
        ImGui::PopFont();
        bold_text(f, title, kLabel, kPrimary());
        if (session.current) {
            ImGui::SameLine(0, 6);
            this_device_badge(f, title_height);
        }
        ImGui::Dummy(ImVec2(0, 2));
        fitted_text(f, settings::session_details(session), kSmall, kWeak(), text_width);
        ImGui::EndGroup();
        // Drawn last and from the saved start of the row, so its place does not depend on how far
        // the title and details moved the cursor.
        age_at_right(f, age, start.x, start.y, content, kNote, session.current ? kAccent() : kWeak());
    });
    ImGui::PopID();
}

// Shows one of four states in a fixed order: an error, loading, an empty list, the rows. An error
// therefore hides rows that are already in the window.
void draw_sessions_card(ui::Frame& f, settings::SettingsWindow& window, float content, std::uint64_t now) {
    const bool revoking = window.revoke_rx.has_value();
    if (card_header(f, "Active Sessions", content, revoking ? "Signing out…" : "Sign out of all other devices",
                    "##revoke_others", settings::can_revoke_others(window)))
        settings::start_revoke_others(window);
    ImGui::Dummy(ImVec2(0, 2));
    settings_wrapped_text(f, "Devices signed in to your account. Sign out any you don't recognise.", kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    if (window.sessions_error) {
        settings_wrapped_text(f, "Couldn't load sessions: " + *window.sessions_error, kNote, kError());
        ImGui::Dummy(ImVec2(0, 6));
        if (card_button(f, "Retry", "##sessions_retry", true)) {
            // Both have to be reset: with the error left in place this branch would go on being
            // drawn, and without clearing the flag the list would still count as loaded.
            window.sessions_loaded = false;
            window.sessions_error.reset();
        }
    } else if (!window.sessions_loaded) {
        settings_text(f, "Loading…", kLabel, kWeak());
    } else if (window.sessions.empty()) {
        settings_text(f, "No active sessions.", kLabel, kWeak());
    } else {
        for (std::size_t i = 0; i < window.sessions.size(); ++i) {
            // The gap goes before every row but the first, so none is added at the card's foot.
            if (i > 0) ImGui::Dummy(ImVec2(0, 8));
            session_row(f, window.sessions[i], content, now);
        }
    }
}

void login_event_row(ui::Frame& f, const settings::LoginEvent& event, float width, std::uint64_t now) {
    // Only the exact outcome "failed" gets the cross and the failure colours; any other value is
    // drawn with the tick.
    const bool failed = event.outcome == "failed";
    boxed(width, ImVec2(12, 8), failed ? kFailedFill() : kWindow(), failed ? kFailedBorder() : kFieldBorder(),
          [&](float content) {
              const ImVec2 start = ImGui::GetCursorScreenPos();
              const std::string age = settings::age_label(now, event.ts);
              const float age_width = f.text_extent(ui::FontFamily::Proportional, kSmall, age).x;
              const ImU32 mark_ink = failed ? kError() : kAccent();
              bold_text(f, failed ? "✗" : "✓", kLabel, mark_ink);
              ImGui::SameLine(0, 6);
              // The mark's width is taken from how far the cursor has moved, since the two signs
              // may differ in width. If mark and gap take 16 and the age 30, 504 − 16 − 30 − 8 =
              // 450 remain.
              const float text_width = content - (ImGui::GetCursorScreenPos().x - start.x) - age_width - 8;
              ImGui::BeginGroup();
              const settings::LoginEventTitle title = login_event_title(event);
              // The bold font pushed next serves the measuring in fit_to_width; bold_text pushes
              // its own.
              ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
              bold_text(f, widgets::fit_to_width(title.title, text_width), kLabel, failed ? kError() : kPrimary());
              ImGui::PopFont();
              // Reads the size of the last item, which is the title just drawn, so no other item
              // may come between the two lines.
              const float room = text_width - ImGui::GetItemRectSize().x - 4;
              // The suffix is shown whole or left out; unlike the title and the details it is
              // never shortened.
              if (title.suffix && f.text_extent(ui::FontFamily::Proportional, kSmall, *title.suffix).x <= room) {
                  ImGui::SameLine(0, 4);
                  // Lowers the smaller text by (13 − 10.5) / 2 = 1.25 so that it sits level with
                  // the middle of the title.
                  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kLabel - kSmall) / 2);
                  settings_text(f, *title.suffix, kSmall, kWeak());
              }
              ImGui::Dummy(ImVec2(0, 1));
              fitted_text(f, settings::login_event_details(event), kSmall, kWeak(), text_width);
              ImGui::EndGroup();
              age_at_right(f, age, start.x, start.y, content, kSmall, kWeak());
          });
}

// Uses the same order of states as the sessions card, but needs no Retry button because Refresh in
// the header also clears an error. The header stays usable in every state except while a fetch is
// running.
void draw_login_history_card(ui::Frame& f, settings::SettingsWindow& window, float content, std::uint64_t now) {
    const bool refreshing = window.history_rx.has_value();
    if (card_header(f, "Login History", content, refreshing ? "Refreshing…" : "⟳ Refresh", "##history_refresh",
                    !refreshing)) {
        // Clearing the flag makes the card show "Loading…" in this same frame in place of the old
        // rows.
        window.history_loaded = false;
        window.history_error.reset();
    }
    ImGui::Dummy(ImVec2(0, 2));
    settings_wrapped_text(f, "Recent sign-ins to your account, including failed attempts. Check anything you don't recognise.",
                          kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    if (window.history_error) {
        settings_wrapped_text(f, "Couldn't load login history: " + *window.history_error, kNote, kError());
    } else if (!window.history_loaded) {
        settings_text(f, "Loading…", kLabel, kWeak());
    } else if (window.login_events.empty()) {
        settings_text(f, "No sign-in activity yet.", kLabel, kWeak());
    } else {
        for (std::size_t i = 0; i < window.login_events.size(); ++i) {
            if (i > 0) ImGui::Dummy(ImVec2(0, 6));
            // The index serves as the row's id, under a prefix of its own so that it cannot meet
            // another bare number used in this window.
            ImGui::PushID("lh");
            ImGui::PushID(static_cast<int>(i));
            login_event_row(f, window.login_events[i], content, now);
            ImGui::PopID();
            ImGui::PopID();
        }
    }
    ImGui::Dummy(ImVec2(0, 10));
    slanted_text(f,
                 "Qov doesn't show a location. Working one out means sending your address to a geolocation service on "
                 "every sign-in, so we don't — the coarse IP on each row is the nearest origin we keep. Addresses are "
                 "stored with the last part removed, and sign-in records are deleted after 90 days.",
                 kSmall, kWeak());
}

void password_field(ui::Frame& f, const char* id, settings::SecretText& secret, float width, const char* hint, bool shown) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabel));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    // Keeps the field 32 high whatever the font's size; this relies on the font having been pushed
    // above.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (32 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(width);
    // The password flag masks the characters on screen only; the text in secret is the same either
    // way. An empty hint is passed as null.
    secret_field(id, secret, shown ? 0 : ImGuiInputTextFlags_Password, *hint ? hint : nullptr);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
}

void change_password_button(ui::Frame& f, settings::SettingsWindow& window) {
    const bool busy = window.pw_rx.has_value();
    // Decides both whether the button can be pressed and the ink of its label, so the two cannot
    // disagree within a frame.
    const bool can_submit = settings::password_can_submit(window);
    ImGui::PushFont(f.font(ui::FontFamily::Bold, kLabel));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleColor(ImGuiCol_Button, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccent());
    ImGui::PushStyleColor(ImGuiCol_Text, can_submit ? kWindow() : kPrimary());
    ImGui::BeginDisabled(!can_submit);
    const std::string label = busy ? "Changing…" : "Change Password";
    // The visible label alone is measured, in the bold font pushed above. Adding the id first
    // would make the button too wide.
    const ImVec2 ext = ImGui::CalcTextSize(label.c_str());
    const bool clicked = ImGui::Button((label + "##change_password").c_str(), ImVec2(std::max(150.0f, ext.x + 24), 32));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (clicked && can_submit) settings::start_password_change(window);
    if (window.pw_status) {
        ImGui::SameLine(0, 10);
        // Tests whether the status begins with these words, so a longer message still counts as
        // success. Any other status is shown as an error, which ties this line to the wording used
        // where the status is set.
        const bool changed = window.pw_status->rfind("Password changed", 0) == 0;
        settings_text(f, std::string(changed ? "✓ " : "✗ ") + *window.pw_status, kNote, changed ? kAccent() : kError());
    }
}

void draw_password_card(ui::Frame& f, settings::SettingsWindow& window, float content) {
    bold_text(f, "Password", 15, kPrimary());
    ImGui::Dummy(ImVec2(0, 2));
    settings_text(f, "Choose a strong password you don't use anywhere else.", kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Current Password");
    // One pw_show flag serves the three fields, so the checkbox below reveals or masks them
    // together. A change of it reaches them in the next frame, since they are drawn before it.
    password_field(f, "##pw_current", window.pw_current, content, "", window.pw_show);
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "New Password");
    password_field(f, "##pw_new", window.pw_new, content, "At least 8 characters", window.pw_show);
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Confirm New Password");
    password_field(f, "##pw_confirm", window.pw_confirm, content, "", window.pw_show);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleColor(ImGuiCol_Text, kWeak());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_CheckMark, kAccent());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::Checkbox("Show passwords", &window.pw_show);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    // Worked out afresh in each frame from the two new-password fields, so the warning follows the
    // typing. It is only a message: what the button allows is decided by password_can_submit.
    if (std::optional<std::string> check = settings::password_check_message(window.pw_new.text, window.pw_confirm.text)) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_text(f, *check, kSmall, kWarning());
    }
    ImGui::Dummy(ImVec2(0, 12));
    change_password_button(f, window);
}

// Whole seconds since 1970. A clock set before then gives 0, where a plain cast of the negative
// count would wrap to a huge number.
std::uint64_t unix_now() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return seconds.count() > 0 ? static_cast<std::uint64_t>(seconds.count()) : 0;
}

} // namespace

void draw_security_page(ui::Frame& f, settings::SettingsWindow& window) {
    // Returning here also skips the polls below, so a running password change is not collected by
    // this page while there is no email.
    if (!agent::relay::load_auth_email()) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_text(f, "Sign in (Settings → Account) to manage your password and sessions.", kLabel, kWeak());
        return;
    }
    // Read before the result is taken, so that the end of a change can be noticed in the one frame
    // in which pw_rx goes away. The toolkit's buffers are then wiped only if pw_new is empty; when
    // the typed password is still there, the field being edited is left alone.
    const bool was_changing = window.pw_rx.has_value();
    (void)settings::take_password_change(window);
    // The toolkit keeps its own copy of the last field typed in.
    if (was_changing && !window.pw_rx && window.pw_new.text.empty()) ui::wipe_text_field_state();
    // A true answer brings another frame after 150 ms, so a result is picked up without the user
    // moving the mouse.
    if (settings::step_security_lists(window)) f.request_repaint_after(kPollEvery);
    const float width = std::min(ImGui::GetContentRegionAvail().x, kCardWidth);
    // The cards' margins of 16 on both sides: a full-width card of 560 has 528 of content.
    const float content = width - 32;
    // Taken once per frame, so the ages in both lists are counted from the same moment.
    const std::uint64_t now = unix_now();
    security_card(width, [&] { draw_password_card(f, window, content); });
    security_card(width, [&] { draw_sessions_card(f, window, content, now); });
    security_card(width, [&] { draw_login_history_card(f, window, content, now); });
}

} // namespace qov::app
