// app/src/palette/whats_new.cpp
#include "app/src/palette/whats_new.hpp"

#include <algorithm>

namespace qov::palette {

// Supplies the content and the width of the release notes panel. The notes are a fixed table built
// into the program, with no file or network read, and callers share one read-only copy by
// reference. The width is a pure calculation on the screen width: 600 gives 252, while 1000 would
// give 420 and is held at 360.
const std::array<ReleaseNotes, 6>& release_notes() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the string_views point at literals, which live as long. New entries go at the front,
    // since the view treats index 0 as the current release. The size is part of the type: adding a
    // release means raising the 6 here, in the signature and in the header.
    static const std::array<ReleaseNotes, 6> notes = {{
        {"v" QOV_VERSION,
         "This version",
         {"Language servers — after \"Enable clangd\" (or pyright, rust-analyzer) the review editor shows hovers and "
          "jumps to definitions.",
          "PDF documents — the agent writes a PDF from Markdown, and its card opens the file."},
         {"Conversations — long ones are saved in the background; closing the window waits for the save.",
          "Updates — the title bar and the account menu name the release that is ready."},
         {"Conversations — a file cut short is counted among those that could not be read."}},
        {"v0.1.7",
         "June 2025",
         {"Command palette — Ctrl+P finds commands, conversations, Drive objects and project files as you type."},
         {"Chip bar — the branch, directory and toolchain chips act on the pane they sit in."},
         {}},
        {"v0.1.6",
         "June 2025",
         {"Slash commands — type \"/\" in a prompt or the agent input to pick a command.",
          "History picker — press Up on an empty prompt to search earlier commands and prompts."},
         {"Completions — the prompt completes paths and earlier commands in dimmed text."},
         {}},
        {"v0.1.5",
         "Earlier release",
         {"Code review — the changed files of a repository, with comments for the agent."},
         {"Faster start — the window opens before the shell history is read.",
          "Tabs — vertical tabs remember their width.",
          "Drive — objects open in the tools panel's editor."},
         {}},
        {"v0.1.1",
         "Earlier release",
         {"Agent runs dashboard — every running agent in one overview."},
         {"Sign-in — the device code is copied with one click."},
         {}},
        {"v0.1.0",
         "Initial early-access release",
         {"Blocks — each command and its output in a card of its own.",
          "Agent panel — ask in plain words and watch the agent work in the pane.",
          "Split panes — divide a tab into terminals side by side.",
          "Tools panel — conversations, files, search and the Drive beside the panes.",
          "Themes — light and dark, following the desktop."},
         {},
         {}},
    }};
    return notes;
}

// 42 / 100 rather than 0.42, which falls short of whole widths (600 gives 252, not 251.99).
float whats_new_width(float screen_width) { return std::min(screen_width * 42.0f / 100.0f, 360.0f); }

} // namespace qov::palette
