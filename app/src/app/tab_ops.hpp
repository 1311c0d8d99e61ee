// app/src/app/tab_ops.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/src/app/workspace.hpp"

namespace qov::app {

// The application's tab and pane operations, UI thread only. A tab's
// focused pane stays a pane of its tree, and at least one tab that is not a
// background tab always remains.

// Reads the counter and advances it; an operation that then fails still
// consumed the id.
std::uint64_t take_pane_id(Workspace& ws);

// Follows replaced_panes, at most five look-ups: (final id, replaced).
std::pair<std::uint64_t, bool> resolve_pane_id(const Workspace& ws, std::uint64_t id);

std::size_t new_terminal_tab(Workspace& ws);
void new_agent_tab(Workspace& ws);

// Appends a background tab with one new pane in `cwd` (the active tab stays)
// and returns the pane's id.
std::uint64_t open_background_pane(Workspace& ws, const std::optional<std::filesystem::path>& cwd);

void focus_pane(Workspace& ws, std::size_t tab_index, std::uint64_t pane_id);
// The session details card for the pane, over it: the tab that holds it
// becomes the current one, with the pane focused. Nothing when no tab holds it.
void open_session_details(Workspace& ws, std::uint64_t pane_id);
void close_pane(Workspace& ws, std::uint64_t pane_id);
void close_focused_pane(Workspace& ws);
bool split_focused_pane(Workspace& ws, pane::SplitDir dir);

// The block menu's request on the active tab's focused pane, cleared first,
// then split as split_focused_pane does. False when there was none or it failed.
bool apply_split_request(Workspace& ws);
// What a session's row is titled: the pane's own name, else its tab's title
// (every pane of a tab opened from a titled configuration shows it), else
// its agent's conversation title; none for an untitled terminal pane.
std::optional<std::string> session_title(const pane::Tab& tab, const pane::Pane& pane);
// Rename mode for the pane, starting from the label it shows: the tab's
// title for a tab's only pane, else its session title or its folder.
void begin_rename_pane(Workspace& ws, std::uint64_t pane_id);
// Stores the edited text, trimmed, as the label: the tab's title when the
// pane is its tab's only pane, else the pane's own; a blank text removes
// it. Ends the rename either way.
void commit_rename(Workspace& ws);

// The loaded configuration whose path equals default_tab_config_path
// (platform::same_path), or none.
const tab_configs::LoadedTabConfig* default_tab_config(const Workspace& ws);

bool find_conversation_pane(Workspace& ws, const std::filesystem::path& file);
void open_conversation_in_tab(Workspace& ws, const std::filesystem::path& file);
void open_conversation_in_split(Workspace& ws, const std::filesystem::path& file);
// In the pane that asked (its agent view's landing page), unless another
// pane shows it already.
void open_conversation_in_place(Workspace& ws, std::uint64_t pane_id, const std::filesystem::path& file);

// Opening the review page asks git for the repository root on a worker;
// the frame applies the answer with poll_code_review_opening. Outside a
// repository it either says so in the status line or opens a plain page
// that never loads.
void toggle_code_review(Workspace& ws);
enum class NoRepository : bool { Refuse, OpenPlain };
void open_code_review(Workspace& ws, const std::filesystem::path& directory,
                      std::optional<std::filesystem::path> file = std::nullopt,
                      NoRepository no_repository = NoRepository::Refuse, std::uint32_t line = 1);
// A file opened from the tools panel or the palette: in the open page,
// which keeps the panes beside it, else in a new page for its folder; at
// `line` either way.
void open_file_beside_panes(Workspace& ws, const std::filesystem::path& directory, const std::filesystem::path& file,
                            std::uint32_t line);
// A file the program itself made or keeps (settings, a tab config): in the
// open page beside the panes, else in a page for `directory`, a plain one
// outside git.
void open_file_in_review_editor(Workspace& ws, const std::filesystem::path& directory, const std::filesystem::path& file);
// True while an opening is still on its way.
bool poll_code_review_opening(Workspace& ws);
// Drops the page, remembering whether its language support was on.
void close_code_review(Workspace& ws);

std::string pane_dir_label(pane::Tab& tab);

// The first pane with this id in any tab, with its tab's index.
pane::Pane* find_pane_anywhere(Workspace& ws, std::uint64_t id, std::size_t* tab_index = nullptr);

} // namespace qov::app
