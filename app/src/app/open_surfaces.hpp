// app/src/app/open_surfaces.hpp
#pragma once
#include <cstddef>
#include <variant>
#include <vector>

namespace qov::app {

// Everything the window can open over, beside or inside the panes, one
// alternative each. The state of each lives with its subsystem; the stack
// keeps which of them are open and in what order they opened. UI thread.

// Pages in place of the panes.
struct SettingsOpen {};
struct RunsPageOpen {};
// Fields and menus drawn by the tab bar and the tools panel.
struct RenameOpen {};
struct TabBarOptionsOpen {};
struct ExplorerMenuOpen {};
struct DriveNewMenuOpen {};
struct ValueSourceMenuOpen {};
struct NotebookInsertMenuOpen {};
struct ReviewBasePickerOpen {};
struct DeleteAllConfirmOpen {};
// Pickers and menus inside the focused pane.
struct HistoryPickerOpen {};
struct ConversationPickerOpen {};
struct ChipMenuOpen {};
struct AgentInputMenuOpen {};
// A popup of the toolkit opened by a view (a block's "⋮" menu, a card's
// right-click menu, the fleet's overflow rows).
struct ToolkitPopupOpen {};
// Menus and cards over the window.
struct PaneMenuOpen {};
struct AccountMenuOpen {};
struct NewSessionMenuOpen {};
struct InboxOpen {};
struct ShortcutsReferenceOpen {};
struct AboutCardOpen {};
struct WhatsNewOpen {};
struct PermissionsCardOpen {};
struct SignInCardOpen {};
struct PaletteOpen {};
struct ParamDialogOpen {};
struct AdoptionDialogOpen {};
struct CloseConfirmOpen {};
struct UpdateDialogOpen {};
struct LinkConfirmOpen {};

// Surfaces that open in the same frame are pushed in this order.
using Surface =
    std::variant<SettingsOpen, RunsPageOpen, RenameOpen, TabBarOptionsOpen, ExplorerMenuOpen, DriveNewMenuOpen,
                 ValueSourceMenuOpen, NotebookInsertMenuOpen, ReviewBasePickerOpen, DeleteAllConfirmOpen,
                 HistoryPickerOpen, ConversationPickerOpen, ChipMenuOpen, AgentInputMenuOpen, ToolkitPopupOpen,
                 PaneMenuOpen, AccountMenuOpen, NewSessionMenuOpen, InboxOpen, ShortcutsReferenceOpen, AboutCardOpen,
                 WhatsNewOpen, PermissionsCardOpen, SignInCardOpen, PaletteOpen, ParamDialogOpen, AdoptionDialogOpen,
                 CloseConfirmOpen, UpdateDialogOpen, LinkConfirmOpen>;

// Opening pushes, closing erases; the last one is the top.
struct OpenSurfaces {
    std::vector<Surface> stack;
};

inline bool surface_is_on(const OpenSurfaces& open, std::size_t index) {
    for (const Surface& s : open.stack)
        if (s.index() == index) return true;
    return false;
}
template <class T> bool surface_is_on(const OpenSurfaces& open) {
    return surface_is_on(open, Surface(T{}).index());
}

} // namespace qov::app
