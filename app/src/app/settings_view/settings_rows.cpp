// app/src/app/settings_view/settings_rows.cpp
#include "app/src/app/settings_view/settings_rows.hpp"

#include <algorithm>

#include <openssl/crypto.h>

#include "app/src/widgets/theme.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {

using namespace widgets::settings_ink;

namespace {

// Draws the rows of a settings page with immediate-mode ImGui calls, so a call both paints a
// control and reports what the user did to it in that frame. Lasting state stays with the caller:
// a switch flips the bool it is given, and the text fields edit the caller's strings. The larger
// rows are built from the smaller ones, with switch_row using the text helpers and toggle_switch,
// and number_field wrapping boxed_text_field. Fonts, colours and style variables go on ImGui's
// stacks, so each function pops what it pushed before it returns.
constexpr float kLabelSize = 13, kNoteSize = 11.5f;
constexpr ImVec2 kSwitchSize(34, 18);

// Alpha is multiplied along with the colour channels: at 0.4, (200, 100, 50, 255) becomes (80, 40,
// 20, 102). The conversion back clamps to the 0 to 1 range, so a factor above 1 saturates instead
// of wrapping.
ImU32 scaled(ImU32 colour, float factor) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.x * factor, c.y * factor, c.z * factor, c.w * factor));
}

int grow_secret(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
    std::string& text = static_cast<settings::SecretText*>(data->UserData)->text;
    const auto wanted = static_cast<std::size_t>(data->BufTextLen);
    // The move to a larger buffer is done by hand because a plain resize would free the old
    // storage with the secret still in it. Doubling keeps such moves rare: with a capacity of 15
    // and 16 wanted, 30 is reserved.
    if (wanted > text.capacity()) {
        std::string grown;
        grown.reserve(std::max(wanted, 2 * text.capacity()));
        grown.assign(text);
        // Wipes the whole capacity, not just the current length, since characters of an earlier,
        // longer text can remain past the end. It must come after the copy into `grown` and before
        // the swap, which leaves `grown` to free the wiped storage.
        OPENSSL_cleanse(text.data(), text.capacity());
        text.swap(grown);
    }
    // The capacity already suffices here, so this resize cannot reallocate and leave an unwiped
    // copy behind.
    text.resize(wanted);
    // ImGui goes on writing through Buf, which has to follow the string if its storage has moved.
    data->Buf = text.data();
    return 0;
}

} // namespace

void field_caption(ui::Frame& f, std::string_view text) {
    settings_text(f, text, kNoteSize, kWeak());
    ImGui::Dummy(ImVec2(0, 3));
}

bool secret_field(const char* id, settings::SecretText& secret, ImGuiInputTextFlags flags, const char* hint) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    std::string& text = secret.text;
    // The size counts the terminating zero, hence capacity() + 1. The user data must be the
    // SecretText itself, because grow_secret casts it back to that type.
    if (hint) return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, flags, grow_secret, &secret);
    return ImGui::InputText(id, text.data(), text.capacity() + 1, flags, grow_secret, &secret);
}

void settings_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Passing an end pointer means the view needs no terminating zero, and a percent sign is shown
    // as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void settings_wrapped_text(ui::Frame& f, std::string_view text, float size, ImU32 colour) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, size));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // The text is an argument and not the format, so a percent sign in it is harmless, and the
    // precision stops the read at the end of the view.
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void draw_page_heading(ui::Frame& f, std::string_view title) {
    ImGui::Dummy(ImVec2(0, 6));
    settings_text(f, title, 21, kPrimary());
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_section_label(ui::Frame& f, std::string_view text) {
    ImGui::Dummy(ImVec2(0, 14));
    ImGui::PushFont(f.font(ui::FontFamily::Bold, 15));
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::Dummy(ImVec2(0, 2));
}

bool toggle_switch(ui::Frame& f, std::string_view id, bool& on, SwitchLook look) {
    // Read before the button is submitted, since that moves the cursor and the painting below
    // needs the old position.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(std::string(id).c_str(), kSwitchSize);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    // Flipping before the painting lets the switch show its new state in the same frame as the
    // click.
    if (clicked) on = !on;
    if (!ImGui::IsItemVisible()) return clicked;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    ImU32 track = on ? kAccent() : kSwitchOff();
    ImU32 knob = IM_COL32_WHITE;
    if (look == SwitchLook::Dimmed) track = scaled(track, 0.4f), knob = widgets::theme_colour(widgets::Token::knob_dimmed);
    d.AddRectFilled(at, ImVec2(at.x + kSwitchSize.x, at.y + kSwitchSize.y), track, 9);
    // The knob's centre sits 9 from one end: at 34 - 9 = 25 when on, at 9 when off. With a radius
    // of 7 that leaves a rim of 2.
    const float centre_x = on ? at.x + kSwitchSize.x - 9 : at.x + 9;
    d.AddCircleFilled(ImVec2(centre_x, at.y + kSwitchSize.y / 2), 7, knob);
    return clicked;
}

bool switch_row(ui::Frame& f, std::string_view label, std::string_view description, bool& on, SwitchLook look) {
    ImGui::Dummy(ImVec2(0, 8));
    // The 52 taken off below is the switch's 34 plus a gap of 18: in a row of 300 the text wraps
    // at 248 and the switch spans 266 to 300.
    const float row_width = ImGui::GetContentRegionAvail().x;
    // No floor of 160: in a column narrower than 212 it ran the text under the switch.
    const float left_width = std::max(row_width - 52, 0.0f);
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    // Wrap positions count from the window's left edge, so the cursor's x is added. The label
    // obeys this position as well as the description.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + left_width);
    settings_text(f, label, kLabelSize, kPrimary());
    if (!description.empty()) settings_wrapped_text(f, description, kNoteSize, kWeak());
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const float bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + row_width - kSwitchSize.x, top));
    const bool flipped = toggle_switch(f, std::string(label) + "##switch", on, look);
    // Continues below whichever is taller, the text or the switch, so the next row overlaps
    // neither.
    ImGui::SetCursorPosY(std::max(bottom, ImGui::GetCursorPosY()));
    ImGui::Dummy(ImVec2(0, 4));
    return flipped;
}

bool boxed_text_field(ui::Frame& f, std::string_view id, std::string& text, float width) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabelSize));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, kPrimary());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 4));
    ImGui::SetNextItemWidth(width);
    const bool changed = ui::input_string(std::string(id).c_str(), nullptr, text);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    return changed;
}

std::optional<std::string> number_field(ui::Frame& f, std::string_view id, settings::NumberField& field, const std::string& stored,
                                        float width) {
    // Outside editing the buffer follows `stored` on each call. During editing it is left alone,
    // or a half-typed number would be overwritten.
    if (!field.editing) field.text = stored;
    const bool changed = boxed_text_field(f, id, field.text, width);
    // Asks about the last submitted item, so it must directly follow the field. The answer takes
    // effect in the next call.
    field.editing = ImGui::IsItemActive();
    if (!changed) return std::nullopt;
    return field.text;
}

std::optional<std::size_t> settings_combo(ui::Frame& f, std::string_view id, std::string_view closed,
                                          const std::vector<std::string>& entries, const std::vector<bool>& marked,
                                          float width) {
    std::optional<std::size_t> clicked;
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
    // The toolkit's list is slightly see-through: the next combo's arrow
    // showed through the open list.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kField());
    ImGui::PushStyleColor(ImGuiCol_Border, kFieldBorder());
    // A column narrower than the combo gets a narrower one, its arrow in view.
    if (width > 0) ImGui::SetNextItemWidth(std::min(width, std::max(ImGui::GetContentRegionAvail().x - 1, 1.0f)));
    const bool open = ImGui::BeginCombo(std::string("##").append(id).c_str(), std::string(closed).c_str());
    // Popped whether or not the list opened; the popup's background is already drawn by now.
    ImGui::PopStyleColor(2);
    if (open) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The index as id keeps two entries with the same text apart.
            ImGui::PushID(static_cast<int>(i));
            // A `marked` list shorter than `entries` leaves the remaining entries unmarked.
            if (ImGui::Selectable(entries[i].c_str(), i < marked.size() && marked[i])) clicked = i;
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    return clicked;
}

} // namespace qov::app
