// app/src/app/settings_view/provider_keys_section.cpp
#include "app/src/app/settings_view/provider_keys_section.hpp"

#include <algorithm>

#include "app/src/app/settings_view/settings_rows.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/widgets/theme.hpp"
#include "platform/src/text.hpp"
#include "ui/src/text_field.hpp"

namespace qov::app {

using agent::relay::KeySource;
using namespace widgets::settings_ink;

namespace {

// Draws one row per provider in which an API key can be typed, shown, saved or removed, and queues
// the resulting changes. draw_provider_keys_section first steps the background check, then draws
// the rows from the state that check has left in the settings window. A row only notes which
// button was clicked and acts once its drawing is done, because saving and removing erase the
// typed text the row is still using. Drafts and revealed flags live in the window, keyed by
// provider id, and changes wait in window.keys.waiting.
constexpr float kNote = 11.5f, kSmall = 10.5f, kButtonHeight = 26, kFieldWidth = 190;

// Erasing the entry drops the draft; the next drawing of the row creates an empty one. The
// toolkit's buffers are wiped even when there was no entry.
void wipe_typed_key(settings::SettingsWindow& window, std::string_view id) {
    if (auto typed = window.typed_keys.find(id); typed != window.typed_keys.end()) window.typed_keys.erase(typed);
    // The field's text also lives in the toolkit's own buffers.
    ui::wipe_text_field_state();
}

} // namespace

// Does nothing when the provider has no draft, but does not test for blank text: the row does that
// by offering Save only when the trimmed text is not empty. The text is queued as typed,
// untrimmed.
void save_typed_key(settings::SettingsWindow& window, std::string_view id) {
    auto typed = window.typed_keys.find(id);
    if (typed == window.typed_keys.end()) return;
    // The text has to be moved out before the wipe, which erases the entry and leaves this
    // iterator invalid.
    window.keys.waiting.push_back(settings::KeyChange{settings::KeyChange::Kind::Save, std::string(id), std::move(typed->second)});
    wipe_typed_key(window, id);
    // Clearing the flag makes the next key typed for this provider start out masked.
    if (auto revealed = window.revealed_keys.find(id); revealed != window.revealed_keys.end())
        window.revealed_keys.erase(revealed);
}

// Queues a removal with empty text and also discards a half-typed replacement.
void remove_saved_key(settings::SettingsWindow& window, std::string_view id) {
    window.keys.waiting.push_back(settings::KeyChange{settings::KeyChange::Kind::Remove, std::string(id), {}});
    wipe_typed_key(window, id);
}

// --- Drawing ---

namespace {

const widgets::Themed kRemoveHover = widgets::theme_pair(widgets::Token::danger_remove_key);

std::string status_line(const agent::relay::ProviderEntry& entry, const settings::ProviderKeyState* state) {
    // A null state means no answer has come yet, while a state without a source means the check
    // found no key. Keeping the two apart avoids showing "Not set" before anything is known.
    if (!state) return "Checking…";
    if (!state->source) return "Not set";
    switch (*state->source) {
    case agent::relay::KeySource::Env: return state->mask + " · From environment  ($" + std::string(entry.env_var) + ")";
    case agent::relay::KeySource::Keychain: return state->mask + " · OS keychain";
    case agent::relay::KeySource::File: return state->mask + " · Local file (0600)";
    }
    // Reached only if the source holds a value outside the three cases; without it the function
    // could end without returning a string.
    return "Not set";
}

// A clickable area of the row with a label centred in it; true on a click.
bool row_button(ui::Frame& f, const char* id, ImVec2 at, ImVec2 size) {
    // The hit area comes first and the callers paint over it. Draw-list calls are not items, so
    // IsItemHovered in a caller still refers to this button.
    ImGui::SetCursorScreenPos(at);
    const bool clicked = ImGui::InvisibleButton(id, size);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    return clicked;
}

void centred_label(ui::Frame& f, std::string_view text, float size, ImVec2 at, ImVec2 box, ImU32 colour) {
    const ImVec2 ext = f.text_extent(ui::FontFamily::Proportional, size, text);
    ImGui::GetWindowDrawList()->AddText(f.font(ui::FontFamily::Proportional, size), size,
                                        ImVec2(at.x + (box.x - ext.x) / 2, at.y + (box.y - ext.y) / 2), colour,
                                        text.data(), text.data() + text.size());
}

bool remove_button(ui::Frame& f, ImVec2 at) {
    // The width has to equal the 58 that provider_key_row steps back before placing this button;
    // the 50 of Save and the 24 of the reveal button are paired with it in the same way.
    const ImVec2 size(58, kButtonHeight);
    const bool clicked = row_button(f, "##remove", at, size);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRect(at, ImVec2(at.x + size.x, at.y + size.y), widgets::settings_ink::kFieldBorder(), 4);
    centred_label(f, "Remove", kNote, at, size, ImGui::IsItemHovered() ? kRemoveHover() : widgets::settings_ink::kWeak());
    return clicked;
}

bool save_button(ui::Frame& f, ImVec2 at) {
    const ImVec2 size(50, kButtonHeight);
    const bool clicked = row_button(f, "##save", at, size);
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), widgets::settings_ink::kAccent(), 4);
    centred_label(f, "Save", kNote, at, size, widgets::settings_ink::kWindow());
    return clicked;
}

bool reveal_button(ui::Frame& f, ImVec2 at, bool revealed) {
    const ImVec2 size(24, kButtonHeight);
    const bool clicked = row_button(f, "##reveal", at, size);
    centred_label(f, "👁", 13, at, size, revealed ? widgets::settings_ink::kPrimary() : widgets::settings_ink::kWeak());
    return clicked;
}

void key_field(ui::Frame& f, settings::SecretText& typed, ImVec2 at, float width, bool from_env, bool has_key, bool revealed) {
    // The environment takes precedence: a key from there counts as present too, but cannot be
    // replaced in this field, which is disabled below.
    const char* hint = from_env ? "Set via environment" : has_key ? "Enter a new key to replace" : "Paste API key";
    ImGui::SetCursorScreenPos(at);
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, widgets::settings_ink::kField());
    ImGui::PushStyleColor(ImGuiCol_Border, widgets::settings_ink::kFieldBorder());
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::settings_ink::kPrimary());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4);
    // Gives the field the buttons' height of 26: 11.5 + 2 × 7.25.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (kButtonHeight - kNote) / 2));
    ImGui::SetNextItemWidth(width);
    ImGui::BeginDisabled(from_env);
    secret_field("##key", typed, revealed ? 0 : ImGuiInputTextFlags_Password, hint);
    ImGui::EndDisabled();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
}

void provider_key_row(ui::Frame& f, settings::SettingsWindow& window, const agent::relay::ProviderEntry& entry) {
    const std::string id(entry.id);
    const settings::ProviderKeyState* state = settings::provider_key_state(window, id);
    // Comparing an empty optional with Env gives false, so a state without a source needs no
    // separate test.
    const bool from_env = state && state->source == agent::relay::KeySource::Env;
    const bool has_key = state && state->source;
    const bool revealed = window.revealed_keys.contains(id);
    // Creates an empty draft on first sight of the provider. The reference stays valid only until
    // the entry is erased, which is why the clicks are handled at the end.
    settings::SecretText& typed = window.typed_keys[id];

    // The rows reuse ids such as "##key" and "##save"; the provider's id on the stack keeps them
    // distinct.
    ImGui::PushID(id.c_str());
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float right = row.x + ImGui::GetContentRegionAvail().x - 1;
    ImGui::BeginGroup();
    settings_text(f, entry.display_name, 13, widgets::settings_ink::kPrimary());
    settings_text(f, status_line(entry, state), kSmall, widgets::settings_ink::kWeak());
    ImGui::EndGroup();
    const ImVec2 left_end = ImGui::GetItemRectMax();
    // Centres the controls on the two lines of text: for text 34 high they start 4 points down.
    // When the text is lower than a button, they start at the row's top.
    const float top = row.y + std::max(0.0f, (left_end.y - row.y - kButtonHeight) / 2);
    const float gap = ImGui::GetStyle().ItemSpacing.x;

    // Laid from the right edge inwards.
    float x = right;
    // With a right edge of 600 and a gap of 8, Remove starts at 542, Save at 484, the reveal
    // button at 452, and the field runs from 254 to 444. A button that is not shown takes no
    // space, so the field moves right.
    enum class Click : std::uint8_t { None, Remove, Save, Reveal } click = Click::None;
    if (state && !from_env && has_key) {
        x -= 58;
        if (remove_button(f, ImVec2(x, top))) click = Click::Remove;
        x -= gap;
    }
    // Text of nothing but spaces offers no Save. Until the first check has answered, state is null
    // and neither Save nor Remove appears.
    if (state && !from_env && !platform::trim_unicode(typed.text).empty()) {
        x -= 50;
        if (save_button(f, ImVec2(x, top))) click = Click::Save;
        x -= gap;
    }
    if (!from_env) {
        x -= 24;
        if (reveal_button(f, ImVec2(x, top), revealed)) click = Click::Reveal;
        x -= gap;
    }
    key_field(f, typed, ImVec2(x - kFieldWidth, top), kFieldWidth, from_env, has_key, revealed);
    // The controls were placed at absolute positions, so the cursor is put back under whichever is
    // lower, the text or the buttons. The empty Dummy that follows makes ImGui count that position
    // in the window's content.
    ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(left_end.y, top + kButtonHeight)));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();

    switch (click) {
    case Click::None: break;
    case Click::Remove: remove_saved_key(window, id); break;
    case Click::Save: save_typed_key(window, id); break;
    case Click::Reveal:
        if (revealed) window.revealed_keys.erase(id);
        else window.revealed_keys.insert(id);
        break;
    }
}

} // namespace

void draw_provider_keys_section(ui::Frame& f, settings::SettingsWindow& window) {
    // Opened: the section was not drawn in the frame before this one.
    const int frame = ImGui::GetFrameCount();
    // If the last drawing was in frame 41, frame 42 counts as still open and frame 50 as just
    // opened. The comparison has to come before drawn_frame is overwritten.
    const settings::KeysSection section =
        window.keys.drawn_frame != frame - 1 ? settings::KeysSection::JustOpened : settings::KeysSection::StillOpen;
    window.keys.drawn_frame = frame;
    // A running check wakes the frame when it answers; the next one is due
    // a second after.
    if (!settings::step_provider_keys(window, section, platform::steady_clock().now())) f.request_repaint_after(settings::kProviderKeysRecheck);

    ImGui::Dummy(ImVec2(0, 4));
    settings_wrapped_text(f,
                          "Run the agent on your own provider keys — used in-flight via Qov's relay, never stored on Qov's "
                          "servers. Stored in your OS keychain (or a 0600 file when no keyring answers); only a key entered "
                          "here counts — an exported env var is the environment Qov runs in, not a choice to bring your own "
                          "key.",
                          kNote, widgets::settings_ink::kWeak());
    ImGui::Dummy(ImVec2(0, 4));
    settings_wrapped_text(f,
                          "⚠ Signing out removes every key saved here — they belong to this machine, not to your account, so "
                          "they don't follow you into the next sign-in.",
                          kNote, widgets::settings_ink::kWeak());
    if (window.key_status) {
        ImGui::Dummy(ImVec2(0, 6));
        settings_wrapped_text(f, *window.key_status, kNote, widgets::settings_ink::kAccent());
    }
    // The rows follow the order of the provider table, and providers without a key get one too.
    for (const agent::relay::ProviderEntry& entry : agent::relay::kProviders) {
        ImGui::Dummy(ImVec2(0, 9));
        provider_key_row(f, window, entry);
    }
    ImGui::Dummy(ImVec2(0, 4));
}

} // namespace qov::app
