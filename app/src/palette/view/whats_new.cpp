// app/src/palette/view/whats_new.cpp
#include "app/src/palette/view/whats_new.hpp"

#include <string>

#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "app/src/core/build_settings.hpp"
#include "app/src/core/opener.hpp"
#include "app/src/palette/whats_new.hpp"
#include "platform/src/version.hpp"

namespace qov::palette::view {

namespace {

// Draws a panel on the right of the screen that lists release notes between a title band and a
// footer of links. The entry point at the end runs once a frame: it handles Escape, works out the
// rectangle and hands it to the panel drawing, which places a scrolling child for the notes
// between the two fixed parts. No state is kept here except the caller's `open` flag; which
// earlier releases are unfolded is remembered by ImGui. Layout follows the ImGui cursor, so the
// order of the calls is the order on screen.
const widgets::Themed kPanelFill = widgets::theme_pair(widgets::Token::surface_card);
const widgets::Themed kSeparator = widgets::theme_pair(widgets::Token::border);
const widgets::Themed kTitleFill = widgets::theme_pair(widgets::Token::text_on_inverse);
const widgets::Themed kPrimary = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kMuted = widgets::theme_pair(widgets::Token::text_secondary);
const widgets::Themed kChangelogLink = widgets::theme_pair(widgets::Token::link);
const widgets::Themed kFooterLink = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kNoteText = widgets::theme_pair(widgets::Token::text_note_body);

// The panel starts 40 below the screen's top. Its first 34 hold only the close cross, so the title
// band begins 74 below the screen's top.
constexpr float kTopOffset = 40, kBand = 34;

ImVec4 vec(ImU32 c) { return ImGui::ColorConvertU32ToFloat4(c); }
void gap(float height) { ImGui::Dummy(ImVec2(0, height)); }

// The "%.*s" format takes the length explicitly, because a string_view need not end in a null, and
// it keeps a percent sign in the text from being read as a format.
void text_at(ui::Frame& f, ui::FontFamily family, float size, ImU32 colour, std::string_view text) {
    ImGui::PushFont(f.font(family, size));
    ImGui::TextColored(vec(colour), "%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopFont();
}

// A text that opens `target` when clicked; a failure to open is ignored.
void link(ui::Frame& f, const char* id, float size, ImU32 colour, std::string_view label, std::string_view target) {
    // The text must be the last item submitted before the hover and click checks, since both ask
    // about the latest item.
    text_at(f, ui::FontFamily::Proportional, size, colour, label);
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImGui::PushID(id);
    if (ImGui::IsItemClicked()) (void)core::open_external(target);
    ImGui::PopID();
}

void separator_line(float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + width, at.y), kSeparator());
    // Drawing into the draw list does not move the cursor, so this reserves the row that the line
    // occupies.
    ImGui::Dummy(ImVec2(width, 1));
}

void draw_notes_section(ui::Frame& f, std::string_view emoji, std::string_view title,
                        const std::vector<std::string_view>& items) {
    // An empty list leaves out its heading and gaps too; a release without fixes shows no "Bug
    // fixes" title.
    if (items.empty()) return;
    gap(12);
    text_at(f, ui::FontFamily::Proportional, 13, kPrimary(), emoji);
    ImGui::SameLine(0, 2);
    text_at(f, ui::FontFamily::Bold, 15, kPrimary(), title);
    gap(6);
    for (std::string_view item : items) {
        // An empty item 6 wide indents the bullet; SameLine with spacing 0 then replaces the
        // default item spacing, so the indent is exactly 6.
        ImGui::Dummy(ImVec2(6, 0));
        ImGui::SameLine(0, 0);
        text_at(f, ui::FontFamily::Proportional, 11.5f, kMuted(), "•");
        ImGui::SameLine(0, 2);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(kNoteText()));
        // The wrap position is local to the window, as is the content region's maximum, so long
        // notes break at the child's right edge and continue under their own first word, not under
        // the bullet.
        ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
        ImGui::TextUnformatted(item.data(), item.data() + item.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        gap(4);
    }
}

void draw_release_sections(ui::Frame& f, const palette::ReleaseNotes& notes) {
    draw_notes_section(f, "🎁", "New features", notes.features);
    draw_notes_section(f, "🔧", "Improvements", notes.improvements);
    draw_notes_section(f, "🐞", "Bug fixes", notes.fixes);
}

// Entry 0 is drawn in full and the rest become foldable headers, so the array must hold at least
// one release, with the current one first.
void draw_release_notes(ui::Frame& f, float width) {
    const auto& notes = palette::release_notes();
    gap(4);
    text_at(f, ui::FontFamily::Bold, 13, kPrimary(), std::string(notes[0].version) + "  ·  " + std::string(notes[0].date));
    gap(2);
    draw_release_sections(f, notes[0]);
    gap(14);
    separator_line(width);
    gap(8);
    text_at(f, ui::FontFamily::Proportional, 11.5f, kMuted(), "Earlier releases");
    gap(4);
    for (std::size_t i = 1; i < notes.size(); ++i) {
        const std::string header = std::string(notes[i].version) + "  ·  " + std::string(notes[i].date);
        ImGui::PushFont(f.font(ui::FontFamily::Proportional, 13));
        ImGui::PushStyleColor(ImGuiCol_Text, vec(kPrimary()));
        ImGui::PushStyleColor(ImGuiCol_Header, widgets::theme_colour(widgets::Token::transparent));
        ImGui::PushStyleColor(ImGuiCol_HeaderHovered, vec(kSeparator()));
        ImGui::PushStyleColor(ImGuiCol_HeaderActive, vec(kSeparator()));
        // ImGui shows only the part before "##" but hashes the whole string as the header's ID,
        // under which it keeps the open state. The version keeps IDs apart even when two releases
        // share a date.
        const bool opened = ImGui::CollapsingHeader((header + "##" + std::string(notes[i].version)).c_str());
        // Pops the four colours pushed above before the sections are drawn, so an unfolded release
        // gets the same styling as the newest one.
        ImGui::PopStyleColor(4);
        ImGui::PopFont();
        if (opened) draw_release_sections(f, notes[i]);
    }
    gap(10);
}

// The clickable square is 20 by 20 around `centre`, while the strokes reach only 3.8 each way,
// which makes the small cross easier to hit.
bool draw_close_cross(ui::Frame& f, ImVec2 centre) {
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 10, centre.y - 10));
    const bool clicked = ImGui::InvisibleButton("whats_new_close", ImVec2(20, 20));
    const ImU32 ink = ImGui::IsItemHovered() ? kPrimary() : kMuted();
    if (ImGui::IsItemHovered()) f.set_cursor(ui::CursorIcon::PointingHand);
    ImDrawList& d = *ImGui::GetWindowDrawList();
    constexpr float r = 3.8f;
    d.AddLine(ImVec2(centre.x - r, centre.y - r), ImVec2(centre.x + r, centre.y + r), ink, 1.3f);
    d.AddLine(ImVec2(centre.x - r, centre.y + r), ImVec2(centre.x + r, centre.y - r), ink, 1.3f);
    return clicked;
}

void draw_whats_new(ui::Frame& f, const ui::Rect& panel, bool& open) {
    const float w = panel.width(), h = panel.height();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    d.AddRectFilled(panel.min, panel.max, kPanelFill(), 10, ImDrawFlags_RoundCornersLeft);
    d.AddRect(panel.min, panel.max, kSeparator(), 10, ImDrawFlags_RoundCornersLeft);
    // Clearing `open` does not cut this frame short: the rest of the panel is still drawn, and the
    // next call returns early.
    if (draw_close_cross(f, ImVec2(panel.max.x - 20, panel.min.y + kBand / 2))) open = false;

    // Title band.
    const ImVec2 band(panel.min.x, panel.min.y + kBand);
    ImFont* title_font = f.font(ui::FontFamily::Bold, 15);
    const float band_height = 10 + title_font->FontSize + 10;
    d.AddRectFilled(band, ImVec2(panel.max.x, band.y + band_height), kTitleFill());
    ImGui::SetCursorScreenPos(ImVec2(band.x + 14, band.y + 10));
    text_at(f, ui::FontFamily::Bold, 15, kPrimary(), "What's New?");
    const std::string_view changelog = "Read all changelogs";
    // Measured with the family and size that link() draws with, so that the text ends 14 short of
    // the panel's right edge.
    const float link_width = f.text_extent(ui::FontFamily::Proportional, 13, changelog).x;
    ImGui::SetCursorScreenPos(ImVec2(panel.max.x - 14 - link_width, band.y + 12));
    link(f, "changelog", 13, kChangelogLink(), changelog, build::kChangelogUrl);

    // Notes.
    ImGui::SetCursorScreenPos(ImVec2(panel.min.x, band.y + band_height));
    // The footer below keeps its two rows on screen.
    const float footer_height = 1 + 6 + 2 * ImGui::GetTextLineHeightWithSpacing() + 2 + 6;
    // The notes get what the fixed parts leave. With a title band of 35, a footer of 49 and a
    // panel 700 high, that is 700 - 34 - 35 - 49 = 582. The floor of 40 matters on a very short
    // panel, because ImGui gives zero and negative child sizes a different meaning.
    const float notes_height = std::max(40.0f, h - kBand - band_height - footer_height);
    // The child reads its padding when it begins, so the push comes first. The 14 on both sides is
    // the 28 taken off the width below.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 4));
    if (ImGui::BeginChild("whats_new_notes", ImVec2(w, notes_height), ImGuiChildFlags_AlwaysUseWindowPadding))
        draw_release_notes(f, w - 28);
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopStyleVar();

    // Footer.
    separator_line(w);
    const ImVec2 footer = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(footer.x + 14, footer.y + 6));
    // The group makes later rows start at the indented position instead of the window's left edge.
    ImGui::BeginGroup();
    widgets::draw_version_row(f, platform::program_version());
    gap(2);
    link(f, "docs", 11.5f, kFooterLink(), "Docs", build::kWebSite);
    ImGui::SameLine(0, 14);
    link(f, "repository", 11.5f, kFooterLink(), build::kGitHostLabel, build::kRepositoryUrl);
    ImGui::SameLine(0, 14);
    link(f, "feedback", 11.5f, kFooterLink(), "Feedback", build::kIssueTrackerUrl);
    ImGui::EndGroup();
}

} // namespace

void show_whats_new(ui::Frame& f, bool& open) {
    if (!open) return;
    if (f.key_pressed(ImGuiKey_Escape)) {
        open = false;
        return;
    }
    const ui::Rect screen = f.screen_rect();
    const float width = palette::whats_new_width(screen.width());
    // The right edge is fixed and the left one follows from the width: a screen from x 0 to 600
    // gives a width of 252 and a left edge at 348.
    const ImVec2 at(screen.max.x - width, screen.min.y + kTopOffset);
    const ui::Rect panel{at, screen.max};
    if (f.begin_area(ui::area("whats_new", ui::Layer::Foreground).at(at).sized(ImVec2(width, panel.height()))))
        draw_whats_new(f, panel, open);
    f.end_area();
}

} // namespace qov::palette::view
