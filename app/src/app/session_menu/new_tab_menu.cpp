// app/src/app/session_menu/new_tab_menu.cpp
#include "app/src/app/session_menu/new_tab_menu.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "app/src/app/session_menu/open_config.hpp"
#include "app/src/app/session_menu/refresh.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/pane/prompt_actions.hpp"
#include "app/src/repos/repo_paths.hpp"
#include "app/src/widgets/widgets.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"

namespace qov::app {
namespace fs = std::filesystem;
namespace {

using Kind = NewTabAction::Kind;

// Draws the popup menu for opening tabs and carries out the chosen entry. show_new_tab_menu places
// the popup, lets menu_rows fill a scrolling child with sections of rows, and returns an action
// for a frame in which a row was clicked. Drawing leaves the workspace alone;
// carry_out_new_tab_action makes the changes. An action holds only a kind and an index, so the
// lists given to the menu must be in the same order as those in the session, and the index is
// checked again before use.
constexpr float kPad = 6, kRadius = 8, kRowRadius = 4;
// Icon and label offsets count from the row's left edge, the hint's from its right edge.
constexpr float kIconX = 12, kLabelX = 34, kHintRight = 12;
constexpr float kIconSize = 12, kLabelSize = 12.5f, kHintSize = 10.5f, kNoteSize = 9;
constexpr float kMinScroll = 200, kScrollMargin = 120, kWindowMargin = 4;
constexpr std::size_t kErrorChars = 40;

struct Palette {
    ImU32 fill, border, hover, icon, label, secondary, warning;
};
Palette palette(bool light) {
    return {widgets::theme_colour(widgets::Token::surface_card, light), theme_colour(widgets::Token::border, light),
            theme_colour(widgets::Token::fill_hover_blue, light), theme_colour(widgets::Token::accent, light),
            theme_colour(widgets::Token::text_primary, light), theme_colour(widgets::Token::text_secondary, light),
            theme_colour(widgets::Token::warning, light)};
}

// The text cut at a character and ended with "…" to fit `width`.
std::string fit(ui::Frame& f, float size, std::string_view text, float width) {
    if (f.text_extent(ui::FontFamily::Proportional, size, text).x <= width) return std::string(text);
    std::string cut(text);
    while (!cut.empty()) {
        // Drops one whole UTF-8 character per turn, so no byte sequence is split. If nothing fits,
        // the loop ends with an empty string and the result is "…" alone, even when that is wider
        // than `width`.
        cut.resize(platform::previous_utf8_char(cut, cut.size()));
        if (f.text_extent(ui::FontFamily::Proportional, size, cut + "…").x <= width) break;
    }
    return cut + "…";
}

void paint_text(ui::Frame& f, ui::FontFamily family, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    // Passing both ends of the text lets a string_view without a terminating null be drawn.
    ImGui::GetWindowDrawList()->AddText(f.font(family, size), size, at, colour, text.data(), text.data() + text.size());
}

// Left-aligned, vertically centred on y.
void paint_centred(ui::Frame& f, ui::FontFamily family, float size, float x, float y, ImU32 colour, std::string_view text) {
    const float h = f.text_extent(family, size, text).y;
    paint_text(f, family, size, ImVec2(x, y - h / 2), colour, text);
}

// menu_row sets at most one of the two flags.
struct Row {
    bool clicked = false;
    bool right_clicked = false;
};

// Submits one invisible button over the whole row, then paints over its rectangle. The pushed `id`
// keeps the shared name "row" distinct, so ids must differ within the menu.
Row menu_row(ui::Frame& f, const Palette& c, float width, std::string_view id, std::string_view icon,
             std::string_view label, std::string_view hint) {
    ImGui::PushID(id.data(), id.data() + id.size());
    Row row;
    row.clicked = ImGui::InvisibleButton("row", ImVec2(width, kNewTabRowHeight),
                                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // The button reports a click for either mouse button; a right button released in this frame
    // marks it as a right click instead.
    if (row.clicked && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
        row.clicked = false;
        row.right_clicked = true;
    }
    ImGui::PopID();
    const ImVec2 min = ImGui::GetItemRectMin();
    // A row scrolled out of view still takes its space and reports its click, but skips measuring
    // and painting.
    if (!ImGui::IsRectVisible(min, ImGui::GetItemRectMax())) return row;
    if (ImGui::IsItemHovered()) {
        f.set_cursor(ui::CursorIcon::PointingHand);
        ImGui::GetWindowDrawList()->AddRectFilled(min, ImGui::GetItemRectMax(), c.hover, kRowRadius);
    }
    const float mid = min.y + kNewTabRowHeight / 2;
    paint_centred(f, ui::FontFamily::Proportional, kIconSize, min.x + kIconX, mid, c.icon, icon);
    float hint_width = 0;
    if (!hint.empty()) {
        hint_width = f.text_extent(ui::FontFamily::Monospace, kHintSize, hint).x;
        paint_centred(f, ui::FontFamily::Monospace, kHintSize, min.x + width - kHintRight - hint_width, mid, c.secondary, hint);
    }
    // The label gets what the hint leaves, with a gap of 8. In a row 300 wide, a hint of 80 leaves
    // 300 - 34 - 12 - 88 = 166, and no hint leaves 254.
    const float room = width - kLabelX - kHintRight - (hint.empty() ? 0 : hint_width + 8);
    paint_centred(f, ui::FontFamily::Proportional, kLabelSize, min.x + kLabelX, mid, c.label, fit(f, kLabelSize, label, room));
    return row;
}

void separator(float width) {
    ImGui::Dummy(ImVec2(width, 4));
    widgets::draw_menu_separator(width);
    ImGui::Dummy(ImVec2(width, 4));
}

// Uses a Dummy instead of a button, so the row takes space and shows hover text but yields no
// action. Its two lines of text are centred 11 and 25 below the top.
void error_row(ui::Frame& f, const Palette& c, float width, const tab_configs::ConfigError& error) {
    ImGui::Dummy(ImVec2(width, kNewTabErrorRowHeight));
    // The row has room for the message's start only; its line and column
    // are read on hover.
    widgets::hover_text(error.file_name + " failed to parse:\n" + error.message);
    const ImVec2 min = ImGui::GetItemRectMin();
    if (!ImGui::IsRectVisible(min, ImGui::GetItemRectMax())) return;
    paint_centred(f, ui::FontFamily::Proportional, kIconSize, min.x + kIconX, min.y + 11, c.warning, "⚠");
    const float room = width - kLabelX - 6;
    paint_centred(f, ui::FontFamily::Proportional, kLabelSize, min.x + kLabelX, min.y + 11, c.label,
                  fit(f, kLabelSize, error.file_name + " failed to parse", room));
    paint_centred(f, ui::FontFamily::Proportional, kHintSize, min.x + kLabelX, min.y + 25, c.secondary,
                  fit(f, kHintSize, pane::first_line_truncated(error.message, kErrorChars), room));
}

bool is_default(const tab_configs::LoadedTabConfig& config, const std::optional<fs::path>& default_path) {
    // A configuration without a path is never the default, which matches ToggleDefault refusing an
    // empty path.
    return default_path && !config.path.empty() && platform::same_path(config.path, *default_path);
}

// Writes `action` only when a row is clicked and otherwise leaves it as it came. Sections with
// nothing to show also omit their separator.
void menu_rows(ui::Frame& f, const Palette& c, float width, const NewTabMenuInputs& in, std::optional<NewTabAction>& action) {
    // Ctrl+T opens the default configuration when one is loaded: the key is
    // named on the row it opens.
    const bool has_default = std::any_of(in.configs.begin(), in.configs.end(),
                                         [&](const auto& config) { return is_default(config, in.default_path); });
    if (menu_row(f, c, width, "new_tab", "▦", "New tab", has_default ? "" : "Ctrl+T").clicked)
        action = NewTabAction{Kind::NewTab, 0};
    if (!in.configs.empty()) {
        separator(width);
        // Rows of one height: only those in view are drawn.
        ImGuiListClipper clipper;
        // The clipper works out positions from this height alone, so each row must be exactly
        // kNewTabRowHeight tall with no spacing between rows; the caller sets item spacing to zero
        // for that.
        clipper.Begin(static_cast<int>(in.configs.size()), kNewTabRowHeight);
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const tab_configs::LoadedTabConfig& config = in.configs[static_cast<std::size_t>(i)];
                const bool marked = is_default(config, in.default_path);
                // The id comes from the index, so two configurations with the same name don't
                // collide.
                const std::string id = "config" + std::to_string(i);
                const Row row = menu_row(f, c, width, id, marked ? "★" : "▷", config.config.name, marked ? "default · Ctrl+T" : "");
                if (row.clicked) action = NewTabAction{Kind::OpenConfig, static_cast<std::size_t>(i)};
                if (row.right_clicked) action = NewTabAction{Kind::ToggleDefault, static_cast<std::size_t>(i)};
            }
        }
    }
    if (!in.errors.empty()) {
        separator(width);
        for (const tab_configs::ConfigError& error : in.errors) error_row(f, c, width, error);
    }
    if (!in.tracked_repos.empty() || in.offer_tracking) {
        separator(width);
        for (std::size_t i = 0; i < in.tracked_repos.size(); ++i) {
            const std::string label = "Worktree: " + repos::repo_folder_name(in.tracked_repos[i]);
            if (menu_row(f, c, width, "worktree" + std::to_string(i), "⑂", label, "").clicked)
                action = NewTabAction{Kind::CreateWorktree, i};
        }
        if (in.offer_tracking && menu_row(f, c, width, "track", "+", "Track this repo for worktrees", "").clicked)
            action = NewTabAction{Kind::TrackRepo, 0};
    }
    separator(width);
    if (menu_row(f, c, width, "new_config", "+", "New Tab Config", "").clicked) action = NewTabAction{Kind::NewTabConfig, 0};
    ImGui::Dummy(ImVec2(width, 2));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const std::string note = "right-click a config → set Ctrl+T default";
    const ImVec2 size = f.text_extent(ui::FontFamily::Proportional, kNoteSize, note);
    paint_text(f, ui::FontFamily::Proportional, kNoteSize, ImVec2(at.x + kIconX, at.y), c.secondary, note);
    // Text painted through the draw list does not move the cursor; this reserves the note's height
    // so that the auto-sized child includes it.
    ImGui::Dummy(ImVec2(width, size.y));
}

void open_new_config_file(Workspace& ws, const fs::path& file) {
    open_file_in_review_editor(ws, file.parent_path(), file);
    // Set after the editor is opened, so this message replaces any status left by that call.
    ws.status = "Created " + shell::tilde_path(file.string());
}

} // namespace

// Outside a repository the answer is false; inside one, an empty tracked list gives true. Paths
// are compared with same_path, as for the default configuration.
bool offers_tracking(const std::optional<fs::path>& repo_top_level, const std::vector<fs::path>& tracked_repos) {
    if (!repo_top_level) return false;
    return std::none_of(tracked_repos.begin(), tracked_repos.end(),
                        [&](const fs::path& repo) { return platform::same_path(repo, *repo_top_level); });
}

std::optional<NewTabAction> show_new_tab_menu(ui::Frame& f, ImVec2 anchor, const NewTabMenuInputs& in, bool light) {
    const Palette c = palette(light);
    const ui::Rect screen = f.screen_rect();
    // Pulls the menu left when it would cross the right margin: in a window 1000 wide, a menu of
    // 300 anchored at 900 lands at 696. In a window too narrow for it the outer max wins and the
    // left margin is kept.
    const float x = std::max(screen.min.x + kWindowMargin,
                             std::min(anchor.x, screen.max.x - kWindowMargin - kNewTabMenuWidth));
    const float y = std::max(screen.min.y, anchor.y);
    const float inner = kNewTabMenuWidth - 2 * kPad;
    std::optional<NewTabAction> action;
    if (f.begin_area(ui::area("new_tab_menu", ui::Layer::Tooltip).at(ImVec2(x, y)))) {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // As the rows decide the height, they are drawn first into channel 1 and the background
        // later into channel 0, which the merge puts underneath.
        d.ChannelsSplit(2);
        d.ChannelsSetCurrent(1);
        const ImVec2 top(x, y);
        ImGui::SetCursorScreenPos(ImVec2(x + kPad, y + kPad));
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        // A screen 800 high allows 680 for the rows; one 250 high would allow 130, so the minimum
        // of 200 applies. Taller content scrolls inside the child.
        const float max_height = std::max(screen.height() - kScrollMargin, kMinScroll);
        ImGui::SetNextWindowSizeConstraints(ImVec2(inner, 0), ImVec2(inner, max_height));
        if (ImGui::BeginChild("new_tab_rows", ImVec2(inner, 0), ImGuiChildFlags_AutoResizeY,
                              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar))
            menu_rows(f, c, inner, in, action);
        // ImGui needs EndChild even when BeginChild returned false, so it stays outside the
        // condition.
        ImGui::EndChild();
        ImGui::PopStyleVar();
        // After EndChild the child itself is the last item, so its rectangle gives the bottom of
        // the rows.
        const ImVec2 bottom(x + kNewTabMenuWidth, ImGui::GetItemRectMax().y + kPad);
        ImGui::SetCursorScreenPos(ImVec2(x, bottom.y));
        ImGui::Dummy(ImVec2(kNewTabMenuWidth, 0));
        d.ChannelsSetCurrent(0);
        d.AddRectFilled(top, bottom, c.fill, kRadius);
        d.AddRect(top, bottom, c.border, kRadius, 0, 1);
        d.ChannelsMerge();
    }
    f.end_area();
    return action;
}

// Returns false for ToggleDefault, whatever its outcome, and true for the other kinds, even when
// an index out of range or a missing repository meant nothing was done.
bool carry_out_new_tab_action(SessionRefs s, const NewTabAction& action) {
    switch (action.kind) {
    case Kind::NewTab: new_terminal_tab(s.ws); break;
    case Kind::OpenConfig:
        if (action.index < s.ws.tab_configs.size()) {
            // Opening works on the same workspace that owns this list, so a copy is passed; a
            // reference would dangle if the list were changed meanwhile.
            const tab_configs::LoadedTabConfig copy = s.ws.tab_configs[action.index];
            open_tab_config(s, copy);
        }
        break;
    case Kind::NewTabConfig:
        if (std::optional<fs::path> file = tab_configs::create_tab_config()) {
            open_new_config_file(s.ws, *file);
            s.repos.refresh_repos = true;
        } else {
            s.ws.status = "Could not create the tab config file";
        }
        break;
    case Kind::CreateWorktree:
        if (action.index < s.tracked_repos.size()) {
            // Copied for the same reason: the call receives the session that holds the tracked
            // list.
            const fs::path repo = s.tracked_repos[action.index];
            start_worktree_creation(s, repo);
        }
        break;
    case Kind::TrackRepo:
        if (s.repo_top_level) palette::request_repo_refresh(s.repos, new_session_directory(s.ws), *s.repo_top_level);
        break;
    case Kind::ToggleDefault: {
        if (action.index >= s.ws.tab_configs.size()) return false;
        const fs::path& path = s.ws.tab_configs[action.index].path;
        if (path.empty()) return false;
        // Choosing the current default clears it and choosing another replaces it: with A as
        // default, A leads to none and B to B. Both branches update the workspace's path along
        // with the set_default_tab_config call, so the two agree and the star can follow.
        if (s.ws.default_tab_config_path && platform::same_path(*s.ws.default_tab_config_path, path)) {
            tab_configs::set_default_tab_config(std::nullopt);
            s.ws.default_tab_config_path.reset();
        } else {
            tab_configs::set_default_tab_config(path);
            s.ws.default_tab_config_path = path;
        }
        return false;
    }
    }
    return true;
}

} // namespace qov::app
