// app/src/app/settings_view/profile_page.cpp
#include "app/src/app/settings_view/profile_page.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/app/account_view/avatar_view.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/avatar/avatar.hpp"

namespace qov::app {

using namespace widgets::settings_ink;

namespace {

// Draws the signed-in user's profile as three cards and a save row, or a one-line prompt when no
// account email is stored. draw_profile_page fills the form and collects finished save and photo
// operations before it draws, so the cards show a result in the same frame. The text fields edit
// strings held in the settings window directly, and the buttons start background work whose
// receiver is stored there too. While such a receiver is present the matching buttons are
// disabled, which keeps a second operation from replacing the first.
constexpr float kLabel = 13, kNote = 11.5f;

void profile_text_field(ui::Frame& f, const char* id, std::string& text, float width, const char* hint) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabel));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    // Pads the field to a height of 32: with the 13-point font the padding is (32 − 13) / 2 = 9.5
    // above and below. The font has to be pushed before this line, because GetFontSize reads the
    // current one.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (32 - ImGui::GetFontSize()) / 2));
    ImGui::SetNextItemWidth(width);
    // An empty hint becomes a null pointer, meaning no hint. The hint itself is dereferenced, so
    // callers pass "" and not null.
    widgets::input_text(id, text, 0, *hint ? hint : nullptr);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
}

// Paints a dashed box with a label that looks like a control but takes no input: a Dummy reserves
// the space and the rest goes straight to the draw list.
void coming_soon_placeholder(ui::Frame& f, std::string_view label) {
    const std::string text = std::string(label) + " · coming soon";
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kNote, text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The 20 is the 10 points of margin on both sides of the text, which is drawn at x + 10 below.
    const ImVec2 size(ext.x + 20, 28);
    ImGui::Dummy(size);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImU32 line = kFieldBorder();
    // Draws 4 points of line and 4 of gap along a unit vector, cutting the last dash at the edge.
    // For a length of 50 the dashes start at 0, 8, 16 and so on to 48, and the last runs from 48
    // to 50 instead of 52.
    const auto dashes = [&](ImVec2 from, ImVec2 step, float length) {
        for (float s = 0; s < length; s += 8) {
            const float end = std::min(s + 4, length);
            d.AddLine(ImVec2(from.x + step.x * s, from.y + step.y * s), ImVec2(from.x + step.x * end, from.y + step.y * end),
                      line);
        }
    };
    dashes(at, ImVec2(1, 0), size.x);
    dashes(ImVec2(at.x, at.y + size.y), ImVec2(1, 0), size.x);
    dashes(at, ImVec2(0, 1), size.y);
    dashes(ImVec2(at.x + size.x, at.y), ImVec2(0, 1), size.y);
    ImVec4 weak = ImGui::ColorConvertU32ToFloat4(kWeak());
    // Replaces the colour's alpha rather than scaling it; 217 of 255 is about 85 percent.
    weak.w = 217.0f / 255;
    d.AddText(f.font(ui::FontFamily::Proportional, kNote), kNote, ImVec2(at.x + 10, at.y + (size.y - ext.y) / 2),
              ImGui::ColorConvertFloat4ToU32(weak), text.c_str());
}

void read_only_box(ui::Frame& f, std::string_view text, float inner_width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, kLabel, text);
    // The inner width is a minimum: longer text widens the box instead of being cut, and 0 gives a
    // box that just fits its text. The 16 and 14 are twice the margins of 8 and 7 used for the
    // text below.
    const ImVec2 size(std::max(inner_width, ext.x) + 16, ext.y + 14);
    ImGui::Dummy(size);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), kWindow(), 4);
    d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), kFieldBorder(), 4);
    // The end pointer is passed because a string_view need not end in a null character.
    d.AddText(f.font(ui::FontFamily::Proportional, kLabel), kLabel, ImVec2(at.x + 8, at.y + 7), kPrimary(), text.data(),
              text.data() + text.size());
}

// The accent at alpha 235, premultiplied.
const widgets::Themed kProfileAvatarFill = widgets::theme_pair(widgets::Token::avatar_profile);

void draw_profile_avatar(ui::Frame& f, std::string_view initials, float size) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    // One letter gets a larger share of the square than several: at size 38 that is 17.48 against
    // 15.2 points.
    const float font_size = is_single_initial(initials) ? 0.46f * size : 0.40f * size;
    draw_avatar(f, *ImGui::GetWindowDrawList(), ui::Rect{at, ImVec2(at.x + size, at.y + size)}, initials, font_size,
                kProfileAvatarFill());
}

// A photo-row button: the box fill, a hairline border, at least 28 high.
bool photo_button(ui::Frame& f, const char* label, bool enabled) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // Brings the button to 28 high: (28 − 11.5) / 2 = 8.25 with this font. The floor of 3 would
    // take over only for a font above 22 points.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10, std::max(3.0f, (28 - ImGui::GetFontSize()) / 2)));
    ImGui::PushStyleColor(ImGuiCol_Button, kWindow());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kHover());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kHover());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(3);
    ImGui::PopFont();
    return clicked && enabled;
}

void draw_photo_controls(ui::Frame& f, settings::SettingsWindow& window, float width) {
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 2));
    // A stored receiver means a choose or remove operation is still running; it disables both
    // buttons and changes the first one's label.
    const bool busy = window.avatar_rx.has_value();
    const bool has_photo = avatar_texture(f).has_value();
    const char* first = busy        ? "Working…##avatar_choose"
                        : has_photo ? "Change Photo…##avatar_choose"
                                    : "Choose Photo…##avatar_choose";
    if (photo_button(f, first, !busy)) {
        // The old outcome is dropped before the new operation starts, so the line under the
        // buttons never describes an earlier one while this one runs.
        window.avatar_status.reset();
        window.avatar_rx = avatar::start_choose_avatar();
    }
    if (has_photo) {
        ImGui::SameLine(0, 6);
        if (photo_button(f, "Remove##avatar_remove", !busy)) {
            window.avatar_status.reset();
            window.avatar_rx = avatar::start_remove_avatar();
        }
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    settings_wrapped_text(f,
                          "Saved on this device only. Qov never uploads it, so it won't appear on your other computers or on "
                          "the web dashboard.",
                          10.5f, kWeak());
    if (window.avatar_status) {
        ImGui::Dummy(ImVec2(0, 3));
        const bool ok = window.avatar_status->ok;
        settings_wrapped_text(f, std::string(ok ? "✓ " : "✗ ") + window.avatar_status->text, 10.5f, ok ? kAccent() : kError());
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

void draw_profile_picture_row(ui::Frame& f, settings::SettingsWindow& window, float content) {
    constexpr float kSide = 38, kGap = 10;
    draw_profile_avatar(f, agent::relay::account_initials(), kSide);
    ImGui::SameLine(0, kGap);
    // The controls get what the avatar and the gap leave: 528 − 38 − 10 = 480 in a full-width
    // card. On a narrow page they keep at least 120 and may run past the card's edge.
    draw_photo_controls(f, window, std::max(120.0f, content - kSide - kGap));
}

void draw_profile_header(ui::Frame& f, const settings::SettingsWindow& window, const std::string& email) {
    draw_profile_avatar(f, agent::relay::account_initials(), 52);
    ImGui::SameLine(0, 14);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(0, 2));
    const std::string name = settings::profile_header_name(settings::profile_form(window));
    // The placeholder is recognised by its exact wording, so this literal has to match what
    // profile_header_name returns when there is no name; otherwise the placeholder would be drawn
    // in the ink of a real name.
    const bool named = name != "Add your name below";
    settings_text(f, name, 15, named ? kPrimary() : kWeak());
    ImGui::Dummy(ImVec2(0, 2));
    settings_text(f, email, kLabel, kWeak());
    ImGui::EndGroup();
}

void draw_personal_card(ui::Frame& f, settings::SettingsWindow& window, float content) {
    settings_text(f, "Personal Information", 15, kPrimary());
    ImGui::Dummy(ImVec2(0, 12));
    // Two equal columns with 14 between them: a content width of 528 gives 257 + 14 + 257.
    const float column = (content - 14) / 2;
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    field_caption(f, "First Name");
    profile_text_field(f, "##first_name", window.profile_first_name, column, "");
    ImGui::EndGroup();
    // Placed, not laid beside: a line after a field would sink the caption.
    ImGui::SetCursorScreenPos(ImVec2(row.x + column + 14, row.y));
    // Both groups hold one caption and one field, so they are equally high and the cursor after
    // this one is clear of the first as well.
    ImGui::BeginGroup();
    field_caption(f, "Last Name");
    profile_text_field(f, "##last_name", window.profile_last_name, column, "");
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Display Name");
    profile_text_field(f, "##display_name", window.profile_display_name, content, "Shown in place of your name");
    ImGui::Dummy(ImVec2(0, 3));
    settings_text(f, "Optional — how you'll appear across Qov.", 10.5f, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Time Zone");
    profile_text_field(f, "##timezone", window.profile_timezone, content, "e.g. America/Toronto");
    ImGui::Dummy(ImVec2(0, 3));
    // The check only picks the line under the field; the typed text stays as it is either way.
    if (settings::timezone_accepted(window.profile_timezone))
        settings_text(f, "IANA name (Area/City). Leave blank to clear.", 10.5f, kWeak());
    else
        settings_text(f, "Use an IANA name like America/Toronto.", 10.5f, kWarning());
}

// Takes the card's outer width, unlike draw_personal_card, and subtracts the 32 points of margin
// itself where it needs the content width.
void draw_account_card(ui::Frame& f, settings::SettingsWindow& window, const std::string& email, float width) {
    settings_text(f, "Account", 15, kPrimary());
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Email Address");
    // Leaves room for the placeholder on the same row. At a width of 560 the box is 328 + 16 = 344
    // wide, which leaves 528 − 344 − 8 = 176 for "Change Email".
    read_only_box(f, email, std::max(0.0f, width - 232));
    ImGui::SameLine(0, 8);
    coming_soon_placeholder(f, "Change Email");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 32);
    settings_wrapped_text(f,
                          "Your email address identifies your account and its saved conversations. Changing it isn't "
                          "self-serve yet — contact support and we'll move it for you.",
                          10.5f, kWeak());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Language");
    read_only_box(f, "English", 0);
    ImGui::SameLine(0, 8);
    coming_soon_placeholder(f, "Other languages");
    ImGui::Dummy(ImVec2(0, 12));
    field_caption(f, "Profile Picture");
    draw_profile_picture_row(f, window, width - 32);
}

void draw_save_row(ui::Frame& f, settings::SettingsWindow& window) {
    const bool running = window.profile_save_rx.has_value();
    const bool dirty = settings::profile_dirty(window);
    // Saving needs an edited form and no save in progress. The state is read before the button is
    // drawn, so "Saving…" first appears in the frame after the click.
    const bool enabled = !running && dirty;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabel));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleColor(ImGuiCol_Button, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kAccent());
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kAccent());
    ImGui::PushStyleColor(ImGuiCol_Text, enabled ? kWindow() : kPrimary());
    ImGui::BeginDisabled(!enabled);
    const std::string label = running ? "Saving…" : "Save Changes";
    // Measured without the "##" suffix, which ImGui does not display. The minimum of 130 keeps the
    // button's width steady when the label changes, as long as both labels fit in it.
    const ImVec2 ext = ImGui::CalcTextSize(label.c_str());
    const bool clicked = ImGui::Button((label + "##profile_save").c_str(), ImVec2(std::max(130.0f, ext.x + 24), 32));
    ImGui::EndDisabled();
    ImGui::PopStyleColor(4);
    ImGui::PopStyleVar();
    ImGui::PopFont();
    if (clicked && enabled) settings::start_profile_save(window);
    ImGui::SameLine(0, 10);
    if (window.profile_status) {
        // Success is known only by the exact text "Saved"; any other status gets the cross and the
        // error colour.
        const bool saved = *window.profile_status == "Saved";
        settings_text(f, std::string(saved ? "✓ " : "✗ ") + *window.profile_status, kNote, saved ? kAccent() : kError());
    } else if (!dirty) {
        settings_text(f, "No unsaved changes", kNote, kWeak());
    }
}

} // namespace

void draw_profile_page(ui::Frame& f, settings::SettingsWindow& window) {
    // Without an email the page returns before the polls below, so it collects no finished save or
    // photo operation while signed out.
    const std::optional<std::string> email = agent::relay::load_auth_email();
    if (!email) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_text(f, "Sign in (Settings → Account) to view and edit your profile.", kLabel, kWeak());
        return;
    }
    settings::fill_profile_form(window);
    // A true answer asks for another frame in 150 ms, so the polling goes on even when the user
    // does nothing.
    if (settings::take_profile_save(window)) f.request_repaint_after(std::chrono::milliseconds(150));
    if (avatar::take_avatar_outcome(window.avatar_rx, window.avatar_status))
        f.request_repaint_after(std::chrono::milliseconds(200));
    // The page fills a narrow window but stops at 560, where the cards' content is 560 − 32 = 528
    // wide.
    const float width = std::min(ImGui::GetContentRegionAvail().x, 560.0f);
    profile_card(width, [&] { draw_profile_header(f, window, *email); });
    profile_card(width, [&] { draw_personal_card(f, window, width - 32); });
    profile_card(width, [&] { draw_account_card(f, window, *email, width); });
    draw_save_row(f, window);
}

} // namespace qov::app
