// app/src/app/frame/surfaces.cpp
#include "app/src/app/frame/surfaces.hpp"

#include <algorithm>
#include <variant>

#include "imgui_internal.h"

#include "app/src/app/frame/account_session.hpp"
#include "app/src/app/frame/commands.hpp"
#include "app/src/app/frame/overlays.hpp"
#include "app/src/app/frame/palette_session.hpp"
#include "app/src/app/frame/session_overlays.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "app/src/app/settings_view/inbox_view.hpp"
#include "app/src/app/settings_view/permissions_card.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/permissions_ack.hpp"
#include "app/src/markdown_view/links.hpp"
#include "app/src/palette/view/whats_new.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/widgets/widgets.hpp"
#include "update/view/update_dialog.hpp"

namespace qov::app {

namespace {

// The tools panel's column and the review page are drawn only while the
// settings window does not take the central area.
bool tools_view_shown(const App& app, tools::ToolsView view) {
    return !app.settings_window && app.tools_panel.open && app.tools_panel.view == view;
}

// Null means either that the draft is out of sight or that the editor holds another kind of
// object, so callers need just one test. The pointer leads into the editor's variant and must not
// be kept once that object changes.
const tools::EnvDraft* shown_env_draft(const App& app) {
    if (app.settings_window || !app.tools_panel.open) return nullptr;
    return std::get_if<tools::EnvDraft>(&app.tools_panel.drive.editor.object);
}

// The same gate as shown_env_draft, for the editor's other draft type. At most one of the two
// returns a pointer, since the variant holds one object at a time.
const tools::TextDraft* shown_text_draft(const App& app) {
    if (app.settings_window || !app.tools_panel.open) return nullptr;
    return std::get_if<tools::TextDraft>(&app.tools_panel.drive.editor.object);
}

// The focused pane's own view: pickers inside it are in sight while the
// panes are.
pane::Pane* shown_focused_pane(App& app) {
    // The settings window and the runs page both take the panes' place, so a picker left open
    // beneath them does not count as open.
    if (app.settings_window || app.agent_runs_open) return nullptr;
    return focused_pane(app);
}

// Used by two rows: the menu's own, and the toolkit popup row, which leaves this menu's popup out
// of its count.
bool value_source_open(const App& app) {
    const tools::EnvDraft* draft = shown_env_draft(app);
    return draft && draft->source_menu.has_value();
}

// Reads Dear ImGui's internal popup stack, hence the imgui_internal.h include. Nested popups count
// one each, so a popup opened from another gives 2.
int toolkit_popups_open() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }

void close_toolkit_popups() {
    // Level 0 closes the whole stack and true gives the focus back to the window beneath. The test
    // comes first because ImGui asserts that the level lies below the stack's size, which fails
    // for an empty stack.
    if (toolkit_popups_open() > 0) ImGui::ClosePopupToLevel(0, true);
}

// Dereferences update_install, so it must be reached through its table row, whose open test makes
// sure that a value is there.
void draw_update_dialog(App& app, ui::Frame& f, SurfaceOutputs&) {
    widgets::update_backdrop(f);
    const std::optional<update::UpdateDialogAction> action = update::view::show_update_dialog(f, *app.update_install);
    // A true result from carrying out the action closes the application's window, not just the
    // dialog.
    if (action && carry_out_update_action(app, *action)) f.window().close();
}

// A click outside the open popup closes it and nothing else of the inbox
// acts in that frame; a row closes it and opens its pane.
void draw_inbox(App& app, ui::Frame& f, SurfaceOutputs& out) {
    const InboxClicks clicks = show_notifications_popup(f, app.notifications, ImVec2(app.inbox_anchor.x, app.inbox_anchor.y),
                                                        std::chrono::steady_clock::now());
    if (clicks.dismissed) {
        app.inbox_open = false;
        return;
    }
    if (clicks.mark_all) core::mark_all_read(app.notifications);
    if (clicks.pane) {
        app.inbox_open = false;
        // The pane is handed to the caller through the outputs; this function does not change the
        // focus itself.
        out.notification_pane = clicks.pane;
    }
}

// The card stays until dismissed; each dismissal is recorded.
void draw_permissions_card(App& app, ui::Frame& f, SurfaceOutputs&) {
    // True means that the card is still up. On false the flag is cleared and the acknowledgement
    // is written to the configuration directory, in that one frame.
    if (draw_permissions_setup(f)) return;
    app.show_permissions_setup = false;
    core::write_permissions_ack(core::config_dir());
}

void draw_link_confirm(App& app, ui::Frame& f, SurfaceOutputs&) {
    // Without a returned line the status text keeps what it had.
    if (std::optional<std::string> line = markdown_view::show_link_confirm(f, widgets::light_theme())) app.status.status = std::move(*line);
}

// The three fields are cleared together so that the next rename starts without the old text or a
// leftover focus request.
void end_rename(App& app) {
    app.ws.renaming.reset();
    app.ws.rename_text.clear();
    app.ws.rename_focus = false;
}

using O = SurfaceOutputs;
using K = KeyHolder;

// The table. A surface's row names where its open state lives; a new
// alternative of Surface without a row here does not compile.
constexpr SurfaceRow row_of(SettingsOpen) {
    // The fields are the name, who holds the keys, the open test, the Escape closer and the
    // drawing function. A null closer leaves Escape unread for the view's own code, and a null
    // drawing function means that draw_window_surfaces skips the surface.
    return {"settings window", K::Page, [](App& a, ui::Frame&) { return a.settings_window.has_value(); }, nullptr, nullptr};
}
constexpr SurfaceRow row_of(RunsPageOpen) {
    // The page counts as closed while the settings window covers it, though its flag stays set. It
    // returns as a newly opened surface once the settings close.
    return {"runs page", K::Page, [](App& a, ui::Frame&) { return a.agent_runs_open && !a.settings_window; }, nullptr,
            nullptr};
}
constexpr SurfaceRow row_of(RenameOpen) {
    return {"rename field", K::TextField, [](App& a, ui::Frame&) { return a.ws.renaming.has_value(); }, end_rename,
            nullptr};
}
constexpr SurfaceRow row_of(TabBarOptionsOpen) {
    return {"tab bar options", K::Popup,
            [](App& a, ui::Frame&) { return a.tab_bar_options_open && a.tab_settings.use_vertical_tabs && !a.settings_window; },
            [](App& a) { a.tab_bar_options_open = false; }, nullptr};
}
constexpr SurfaceRow row_of(ExplorerMenuOpen) {
    return {"explorer menu", K::Popup,
            [](App& a, ui::Frame&) {
                return tools_view_shown(a, tools::ToolsView::Explorer) && a.tools_panel.files.explorer.menu.has_value();
            },
            [](App& a) {
                // The armed delete goes with the menu, so a menu opened later does not start with
                // a deletion half confirmed.
                a.tools_panel.files.explorer.menu.reset();
                a.tools_panel.files.explorer.delete_armed.reset();
            },
            nullptr};
}
constexpr SurfaceRow row_of(DriveNewMenuOpen) {
    return {"Drive new menu", K::Popup,
            [](App& a, ui::Frame&) { return tools_view_shown(a, tools::ToolsView::Drive) && a.tools_panel.drive.new_menu_open; },
            [](App& a) { a.tools_panel.drive.new_menu_open = false; }, nullptr};
}
constexpr SurfaceRow row_of(ValueSourceMenuOpen) {
    return {"value-source menu", K::Popup, [](App& a, ui::Frame&) { return value_source_open(a); },
            [](App& a) {
                // The draft's state and the ImGui popup that shows it are closed together. With
                // the draft reset alone, the popup left on the toolkit's stack would count as one
                // against zero and be taken for a toolkit popup of its own.
                if (auto* draft = std::get_if<tools::EnvDraft>(&a.tools_panel.drive.editor.object)) draft->source_menu.reset();
                close_toolkit_popups();
            },
            nullptr};
}
constexpr SurfaceRow row_of(NotebookInsertMenuOpen) {
    // Escape is not handled from the table here: with a null closer, close_top_on_escape returns
    // before it reads the key.
    return {"notebook insert menu", K::Popup,
            [](App& a, ui::Frame&) {
                const tools::TextDraft* draft = shown_text_draft(a);
                return draft && draft->menu_open;
            },
            nullptr, nullptr};
}
constexpr SurfaceRow row_of(ReviewBasePickerOpen) {
    return {"review base picker", K::Popup,
            [](App& a, ui::Frame&) { return !a.settings_window && a.ws.review && a.ws.review->picker_open; }, nullptr,
            nullptr};
}
constexpr SurfaceRow row_of(DeleteAllConfirmOpen) {
    // Escape just hides the question; nothing is deleted by this closer.
    return {"delete-all confirmation", K::Popup,
            [](App& a, ui::Frame&) { return tools_view_shown(a, tools::ToolsView::Memory) && a.tools_panel.memory.delete_dialog_open; },
            [](App& a) { a.tools_panel.memory.delete_dialog_open = false; }, nullptr};
}
constexpr SurfaceRow row_of(HistoryPickerOpen) {
    return {"history picker", K::PanePicker,
            [](App& a, ui::Frame&) {
                // The open test looks at the focused pane alone, so moving the focus to another
                // pane takes this surface off the stack even if the first pane's picker flag stays
                // set.
                const pane::Pane* pane = shown_focused_pane(a);
                return pane && pane->history_picker.open;
            },
            nullptr, nullptr};
}
constexpr SurfaceRow row_of(ConversationPickerOpen) {
    return {"conversation picker", K::PanePicker,
            [](App& a, ui::Frame&) {
                const pane::Pane* pane = shown_focused_pane(a);
                return pane && pane->picker_open;
            },
            nullptr, nullptr};
}
constexpr SurfaceRow row_of(ChipMenuOpen) {
    return {"chip menu", K::PanePicker,
            [](App& a, ui::Frame&) {
                // The chip bar keeps a single menu value rather than a flag per menu, so changing
                // from one chip menu to another leaves this surface in its place on the stack.
                const pane::Pane* pane = shown_focused_pane(a);
                return pane && pane->chip_bar.menu != chips::ChipMenu::None;
            },
            nullptr, nullptr};
}
constexpr SurfaceRow row_of(AgentInputMenuOpen) {
    return {"agent input menu", K::PanePicker,
            [](App& a, ui::Frame&) {
                const pane::Pane* pane = shown_focused_pane(a);
                // The agent's menus count only with a session present, out of its background view,
                // and while the pane is not interactive. This test also guards the dereference
                // below it.
                if (!pane || !pane->agent || pane->agent->background_view || pane->interactive) return false;
                const agent::session::AgentSession& s = *pane->agent;
                // The three menus share one surface, so going straight from one to another does
                // not reorder the stack.
                return s.model_menu.has_value() || s.input_popup != 0 || s.history_picker.open;
            },
            nullptr, nullptr};
}
constexpr SurfaceRow row_of(ToolkitPopupOpen) {
    // The value-source menu has a row of its own, so its popup is subtracted. With that menu open,
    // one popup gives 1 > 1 and is not counted, while a second gives 2 > 1 and is; with it closed,
    // a single popup is enough.
    return {"toolkit popup", K::Popup,
            [](App& a, ui::Frame&) { return toolkit_popups_open() > (value_source_open(a) ? 1 : 0); },
            [](App&) { close_toolkit_popups(); }, nullptr};
}
constexpr SurfaceRow row_of(PaneMenuOpen) {
    // An overlay row must name a drawing function, since draw_window_surfaces draws it above the
    // rest of the window. The captureless lambdas adapt functions of other signatures to the
    // table's function pointers.
    return {"pane menu", K::Overlay, [](App& a, ui::Frame&) { return a.pane_menu.open; },
            [](App& a) { a.pane_menu.open = false; }, [](App& a, ui::Frame& f, O&) { draw_pane_menu(a, f); }};
}
constexpr SurfaceRow row_of(AccountMenuOpen) {
    return {"account menu", K::Overlay, [](App& a, ui::Frame&) { return a.account_menu.open; },
            [](App& a) { a.account_menu.open = false; }, [](App& a, ui::Frame& f, O&) { run_account_menu(a, f); }};
}
constexpr SurfaceRow row_of(NewSessionMenuOpen) {
    return {"new-session menu", K::Overlay, [](App& a, ui::Frame&) { return a.new_session_menu.open; },
            [](App& a) { a.new_session_menu.open = false; }, [](App& a, ui::Frame& f, O&) { run_new_tab_menu(a, f); }};
}
constexpr SurfaceRow row_of(InboxOpen) {
    return {"inbox", K::Overlay, [](App& a, ui::Frame&) { return a.inbox_open; }, [](App& a) { a.inbox_open = false; },
            draw_inbox};
}
constexpr SurfaceRow row_of(ShortcutsReferenceOpen) {
    return {"shortcuts reference", K::Overlay, [](App& a, ui::Frame&) { return a.shortcuts_editor_open; },
            // One Escape closes the quick reference beside it as well.
            [](App& a) { a.shortcuts_editor_open = a.shortcuts_pane_open = false; },
            [](App& a, ui::Frame& f, O&) { draw_shortcuts_editor(f, a); }};
}
constexpr SurfaceRow row_of(AboutCardOpen) {
    return {"about card", K::Overlay, [](App& a, ui::Frame&) { return a.about_open; }, [](App& a) { a.about_open = false; },
            [](App& a, ui::Frame& f, O&) { draw_about_card(f, a); }};
}
constexpr SurfaceRow row_of(WhatsNewOpen) {
    return {"what's new", K::Overlay, [](App& a, ui::Frame&) { return a.whats_new_open; },
            [](App& a) { a.whats_new_open = false; }, [](App& a, ui::Frame& f, O&) { palette::view::show_whats_new(f, a.whats_new_open); }};
}
constexpr SurfaceRow row_of(PermissionsCardOpen) {
    // With no closer, Escape does not dismiss the card from the table, so the flag is cleared and
    // the acknowledgement written in one place, draw_permissions_card.
    return {"permissions card", K::Overlay, [](App& a, ui::Frame&) { return a.show_permissions_setup; }, nullptr,
            draw_permissions_card};
}
constexpr SurfaceRow row_of(SignInCardOpen) {
    return {"sign-in card", K::Overlay, [](App& a, ui::Frame&) { return a.sign_in.visible; }, nullptr,
            [](App& a, ui::Frame& f, O&) { run_sign_in_card(a, f); }};
}
constexpr SurfaceRow row_of(PaletteOpen) {
    // The palette gets Escape itself: a null closer keeps close_top_on_escape from consuming the
    // key before run_palette is called.
    return {"palette", K::Overlay, [](App& a, ui::Frame&) { return a.palette.open; }, nullptr,
            [](App& a, ui::Frame& f, O&) { run_palette(a, f); }};
}
constexpr SurfaceRow row_of(ParamDialogOpen) {
    return {"parameter dialog", K::Overlay, [](App& a, ui::Frame&) { return a.config_launch.has_value(); }, nullptr,
            [](App& a, ui::Frame& f, O&) { run_config_launch(a, f); }};
}
constexpr SurfaceRow row_of(AdoptionDialogOpen) {
    // Either state keeps the dialog open, so it holds its place on the stack when one gives way to
    // the other within a frame.
    return {"adoption dialog", K::Overlay,
            [](App& a, ui::Frame&) { return a.adoption.has_value() || a.adoption_move.has_value(); }, nullptr,
            [](App& a, ui::Frame& f, O&) { run_adoption_dialog(a, f); }};
}
constexpr SurfaceRow row_of(CloseConfirmOpen) {
    // Escape drops the pending question without carrying out the close it asked about.
    return {"close confirmation", K::Overlay, [](App& a, ui::Frame&) { return a.close_confirm.has_value(); },
            [](App& a) { a.close_confirm.reset(); }, [](App& a, ui::Frame& f, O&) { draw_close_confirm(f, a); }};
}
constexpr SurfaceRow row_of(UpdateDialogOpen) {
    return {"update dialog", K::Overlay, [](App& a, ui::Frame&) { return a.update_install.has_value(); }, nullptr,
            draw_update_dialog};
}
constexpr SurfaceRow row_of(LinkConfirmOpen) {
    // The pending link is kept with the frame rather than in App, which is why the open tests take
    // the frame as well.
    return {"link confirmation", K::Overlay,
            [](App&, ui::Frame& f) { return markdown_view::link_prompt(f).pending.has_value(); }, nullptr, draw_link_confirm};
}

// Builds one row for each alternative of Surface by calling row_of with a value of that type, so
// the overload picks the row. The rows follow the variant's order, whatever the order of the
// functions above.
template <std::size_t... I> constexpr std::array<SurfaceRow, sizeof...(I)> rows_of(std::index_sequence<I...>) {
    return {row_of(std::variant_alternative_t<I, Surface>{})...};
}
// Row i belongs to the alternative with index i; surface_row and surface_at both depend on this.
constexpr auto kRows = rows_of(std::make_index_sequence<std::variant_size_v<Surface>>{});

// Fails for a row without an open test, and for one where being an overlay and having a drawing
// function disagree. A Popup row with a drawing function, for example, compares false with true
// and stops the build.
constexpr bool rows_are_whole() {
    for (const SurfaceRow& row : kRows)
        if (!row.is_open || (row.holder == K::Overlay) != (row.draw != nullptr)) return false;
    return true;
}
static_assert(rows_are_whole(), "every surface says when it is open; exactly those over the window draw there");

// Makes a variant from an index known only at run time. The fold tries each alternative in turn
// and assigns the one whose position equals the index. An index out of range would leave the first
// alternative, so callers pass positions within kRows.
template <std::size_t... I> Surface surface_at(std::size_t index, std::index_sequence<I...>) {
    Surface out;
    ((index == I ? (out = std::variant_alternative_t<I, Surface>{}, 0) : 0), ...);
    return out;
}

} // namespace

// The variant's index is also the row's position, so the lookup needs no search.
const SurfaceRow& surface_row(const Surface& surface) { return kRows[surface.index()]; }

// Brings the stack in line with the open states: closed surfaces are removed, then new ones are
// pushed on top. Those still open keep their places, so [A, B, C] with B closed and D opened
// becomes [A, C, D]. Surfaces that opened since the last call enter in table order, whichever was
// really first.
void sync_open_surfaces(App& app, ui::Frame& f) {
    std::vector<Surface>& stack = app.open_surfaces.stack;
    // What lay under a surface that closed shows no hover from the pointer
    // the surface had (the settings page's × sits on the pane's ×).
    if (std::erase_if(stack, [&](const Surface& s) { return !surface_row(s).is_open(app, f); }) > 0)
        f.hold_pointer_until_moved();
    // The stack is checked before the open test, so a surface already on it is not pushed twice.
    for (std::size_t i = 0; i < kRows.size(); ++i)
        if (!surface_is_on(app.open_surfaces, i) && kRows[i].is_open(app, f))
            stack.push_back(surface_at(i, std::make_index_sequence<std::variant_size_v<Surface>>{}));
}

// The pointer leads into the stack's vector, so it must not be used after a sync, which may erase
// or add entries.
const Surface* top_surface(const App& app) {
    return app.open_surfaces.stack.empty() ? nullptr : &app.open_surfaces.stack.back();
}

bool overlay_open(const App& app) {
    // Menus and pickers inside a view hand the keys back themselves: to the
    // field they belong to, or to the prompt.
    for (const Surface& s : app.open_surfaces.stack) {
        // Searches the whole stack rather than its top, so an overlay still counts with a popup
        // above it. Popup and PanePicker entries are passed over.
        const KeyHolder holder = surface_row(s).holder;
        if (holder == KeyHolder::Overlay || holder == KeyHolder::Page || holder == KeyHolder::TextField) return true;
    }
    return false;
}

// Closes at most one surface for a press, and works on the stack as it was last synced.
void close_top_on_escape(App& app, ui::Frame& f) {
    const Surface* top = top_surface(app);
    if (!top) return;
    const SurfaceRow& row = surface_row(*top);
    // The closer is tested first so that Escape is consumed only when it will be used. Otherwise
    // the key stays available to the surface's own code.
    if (!row.close_on_escape || !f.consume_key(ui::kNoModifiers, ImGuiKey_Escape)) return;
    row.close_on_escape(app);
    // Synced again so that top_surface and overlay_open stop reporting the closed surface within
    // this frame.
    sync_open_surfaces(app, f);
}

void draw_window_surfaces(App& app, ui::Frame& f, SurfaceOutputs& out) {
    sync_open_surfaces(app, f);
    // Drawing one may close it or open another; this frame draws those open
    // now, in this order.
    const std::vector<Surface> order = app.open_surfaces.stack;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SurfaceRow& row = surface_row(order[i]);
        // The open test is repeated because a surface drawn earlier in this loop may have closed
        // this one, and drawing functions such as draw_update_dialog rely on their state being
        // there.
        if (!row.draw || !row.is_open(app, f)) continue;
        // Keys are held back from each surface but the last in the order: of three overlays the
        // first two are held and the third gets them. The last place counts even if that surface
        // is not drawn here, so an overlay beneath a popup is held as well.
        f.hold_keys(i + 1 != order.size());
        row.draw(app, f, out);
    }
    // The hold is lifted after the loop so that it does not carry over to whatever reads keys
    // next, even when the last surface drawn was held.
    f.hold_keys(false);
}

} // namespace qov::app
