// app/src/review/language_support.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/review/review_page.hpp"

namespace qov::review {

// Hover docs, go-to-definition and error marks of the review page: its
// language server when one runs and answers, else git grep.

struct LanguageServer {
    std::string name;                  // "clangd"
    std::vector<std::string> command;  // the program's name first
};

// By the first marker in the root itself: Cargo.toml, package.json,
// pyproject.toml, requirements.txt, go.mod, compile_commands.json, Makefile.
std::optional<LanguageServer> language_server_for(const std::filesystem::path& root);

// The known server's name, else what the project's markers suggest, else
// "language tools".
std::string language_bar_label(const std::filesystem::path& root);

// The language bar's button: starts the project's server from the login
// PATH, or says why there is none; either way hovers are on from now.
void enable_language_support(ReviewPage& page);

// What the pointer rests on, built by the views each frame.
struct HoverRequest {
    std::string word;
    std::string path;  // relative to the root
    float anchor_x = 0, anchor_y = 0;
    std::uint64_t line = 0;    // 0-based, in the file's current text
    std::uint64_t column = 0;  // 0-based characters
    std::string line_text;     // the protocol counts columns in UTF-16
    bool wants_definition = false;  // Ctrl+Click
    bool current_side = true;       // false for removed diff lines
};

std::string hover_key(const HoverRequest& request);

inline constexpr std::chrono::milliseconds kHoverDwell{300};
inline constexpr std::chrono::milliseconds kChangeDebounce{250};
inline constexpr std::chrono::seconds kAnswerTimeout{15};

struct HoverCard {
    HoverEntry entry;
    float x = 0, y = 0;  // the card's bottom-left corner
};

struct HoverStep {
    std::optional<HoverCard> card;
    std::optional<std::chrono::milliseconds> repaint_after;
};

// Once a frame with what lies under the pointer (or nothing): asks the
// server (or grep) after a 300 ms rest, jumps on Ctrl+Click, and gives the
// card to show.
HoverStep symbol_hover_step(ReviewPage& page, const std::optional<HoverRequest>& request);

// First thing in a frame: the server's news, the grep and cargo-check
// results, answers and their 15 s time-outs, the debounced change of the
// open file and its error marks. The delay of the repaint still wanted.
std::optional<std::chrono::milliseconds> take_language_results(ReviewPage& page);

// didOpen once per file and server until its didClose; without a text the
// file is read off the UI thread. A path's versions only rise.
void announce_review_file(ReviewPage& page, const std::filesystem::path& path, std::optional<std::string> text);
// didClose for an announced file: the editor let go of it, so the server
// goes back to the disk's text.
void forget_review_file(ReviewPage& page, const std::filesystem::path& path);

// An edit of the open file, for the debounced change notification.
void note_editor_edit(ReviewPage& page);

// What a change of the open file's text sets off, in the frame it happened:
// the change notification, the completions of the word before the caret
// (when it was typed), and highlighting from the edit, the rows from
// `first_visible` first when a worker takes over.
void editor_text_changed(ReviewPage& page, std::optional<std::size_t> caret, std::size_t first_visible);

// After a save: cargo check for a Rust file of a Cargo project, once
// language support is on and no server runs.
void maybe_start_cargo_check(ReviewPage& page);

// The first `limit` errors (severity 1) of a file's diagnostics as (line,
// message); the last says how many more there were.
EditorErrors error_markers(const lsp::FileDiagnostics& diagnostics, std::size_t limit);

} // namespace qov::review
