// app/src/chips/view/chip_bar_view.cpp
#include "app/src/chips/view/chip_bar_view.hpp"

#include <array>

#include "app/src/chips/view/dir_picker_view.hpp"
#include "app/src/chips/view/chip_pickers.hpp"
#include "app/src/feature_info/feature_info.hpp"
#include "app/src/widgets/glyphs.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"

namespace qov::chips::view {

namespace {

using chips::ChipBarAction;
using chips::ChipMenu;

// Draws the row of chips for a pane and the menu that is open over it, and returns at most one
// action per frame. draw_chip_bar first drops a menu whose data is gone, then draw_chips lays the
// chips out from left to right, applies clicks to the shared ChipBarState and records where each
// chip landed. show_open_menu runs last and uses those rectangles as anchors, so a menu opened by
// a click appears in the same frame. The choices themselves are turned into commands by the
// toolkit-free functions in chips.
const widgets::Themed kAccent = widgets::theme_pair(widgets::Token::accent);
const widgets::Themed kChipFill = widgets::theme_pair(widgets::Token::fill_chip);
const widgets::Themed kChipBorder = widgets::theme_pair(widgets::Token::stroke);
const widgets::Themed kStrong = widgets::theme_pair(widgets::Token::text_primary);
const widgets::Themed kHoverOverlay = widgets::theme_pair(widgets::Token::hover_overlay);
constexpr float kChipHeight = 26, kChipGap = 8, kLabelSize = 12.5f, kRounding = 7;

// Places an invisible button over a chip or part of one and reports what the mouse does there. The
// hover overlay goes into the draw list at once, so callers draw the chip's frame before this call
// and its icon and text after it; otherwise the fill would hide the overlay or the overlay would
// tint the text.
ChipHit hit_area(ui::Frame& f, const char* id, ImVec2 min, ImVec2 size) {
    ImGui::SetCursorScreenPos(min);
    ChipHit hit;
    hit.clicked = ImGui::InvisibleButton(id, size);
    // This and the item id refer to the last item submitted, so no other widget may come between
    // the button and these reads.
    hit.hovered = ImGui::IsItemHovered();
    hit.id = ImGui::GetItemID();
    hit.rect = ui::Rect{min, ImVec2(min.x + size.x, min.y + size.y)};
    if (hit.hovered) {
        ImGui::GetWindowDrawList()->AddRectFilled(hit.rect.min, hit.rect.max, kHoverOverlay(), kRounding);
        f.set_cursor(ui::CursorIcon::PointingHand);
    }
    return hit;
}

void chip_frame(ImDrawList& d, ImVec2 min, ImVec2 max) {
    d.AddRectFilled(min, max, kChipFill(), kRounding);
    d.AddRect(min, max, kChipBorder(), kRounding, 0, 1.0f);
}

// One frame with two click targets. `rect` covers both and is what the branch menu is anchored to.
struct GitChip {
    ChipHit branch, count;
    ui::Rect rect;
};

// Needed before drawing, to decide whether the chip fits. The sum must stay equal to branch_width
// + count_width in draw_git_chip: 58 fixed units plus both texts, so texts 40 and 20 wide give
// 118.
float git_chip_width(ui::Frame& f, const project::GitInfo& git) {
    const std::string count = "± " + std::to_string(git.changes);
    return 10 + 13 + 6 + f.text_extent(ui::FontFamily::Proportional, kLabelSize, git.branch).x + 9 + 1 + 9 +
           f.text_extent(ui::FontFamily::Proportional, kLabelSize, count).x + 10;
}

// The pane id is part of both button ids, which keeps the git chips of different panes apart.
GitChip draw_git_chip(ui::Frame& f, ImVec2 at, const project::GitInfo& git, std::uint64_t pane_id) {
    const std::string count = "± " + std::to_string(git.changes);
    const float branch_width = 10 + 13 + 6 + f.text_extent(ui::FontFamily::Proportional, kLabelSize, git.branch).x + 9;
    const float count_width = 1 + 9 + f.text_extent(ui::FontFamily::Proportional, kLabelSize, count).x + 10;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    const ImVec2 max(at.x + branch_width + count_width, at.y + kChipHeight);
    chip_frame(d, at, max);
    GitChip chip;
    chip.rect = ui::Rect{at, max};
    chip.branch = hit_area(f, ("chip_git_branch" + std::to_string(pane_id)).c_str(), at, ImVec2(branch_width, kChipHeight));
    // Starts one unit to the right, so the divider belongs to neither target.
    chip.count = hit_area(f, ("chip_git_pm" + std::to_string(pane_id)).c_str(), ImVec2(at.x + branch_width + 1, at.y),
                          ImVec2(count_width - 1, kChipHeight));
    const float middle = at.y + kChipHeight / 2;
    paint_branch_icon(d, ui::Rect{ImVec2(at.x + 10, middle - 6.5f), ImVec2(at.x + 23, middle + 6.5f)});
    ImFont* font = f.font(ui::FontFamily::Proportional, kLabelSize);
    // 29 is the left padding of 10, the icon's 13 and the gap of 6, the same numbers that start
    // branch_width.
    d.AddText(font, kLabelSize, ImVec2(at.x + 29, middle - kLabelSize / 2 - 1), kAccent(), git.branch.c_str());
    const float divider = at.x + branch_width;
    d.AddLine(ImVec2(divider, middle - 7), ImVec2(divider, middle + 7), kChipBorder(), 1.0f);
    d.AddText(font, kLabelSize, ImVec2(divider + 10, middle - kLabelSize / 2 - 1), kStrong(), count.c_str());
    return chip;
}

// Where each chip was drawn this frame, for the menus above them.
struct ChipRects {
    // Empty when the chip was not drawn: there is no such project data or, for git, no room. The
    // directory chip is drawn every frame.
    std::optional<ui::Rect> node, python, rust, go, git;
    ui::Rect directory;
};

// Fills `action` only for a click on the change count; the other clicks change the menu in the
// state. The folder chip comes after the language chips because its label is cut to the width they
// leave.
ChipRects draw_chips(ui::Frame& f, const ChipBarInput& in, ChipBarAction& action) {
    ChipRects rects;
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Handles what the chips have in common once they are drawn: the click, the info card and
    // moving `at` past the chip. Each draw_chip call takes `at` before place changes it, so the
    // order of the calls is the order on screen.
    const auto place = [&](const ChipHit& hit, ChipMenu menu, std::string_view feature) {
        if (hit.clicked) chips::click_chip(in.state, menu, in.working_directory);
        feature_info::show_feature_info(f, hit.id, hit.rect, hit.hovered, feature, widgets::light_theme());
        at.x = hit.rect.max.x + kChipGap;
        return hit.rect;
    };
    const project::ProjectLanguages* p = in.project ? &*in.project : nullptr;
    if (p && p->node) rects.node = place(draw_chip(f, "chip_node", at, 15, p->node->current, [&f](ImDrawList& d, const ui::Rect& r) { widgets::paint_node_badge(f, d, r); }), ChipMenu::NodeVersions, "chips.node");
    if (p && p->python)
        rects.python = place(draw_chip(f, "chip_python", at, 14, p->python->version, widgets::paint_python_badge), ChipMenu::PythonCard, "chips.python");
    if (p && p->rust)
        rects.rust = place(draw_chip(f, "chip_rust", at, 14, p->rust->version, [&f](ImDrawList& d, const ui::Rect& r) { widgets::paint_rust_badge(f, d, r); }), ChipMenu::RustToolchains, "chips.rust");
    if (p && p->go) rects.go = place(draw_chip(f, "chip_go", at, 14, p->go->version, [&f](ImDrawList& d, const ui::Rect& r) { widgets::paint_go_badge(f, d, r); }), ChipMenu::GoCard, "chips.go");
    // The folder takes the room the git chip leaves; a git chip with no room is left out whole.
    const float right = in.right;
    // The width of the folder chip without its label: padding, icon, gap, padding. It has to match
    // the sum in draw_chip for an icon of 14.
    const float chrome = 10 + 14 + 6 + 10;
    const float git_width = p && p->git ? git_chip_width(f, *p->git) + kChipGap : 0;
    // The git chip is drawn only if a minimal folder label still fits beside it. With at.x at 100,
    // that label 20 wide and git_width 158, `right` must be at least 100 + 40 + 20 + 158 = 318.
    const bool git_fits = at.x + chrome + f.text_extent(ui::FontFamily::Proportional, kLabelSize, "\xE2\x80\xA6/x").x + git_width <= right;
    // In the same example with `right` at 500, the label gets 500 - 100 - 40 - 158 = 202, or 360
    // if there is no git chip.
    const float folder_room = right - at.x - chrome - (git_fits ? git_width : 0);
    // Makes the label font current during the call, the same font and size draw_chip uses for the
    // text. The push needs its matching pop.
    ImGui::PushFont(f.font(ui::FontFamily::Proportional, kLabelSize));
    const std::string folder = widgets::fit_path_to_width(in.directory_label, folder_room);
    ImGui::PopFont();
    rects.directory = place(draw_chip(f, "chip_dir", at, 14, folder, widgets::paint_dir_chip_icon), ChipMenu::Directories, "chips.dir");
    if (p && p->git && git_fits) {
        const GitChip git = draw_git_chip(f, at, *p->git, in.pane_id);
        if (git.branch.clicked) chips::click_chip(in.state, ChipMenu::Branches, in.working_directory);
        // Opens no menu: draw_chip_bar returns this action at once, and a menu that was open is
        // not drawn in this frame.
        if (git.count.clicked) action = {ChipBarAction::Kind::OpenReview, {}};
        // Over an open menu the git chip's card would cover the menu.
        const bool quiet = in.state.menu != ChipMenu::None;
        // `quiet` is read after the clicks above, so the click that opens the branch menu also
        // hides the card in that frame.
        feature_info::show_feature_info(f, git.branch.id, git.branch.rect, git.branch.hovered && !quiet, "chips.git", widgets::light_theme());
        feature_info::show_feature_info(f, git.count.id, git.count.rect, git.count.hovered && !quiet, "chips.git", widgets::light_theme());
        rects.git = git.rect;
    }
    return rects;
}

// Leaves the search text and the selection as they are; click_chip resets what a menu needs when
// it opens again.
void close_menu(chips::ChipBarState& state) { state.menu = ChipMenu::None; }

// The optionals are read without checks because draw_chip_bar has already closed a menu without
// data, and a click in draw_chips can only open the menu of a chip that was drawn. Git is the
// exception, since its chip can be missing for lack of room while its data is there.
ChipBarAction show_open_menu(ui::Frame& f, const ChipBarInput& in, const ChipRects& rects) {
    chips::ChipBarState& s = in.state;
    const project::ProjectLanguages* p = in.project ? &*in.project : nullptr;
    switch (s.menu) {
    case ChipMenu::None: break;
    case ChipMenu::NodeVersions: {
        const std::vector<std::string>& rows = p->node->installed;
        const ListPickerResult r = show_list_picker(f, in.pane_id, "node", *rects.node, "Installed", rows,
                                                    chips::current_row(rows, p->node->current), s.selected, 240);
        if (r.kind != ListPickerResult::Kind::None) close_menu(s);
        // r.index counts in the same `rows` that the picker was given, so the two must not be
        // filtered or sorted apart.
        if (r.kind == ListPickerResult::Kind::Chosen) return chips::use_node_version(rows[r.index]);
        break;
    }
    case ChipMenu::Branches: {
        if (!rects.git) {  // the window narrowed under it: the chip is left out
            close_menu(s);
            break;
        }
        const BranchPickerResult r = show_branch_picker(f, in.pane_id, *rects.git, *p->git, s.branch_search,
                                                        s.branch_search_focus, s.selected);
        if (r.kind != BranchPickerResult::Kind::None) close_menu(s);
        if (r.kind == BranchPickerResult::Kind::Chosen) return chips::checkout_branch(r.branch);
        break;
    }
    case ChipMenu::PythonCard: {
        const chips::ChipCard card = chips::python_card(*p->python);
        if (show_chip_menu(f, in.pane_id, *rects.python, card.title, card.rows)) close_menu(s);
        break;
    }
    case ChipMenu::RustToolchains: {
        const std::vector<std::string>& rows = p->rust->toolchains;
        // With no toolchains to choose from, the chip shows a plain card with the version instead
        // of an empty list.
        if (rows.empty()) {
            const chips::ChipCard card = chips::rust_card(*p->rust);
            if (show_chip_menu(f, in.pane_id, *rects.rust, card.title, card.rows)) close_menu(s);
            break;
        }
        const ListPickerResult r = show_list_picker(f, in.pane_id, "rust", *rects.rust, "Toolchains", rows,
                                                    chips::current_row(rows, p->rust->default_toolchain), s.selected, 330);
        if (r.kind != ListPickerResult::Kind::None) close_menu(s);
        if (r.kind == ListPickerResult::Kind::Chosen) return chips::use_rust_toolchain(rows[r.index]);
        break;
    }
    case ChipMenu::GoCard: {
        const chips::ChipCard card = chips::go_card(*p->go);
        if (show_chip_menu(f, in.pane_id, *rects.go, card.title, card.rows)) close_menu(s);
        break;
    }
    case ChipMenu::Directories: {
        const chips::DirPickerResult r = show_dir_picker(f, in.pane_id, rects.directory, in.working_directory,
                                                                   s.dir_picker, widgets::light_theme());
        // Choosing, revealing and dismissing all close the menu; only None keeps it open for the
        // next frame.
        if (r.kind != chips::DirPickerResult::Kind::None) close_menu(s);
        // None and Close come back as an empty action, so the result needs no test here.
        return chips::directory_choice(r);
    }
    }
    return {};
}

} // namespace

// The chip is as wide as its content: an icon of 14 and a label 50 wide give 10 + 14 + 6 + 50 + 10
// = 90. The caller must cut a long label beforehand, as draw_chips does for the folder.
ChipHit draw_chip(ui::Frame& f, const char* id, ImVec2 at, float icon_size, const std::string& label,
                  const IconPainter& icon) {
    const ImVec2 label_size = f.text_extent(ui::FontFamily::Proportional, kLabelSize, label);
    const float width = 10 + icon_size + 6 + label_size.x + 10;
    ImDrawList& d = *ImGui::GetWindowDrawList();
    chip_frame(d, at, ImVec2(at.x + width, at.y + kChipHeight));
    const ChipHit hit = hit_area(f, id, at, ImVec2(width, kChipHeight));
    const float middle = at.y + kChipHeight / 2;
    // The painter gets a square centred on the chip's height, to the right of the padding.
    icon(d, ui::Rect{ImVec2(at.x + 10, middle - icon_size / 2), ImVec2(at.x + 10 + icon_size, middle + icon_size / 2)});
    d.AddText(f.font(ui::FontFamily::Proportional, kLabelSize), kLabelSize,
              ImVec2(at.x + 10 + icon_size + 6, middle - label_size.y / 2), kAccent(), label.c_str());
    return hit;
}

chips::ChipBarAction draw_chip_bar(ui::Frame& f, const ChipBarInput& in) {
    // Must come before any drawing: project data can vanish between frames while its menu is open,
    // and show_open_menu reads that data unchecked.
    if (!chips::chip_menu_has_data(in.state.menu, in.project)) in.state.menu = ChipMenu::None;
    ChipBarAction action;
    const ChipRects rects = draw_chips(f, in, action);
    // The change count was clicked; its action takes the place of whatever an open menu might have
    // answered.
    if (action.kind != ChipBarAction::Kind::None) return action;
    return show_open_menu(f, in, rects);
}

} // namespace qov::chips::view
