// app/src/app/settings_view/settings_pages.cpp
#include <cmath>
#include <cstring>
#include <string>

#include "app/src/agent/relay/account.hpp"
#include "app/src/agent/relay/convo_sync.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/turn/model_table.hpp"
#include "app/src/app/account_view/sign_in_card.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/app/settings_view/profile_page.hpp"
#include "app/src/app/settings_view/provider_keys_section.hpp"
#include "app/src/app/settings_view/security_page.hpp"
#include "app/src/app/settings_view/settings_rows.hpp"
#include "app/src/app/settings_view/settings_view.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "platform/src/version.hpp"

namespace qov::app {

using namespace widgets::settings_ink;
using records::PermissionMode;
using records::Theme;

namespace {

// kLabel is the point size of row titles and main text; kNote is the smaller size for the
// secondary text beside or under them. Code that measures text for alignment has to use the size
// the text is later drawn in.
constexpr float kLabel = 13, kNote = 11.5f;

// Moves the cursor so that an item `width` wide ends at the row's right edge;
// in a column too narrow for it beside the label it goes below, where it is
// not cut off.
void at_right_edge(float width) {
    // Joins the label's line first, so that the width read next is what is left beside the label
    // and not the whole column.
    ImGui::SameLine();
    // One point short of the edge, so that a frame's outline is not clipped.
    float room = ImGui::GetContentRegionAvail().x - 1;
    // With 300 points left and a width of 140, room is 299 and the cursor moves 159 to the right.
    // With 100 left, room is 99, less than 140, so the item drops to its own line and the room is
    // measured again from there.
    if (room < width) {
        ImGui::NewLine();
        room = ImGui::GetContentRegionAvail().x - 1;
    }
    // The clamp matters when even a full line is narrower than the item: the item then starts at
    // the left of the line instead of being pushed back past it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, room - width));
}

// Shortens a path for display by putting "~" in place of the home directory. The result is not
// meant for opening files, since "~" is not expanded by the filesystem library.
std::string home_relative(const std::filesystem::path& path) {
    const char* home = std::getenv("HOME");
    const std::string text = path.string();
    // An unset or empty HOME leaves the path as it is, and the null test has to come before the
    // dereference. The test of the following character keeps a longer sibling name from matching:
    // with HOME=/home/ann, /home/ann/data becomes ~/data and /home/ann becomes ~, but
    // /home/anna/data is unchanged.
    if (home && *home && text.rfind(home, 0) == 0 && (text.size() == std::strlen(home) || text[std::strlen(home)] == '/'))
        return "~" + text.substr(std::strlen(home));
    return text;
}

// --- Account, Keyboard shortcuts, SSH, About ---

void draw_resend_row(ui::Frame& f, settings::SettingsWindow& window) {
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kNote));
    if (widgets::secondary_button(f, "Resend verification email")) settings::start_resend_verification(window);
    ImGui::PopFont();
    // Polled on each frame that draws the row, after the click has been handled. A true result
    // books another frame 150 ms later, so the row is drawn again without waiting for input. It
    // comes before resend_status is read, so that a status set by this call shows in the same
    // frame.
    if (settings::take_resend_outcome(window)) f.request_repaint_after(std::chrono::milliseconds(150));
    if (window.resend_status) {
        ImGui::SameLine(0, 10);
        settings_text(f, *window.resend_status, kNote, kWeak());
    }
}

// The shown text has a "v" in front, while the icon copies the bare version string.
void draw_settings_version_row(ui::Frame& f) {
    const std::string_view version = platform::program_version();
    settings_text(f, "Version", kNote, kWeak());
    ImGui::SameLine(0, 8);
    settings_text(f, "v" + std::string(version), kLabel, kPrimary());
    ImGui::SameLine(0, 6);
    constexpr float kCopySide = 14;
    // The invisible button supplies the click area and the hover state; the icon is painted over
    // its rectangle afterwards. The item queries below refer to the last submitted item, so no
    // other widget may come between.
    if (ImGui::InvisibleButton("copy_version", ImVec2(kCopySide, kCopySide))) f.copy_text(std::string(version));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(ui::CursorIcon::PointingHand);
    const ImVec2 min = ImGui::GetItemRectMin();
    widgets::paint_copy_icon(*ImGui::GetWindowDrawList(), ImVec2(min.x + kCopySide / 2, min.y + kCopySide / 2), 4, 1.2f,
                    hovered ? kPrimary() : kWeak());
}

// Picks its content from the stored email, read again on each draw: no email gives the sign-in
// form, otherwise the address with the log-out and resend rows. Signing in and out is only
// reported through request, for the caller to carry out. The version row closes both variants.
void draw_account_page(ui::Frame& f, settings::SettingsWindow& window, settings::SettingsRequest& request) {
    const std::optional<std::string> email = agent::relay::load_auth_email();
    if (!email) {
        // Leaves 36 points free, twice the 18 passed to card_behind, so a 300 point column gives a
        // form 264 wide. The form stops growing at 400.
        const float width = std::min(400.0f, ImGui::GetContentRegionAvail().x - 36);
        widgets::card_behind(width, ImVec2(18, 18), 10, kField(), kFieldBorder(), [&] {
            if (ImGui::BeginChild("settings_sign_in", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY)) {
                const settings::AuthFormOutcome outcome = draw_auth_form(f, window.sign_in_form, settings::AuthFormHost::SettingsPage);
                if (outcome.kind == settings::AuthFormOutcome::Kind::SignedIn) {
                    // Account state held by the window is reset before the new sign-in is
                    // reported, so the request goes out with that state already cleared.
                    settings::reset_settings_account_state(window);
                    request = {settings::SettingsRequest::Kind::SignedIn, outcome.email};
                }
            }
            // ImGui wants EndChild called whatever BeginChild returned, which is why it stands
            // outside the if.
            ImGui::EndChild();
        });
    } else {
        settings_text(f, *email, kLabel, kPrimary());
        ImGui::Dummy(ImVec2(0, 16));
        if (widgets::secondary_button(f, "Log out")) request = {settings::SettingsRequest::Kind::SignOut, {}};
        ImGui::Dummy(ImVec2(0, 6));
        draw_resend_row(f, window);
    }
    ImGui::Dummy(ImVec2(0, 14));
    widgets::paint_divider();
    ImGui::Dummy(ImVec2(0, 6));
    draw_settings_version_row(f);
}

void draw_shortcuts_page(ui::Frame& f, settings::SettingsRequest& request) {
    settings_text(f, "The searchable reference of every bound action.", kLabel, kWeak());
    ImGui::Dummy(ImVec2(0, 10));
    if (widgets::secondary_button(f, "Open shortcuts reference")) request = {settings::SettingsRequest::Kind::ShowShortcuts, {}};
    ImGui::Dummy(ImVec2(0, 6));
    settings_text(f, "Tip: Ctrl+/ opens the quick side-pane cheat sheet anywhere.", kNote, kWeak());
}

// Returns what switch_row reports, which draw_settings_page uses to decide whether to save.
bool draw_ssh_page(ui::Frame& f, records::QovSettings& settings) {
    return switch_row(f, "Qovt SSH sessions into a remote agent",
                      "Ctrl+Enter in an interactive SSH session starts an agent whose tools run on the remote host.",
                      settings.ssh_qovt);
}

void draw_about_page(ui::Frame& f) {
    ImGui::Dummy(ImVec2(0, 20));
    widgets::draw_logo_block(f, [&] { widgets::draw_version_row(f, platform::program_version()); });
}

// --- Appearance, Features, Privacy ---

std::string percent(float zoom) { return std::to_string(static_cast<int>(std::lround(zoom * 100))) + "%"; }

// Edits the settings in place and returns true if a control reported a change in this frame. The
// theme, zoom and font size rows share one pattern: build the names and marks, align to the right
// edge, then use the picked index to look up the value.
bool draw_appearance_page(ui::Frame& f, records::QovSettings& s) {
    bool changed = false;
    draw_section_label(f, "Theme");
    ImGui::Dummy(ImVec2(0, 6));
    settings_text(f, "Interface", kLabel, kPrimary());
    // Has to stay in the same order as theme_names, since one index is used for both: picking
    // entry 2 shows "System" and stores Theme::System.
    constexpr std::array<Theme, 3> kThemes{Theme::Dark, Theme::Light, Theme::System};
    const std::vector<std::string> theme_names{"Dark", "Light", "System"};
    // A theme that is neither Light nor System falls to index 0, Dark.
    const std::size_t current = s.theme == Theme::Light ? 1 : s.theme == Theme::System ? 2 : 0;
    at_right_edge(140);
    std::vector<bool> marked(3, false);
    marked[current] = true;
    if (auto pick = settings_combo(f, "theme_combo", theme_names[current], theme_names, marked, 140))
        s.theme = kThemes[*pick], changed = true;
    // Tested after the combo has been handled, so picking System brings up this line in the same
    // frame.
    if (s.theme == Theme::System) {
        ImGui::Dummy(ImVec2(2, 0));
        ImGui::SameLine();
        settings_text(f, std::string("Following your OS — currently ") + (widgets::wants_light(Theme::System) ? "light" : "dark") + ".",
                      kNote, kWeak());
    }
    draw_section_label(f, "Window");
    ImGui::Dummy(ImVec2(0, 6));
    settings_text(f, "Zoom", kLabel, kPrimary());
    constexpr std::array<float, 6> kZooms{0.8f, 0.9f, 1.0f, 1.1f, 1.25f, 1.5f};
    std::vector<std::string> zoom_names;
    std::vector<bool> zoom_marked;
    // Compares with a tolerance because a stored float need not equal the preset exactly. The
    // presets are at least 0.1 apart, so at most one is marked. A zoom of 1.05 marks none, yet the
    // closed combo still reads "105%".
    for (float z : kZooms) zoom_names.push_back(percent(z)), zoom_marked.push_back(std::abs(z - s.zoom) < 0.01f);
    at_right_edge(140);
    if (auto pick = settings_combo(f, "zoom_combo", percent(s.zoom), zoom_names, zoom_marked, 140))
        s.zoom = kZooms[*pick], changed = true;
    ImGui::Dummy(ImVec2(0, 6));
    settings_text(f, "Font size", kLabel, kPrimary());
    constexpr std::array<float, 7> kSizes{13, 14, 15, 16, 17, 18, 20};
    std::vector<std::string> size_names;
    std::vector<bool> size_marked;
    for (float size : kSizes) {
        const std::string points = std::to_string(static_cast<int>(size));
        size_names.push_back(size == 15 ? points + " pt (default)" : points + " pt");
        // The closed combo rounds the stored size but the marks do not: 14.6 reads "15 pt" while
        // no entry is marked, as it is 0.4 away from 15.
        size_marked.push_back(std::abs(size - s.font_size) < 0.01f);
    }
    at_right_edge(140);
    if (auto pick = settings_combo(f, "font_size_combo", std::to_string(static_cast<int>(std::lround(s.font_size))) + " pt",
                                   size_names, size_marked, 140))
        s.font_size = kSizes[*pick], changed = true;
    draw_section_label(f, "Blocks");
    // The |= form still calls switch_row when changed is already true. A short-circuiting || would
    // leave out the remaining rows in the frame where an earlier one changed.
    changed |= switch_row(f, "Show block dividers", "Thin hairline between consecutive blocks.", s.show_block_dividers);
    changed |= switch_row(f, "Compact block header",
                          "Fold directory · time into the command row (the selected block keeps the full header).",
                          s.compact_block_header);
    draw_section_label(f, "Panes");
    changed |= switch_row(f, "Dim inactive panes", "Reduce brightness of panes without focus.", s.dim_inactive_panes);
    return changed;
}

// Rounds to the nearest whole number for display, so 4.6 is shown as "5"; the stored value is not
// touched.
std::string whole(float value) { return std::to_string(static_cast<long long>(std::lround(value))); }

// Takes the whole window and not just the settings, because the number fields keep their own state
// there, apart from the parsed values in settings.
bool draw_features_page(ui::Frame& f, settings::SettingsWindow& window) {
    records::QovSettings& s = window.settings;
    bool changed = false;
    draw_section_label(f, "Session");
    ImGui::Dummy(ImVec2(0, 6));
    // Keeps 94 points free for the 70 point field and a gap, but never wraps the text tighter than
    // 120. A 400 point column gives 306; a 200 point one would give 106 and is raised to 120.
    const float left = std::max(ImGui::GetContentRegionAvail().x - 94, 120.0f);
    // The group turns the title and its note into one item, so that the SameLine in at_right_edge
    // places the field beside both and not just beside the note.
    ImGui::BeginGroup();
    // ImGui expects the wrap position as an x coordinate in the window, not as a width, so the
    // cursor's x is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + left);
    settings_text(f, "Maximum blocks per session", kLabel, kPrimary());
    settings_wrapped_text(f, "Older blocks are pruned past this count (ceiling 5000).", kNote, kWeak());
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    at_right_edge(70);
    // Two steps can end without a change: number_field returns nothing, or parse_max_blocks
    // rejects the text. In both cases s.max_blocks keeps its value and nothing is saved on its
    // account.
    if (auto typed = number_field(f, "##max_blocks", window.max_blocks_field, std::to_string(s.max_blocks), 70))
        if (auto value = settings::parse_max_blocks(*typed)) s.max_blocks = *value, changed = true;
    changed |= switch_row(f, "Show help block in new sessions", "The keyboard-hints card on the empty terminal.",
                          s.show_help_block);
    draw_section_label(f, "Notifications");
    ImGui::Dummy(ImVec2(0, 6));
    settings_wrapped_text(f, "Toast notifications stay visible for", kLabel, kPrimary());
    // Reserves room for the field, the gap and the word "seconds" together: 70 + 8 + 52 = 130. The
    // first two must match the field width and the SameLine spacing used below.
    at_right_edge(70 + 8 + 52);
    if (auto typed = number_field(f, "##toast_secs", window.toast_secs_field, whole(s.notif_toast_secs), 70))
        if (auto value = settings::parse_toast_secs(*typed)) s.notif_toast_secs = *value, changed = true;
    ImGui::SameLine(0, 8);
    settings_text(f, "seconds", kNote, kWeak());
    return changed;
}

bool draw_privacy_page(ui::Frame& f, records::QovSettings& s, settings::SettingsRequest& request) {
    const std::string data = home_relative(core::data_dir()), config = home_relative(core::config_dir());
    settings_wrapped_text(f,
                          "Qov is local-first. Drive objects and settings live on this machine (" + data + ", " + config +
                              "). The agent talks only to the Qov relay; provider keys you add are kept only on this machine "
                              "(keyring or a private file) and removed when you sign out.",
                          kLabel, kPrimary());
    ImGui::Dummy(ImVec2(0, 8));
    settings_wrapped_text(f, "Qov collects no analytics and sends no telemetry.", kLabel, kPrimary());
    ImGui::Dummy(ImVec2(0, 12));
    draw_section_label(f, "Conversations");
    // This flag only alters the look of the switch and adds the warning below. The stored
    // preference is still what the switch is given, and a change it reports is still saved.
    const bool dimmed = agent::relay::convo_sync_disabled();
    const bool changed = switch_row(
        f, "Sync conversations to my account",
        "Saved conversations are backed up to your Qov account so they follow you to another device. Turn this off to "
        "keep them on this machine only — anything already uploaded stays in your account.",
        s.sync_conversations, dimmed ? SwitchLook::Dimmed : SwitchLook::Normal);
    if (dimmed) {
        ImGui::Dummy(ImVec2(0, 4));
        settings_wrapped_text(f, "QOV_DISABLE_CONVO_SYNC is set in this session — sync is off regardless of the toggle above.",
                              kNote, kWarning());
    }
    ImGui::Dummy(ImVec2(0, 6));
    settings_wrapped_text(f,
                          "Each account signed in on this machine keeps its own history, under " + data +
                              "/accounts/. Signing out hides it and removes saved API keys from this device.",
                          kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 12));
    settings_text(f, "Privacy policy:", kNote, kWeak());
    ImGui::SameLine(0, 6);
    settings_text(f, settings::privacy_link_text(settings::kPrivacyUrl), kNote, kAccent());
    // Hover and click are read from the link text just drawn, so these lines must follow it
    // directly. The request carries the full kPrivacyUrl, not the text shown for it.
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    if (ImGui::IsItemClicked()) request = {settings::SettingsRequest::Kind::OpenUrl, std::string(settings::kPrivacyUrl)};
    return changed;
}

// --- AI, Profiles ---

bool model_row(ui::Frame& f, std::string_view label, std::string_view description, std::string& setting) {
    ImGui::Dummy(ImVec2(0, 7));
    ImGui::BeginGroup();
    // 212 is the 200 point combo plus a 12 point gap; as on the features page, the text column
    // does not go below 120.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(120.0f, ImGui::GetContentRegionAvail().x - 212));
    settings_text(f, label, kLabel, kPrimary());
    settings_wrapped_text(f, description, 10.5f, kWeak());
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // "auto" takes index 0, so the model at kModelTable[i] sits at i + 1 in both lists. An id that
    // is not in the table leaves all entries unmarked.
    std::vector<std::string> names{"auto"};
    std::vector<bool> marked{setting == "auto"};
    for (const agent::turn::ModelSpec& model : agent::turn::kModelTable)
        names.emplace_back(model.display_name), marked.push_back(model.id == setting);
    at_right_edge(200);
    // The label is part of the combo's id, which keeps the rows of one page apart; two rows with
    // the same label would share an id.
    const std::optional<std::size_t> pick =
        settings_combo(f, "model_default_" + std::string(label), settings::model_closed_text(setting), names, marked, 200);
    // Added before the early return, so the row has the same height whether or not something was
    // picked.
    ImGui::Dummy(ImVec2(0, 3));
    if (!pick) return false;
    // Undoes the shift made by "auto": pick 3 is kModelTable[2]. The id is stored, not the display
    // name shown in the list.
    setting = *pick == 0 ? std::string("auto") : std::string(agent::turn::kModelTable[*pick - 1].id);
    return true;
}

bool draw_ai_page(ui::Frame& f, settings::SettingsWindow& window) {
    records::QovSettings& s = window.settings;
    bool changed = false;
    draw_section_label(f, "Input");
    changed |= switch_row(f, "Autodetect terminal commands in agent input",
                          "Typed shell commands run as commands inside a conversation (Ctrl+I overrides).",
                          s.autodetect_shell_in_agent);
    changed |= switch_row(f, "Show input hint text", "Ghost autocomplete + hint rows under inputs.", s.show_input_hints);
    changed |= switch_row(f, "AI command suggestions",
                          "When local autocomplete has nothing, ask the relay for a next-command completion (ghost text).",
                          s.ai_ghost);
    draw_section_label(f, "Thinking");
    changed |= switch_row(f, "Auto-open thoughts while streaming",
                          "The Thoughts section expands during reasoning and collapses when done.", s.thinking_auto_open);
    draw_section_label(f, "Voice");
    changed |= switch_row(f, "Voice input", "The belt mic + local transcription hook ($QOV_VOICE_CMD).", s.voice_enabled);
    draw_section_label(f, "Default models");
    changed |= model_row(f, "Base", "New agent conversations start on this model.", s.default_model_base);
    changed |= model_row(f, "Full terminal use", "Orchestrator / autonomous conversations (the agent drives the terminal).",
                         s.default_model_full_terminal);
    draw_section_label(f, "Provider API keys");
    // Takes no part in changed, so what happens in this section does not by itself make
    // draw_settings_page save the settings.
    draw_provider_keys_section(f, window);
    return changed;
}

// Draws a two-way choice and writes it to mode. A mode other than AgentDecides is shown as "Always
// ask", and the stored value is replaced only when an entry is picked.
bool permission_row(ui::Frame& f, std::string_view label, PermissionMode& mode) {
    ImGui::Dummy(ImVec2(0, 7));
    settings_text(f, label, kLabel, kPrimary());
    const std::vector<std::string> names{"Agent decides", "Always ask"};
    const bool decides = mode == PermissionMode::AgentDecides;
    at_right_edge(160);
    const std::optional<std::size_t> pick =
        settings_combo(f, "perm_" + std::string(label), decides ? "Agent decides" : "Always ask", names, {decides, !decides}, 160);
    ImGui::Dummy(ImVec2(0, 3));
    if (!pick) return false;
    // Relies on the order of names above: index 0 is "Agent decides".
    mode = *pick == 0 ? PermissionMode::AgentDecides : PermissionMode::AlwaysAsk;
    return true;
}

// A row with fixed text and no control, for permissions that cannot be changed here; it therefore
// returns nothing to save.
void info_row(ui::Frame& f, std::string_view name, std::string_view value) {
    ImGui::Dummy(ImVec2(0, 7));
    settings_text(f, name, kLabel, kPrimary());
    // Measured in the same font size the value is drawn in below. If the two differed, the text
    // would miss the right edge.
    at_right_edge(f.text_extent(ui::FontFamily::Proportional, kNote, value).x);
    settings_text(f, value, kNote, kWeak());
    ImGui::Dummy(ImVec2(0, 3));
}

bool draw_profiles_page(ui::Frame& f, records::QovSettings& s) {
    // Wraps the introduction at 470 points or at the column's width, whichever is smaller, to keep
    // its lines short in a wide window.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(470.0f, ImGui::GetContentRegionAvail().x));
    settings_wrapped_text(f,
                          "Control what the agent may do without asking. 'Agent decides' pre-approves an action for the whole "
                          "conversation; 'Always ask' shows an approval card each time. New conversations start with these "
                          "defaults; the A+ toggle in a conversation overrides them (full autonomy).",
                          kNote, kWeak());
    ImGui::PopTextWrapPos();
    draw_section_label(f, "Permissions");
    bool changed = permission_row(f, "Apply code diffs", s.perm_edits);
    changed |= permission_row(f, "Execute commands", s.perm_commands);
    info_row(f, "Read files / search", "Always allowed (read-only)");
    info_row(f, "Web search", "Always allowed");
    info_row(f, "Run worker agents", "Orchestration only");
    return changed;
}

} // namespace

// Draws the heading and then the one page selected in window. Pages that edit settings do so in
// place and return whether anything changed, while actions for the caller, such as signing out or
// opening a link, are written to request. request is left as it came in when no such action
// happens, so the caller should pass it in with a known value.
void draw_settings_page(ui::Frame& f, settings::SettingsWindow& window, settings::SettingsRequest& request) {
    draw_page_heading(f, settings::settings_page_title(window.page));
    // A reference and not a copy: the pages change window.settings itself, so the new values are
    // in effect for the rest of the frame and are what gets saved below.
    records::QovSettings& s = window.settings;
    bool changed = false;
    switch (window.page) {
    case settings::SettingsPage::Account: draw_account_page(f, window, request); break;
    case settings::SettingsPage::Profile: draw_profile_page(f, window); break;
    case settings::SettingsPage::Security: draw_security_page(f, window); break;
    case settings::SettingsPage::Appearance: changed = draw_appearance_page(f, s); break;
    case settings::SettingsPage::AI: changed = draw_ai_page(f, window); break;
    case settings::SettingsPage::Profiles: changed = draw_profiles_page(f, s); break;
    case settings::SettingsPage::Features: changed = draw_features_page(f, window); break;
    case settings::SettingsPage::KeyboardShortcuts: draw_shortcuts_page(f, request); break;
    case settings::SettingsPage::Privacy: changed = draw_privacy_page(f, s, request); break;
    case settings::SettingsPage::SSH: changed = draw_ssh_page(f, s); break;
    case settings::SettingsPage::About: draw_about_page(f); break;
    }
    // One save after the page is finished covers all changes of the frame, and frames without a
    // change do not save at all.
    if (changed) core::save_settings(s);
}

} // namespace qov::app
