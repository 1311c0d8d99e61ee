// app/src/feature_info/feature_rows.cpp
#include <algorithm>
#include <array>

#include "app/src/feature_info/feature_info.hpp"

namespace qov::feature_info {
namespace {

// Builds the table on the first call; the language makes that step run once even if two threads
// arrive together, and later calls hand back the same vector. Both functions below go through
// here, so a listed row and a found row are the same object. The texts are string literals, which
// live as long as the process, so the views in a row stay valid. Rows are filled by position: key,
// title, body, great_for, keys. The first four share one type, so swapping two of them, here or in
// the struct, still compiles and shows the wrong text.
const std::vector<FeatureInfo>& rows() {
    // Leaked: a card may be looked up until the process exits.
    static const auto* table = new std::vector<FeatureInfo>{
        {"titlebar.sidebar", "Sidebar", "Shows or hides the left rail with all your sessions and tabs.",
         "Great for jumping between several terminals and agents at once.", {"ctrl", "shift", "B"}},
        {"titlebar.tools", "Tools panel",
         "Opens the side panel with your conversations, the project explorer, search, the Drive and memory.",
         "Great for keeping files, saved workflows and past conversations one click away.", {"ctrl", "\\"}},
        {"titlebar.agent_runs", "Agent runs", "Shows every agent of every tab on one page, running or finished.",
         "Great for checking on parallel agents without visiting each tab.", {"ctrl", "shift", "M"}},
        {"titlebar.search", "Search", "Opens the command palette: sessions, conversations, Drive objects, files and commands.",
         "Great for getting anywhere with a few keystrokes.", {"ctrl", "P"}},
        {"titlebar.new_session", "New session", "Opens a new tab with a terminal, an agent or one of your tab configs.",
         "Great for starting a fresh task next to the one you are on.", {"ctrl", "T"}},
        {"titlebar.inbox", "Notifications", "Lists what finished while you were elsewhere: agent turns, commands and updates.",
         "Great for coming back to a long task at the right moment.", {}},
        {"titlebar.account", "Account", "Your profile, settings, what's new and signing in or out.",
         "Great for changing the theme, the model defaults or your account.", {}},
        {"titlebar.update", "Update Qov", "A newer release is ready: downloads it, checks its signature and installs it.",
         "Great for getting the latest fixes without leaving your work.", {}},
        {"tools.conversations", "Conversations", "Your saved agent conversations, newest first, searchable by title.",
         "Great for picking up yesterday's work where the agent left it.", {}},
        {"tools.explorer", "Project explorer", "The files of the working folder as a tree; right-click a row for more.",
         "Great for attaching a file to the agent or opening a folder in a new pane.", {}},
        {"tools.search", "Global search", "Searches every file of the project for a text or a pattern.",
         "Great for finding where something is used before you change it.", {"ctrl", "shift", "F"}},
        {"tools.drive", "Drive", "Your saved workflows, prompts, environment variables, notebooks and agent rules.",
         "Great for commands and prompts you run again and again.", {}},
        {"tools.memory", "Memory", "Notes the agent keeps about this project and recalls in later conversations.",
         "Great for teaching the agent your conventions once.", {}},
        {"tools.close", "Close panel", "Hides the tools panel; it opens again on the same tab.",
         "Great for giving the terminal the whole width.", {"ctrl", "\\"}},
        {"agent.model", "Model", "Chooses the model that answers in this conversation.",
         "Great for a faster model on small tasks and a stronger one on hard ones.", {}},
        {"agent.context_gauge", "Context", "How full the model's context is; older turns are compacted when it runs out.",
         "Great for knowing when to start a fresh conversation.", {}},
        {"agent.autonomy", "Autonomous mode", "A\u207a approves every step of every turn until you turn it off.",
         "Great for work you trust the agent to do unattended.", {}},
        {"agent.footer_stop", "Stop", "Ends this turn now \u2014 the agent stops streaming and nothing else is applied.",
         "Great for pulling the plug when the agent heads the wrong way.", {"ctrl", "C"}},
        {"agent.footer_background", "Run in background",
         "Hides the conversation while the agent keeps working; you get a notification when it's done.",
         "Great for kicking off a long task and using the terminal meanwhile.", {"ctrl", "shift", "J"}},
        {"agent.footer_fast_forward", "Fast-forward",
         "Approves the remaining steps of this turn so it finishes without asking \u2014 just this turn.",
         "Great when the plan looks right and you don't want to click Allow again.", {"ctrl", "shift", "I"}},
        {"agent.footer_fast_forward_auto", "Fast-forward",
         "Already running hands-off \u2014 autonomous mode approves every step of this turn.",
         "Great to know: turn off A\u207a before submitting if you want to approve steps.", {"ctrl", "shift", "I"}},
        {"agent.handsoff_hint", "Run the rest hands-off",
         "Tired of approving each step? \u25b6\u25b6 finishes THIS turn without asking; A\u207a (the toggle by the input) "
         "approves every step of every turn until you turn it off.",
         "Great for a build you trust \u2014 let the agent write all the files and run the commands in one go.",
         {"ctrl", "shift", "I"}},
        {"agent.plan_mode", "Plan mode", "The agent writes a plan first and changes nothing until you approve it.",
         "Great for bigger changes you want to steer before they start.", {}},
        {"agent.memory_chip", "Project memory", "The agent recalls this project's memory notes in this conversation.",
         "Great for keeping the agent consistent across conversations.", {}},
        {"agent.voice", "Voice input", "Speak your prompt; your own speech-to-text command turns it into text.",
         "Great for long explanations you would rather say than type.", {}},
        {"agent.attach", "Attach images", "Adds screenshots or pictures to your next prompt.",
         "Great for showing the agent an error dialog or a layout.", {}},
        {"agent.send", "Send", "Sends your prompt to the agent.", "Great when you prefer the mouse \u2014 \u21b5 does the same.",
         {"\u21b5"}},
        {"agent.cwd_chip", "Working directory", "The folder the agent works in; click to move to another one.",
         "Great for pointing the agent at the right project before you ask.", {}},
        {"agent.branch_chip", "Git branch", "The branch of the working folder's repository.",
         "Great for making sure the agent edits the branch you mean.", {}},
        {"belt.compose", "Compose",
         "A pop-out box for writing multi-line text, then pasting it into the running tool at once.",
         "Great for long prompts to command-line agents.", {"ctrl", "G"}},
        {"belt.voice", "Voice", "Dictate text into the running session instead of typing.",
         "Great for hands-free input.", {}},
        {"belt.explorer", "File explorer",
         "Opens the project file tree \u2014 drag a file in to paste its path into the session.",
         "Great for pointing a CLI tool at exact files.", {}},
        {"belt.changes", "View changes", "Opens the code review panel with everything modified in this repo.",
         "Great for checking what a coding agent just did.", {"ctrl", "shift", "="}},
        {"review.refresh", "Refresh", "Re-reads the diff from git, so changes made since you opened the panel show up.",
         "Great right after an agent turn finishes editing files.", {}},
        {"review.open_file", "Open file", "Opens the file in the review editor at the changed lines.",
         "Great for reading a change in its whole context.", {}},
        {"review.discard_file", "Discard changes", "Puts the file back as git last knew it; its changes are lost.",
         "Great for dropping an edit you do not want.", {}},
        {"review.editor_back", "Back to Code review", "Closes the editor and returns to the list of changed files.",
         "Great for moving on to the next file.", {}},
        {"agent.review_changes", "Review changes", "Opens code review on the files this conversation changed.",
         "Great for checking the agent's work before you commit it.", {"ctrl", "shift", "="}},
        {"chips.node", "Node.js", "The project's Node.js version; click to switch with nvm.",
         "Great for running the project with the version it expects.", {}},
        {"chips.python", "Python", "The project's Python and its virtual environment.",
         "Great for knowing which interpreter your commands will use.", {}},
        {"chips.rust", "Rust", "The project's Rust toolchain and its common cargo commands.",
         "Great for building and testing without typing the commands.", {}},
        {"chips.go", "Go", "The project's Go version and its common go commands.",
         "Great for building and testing without typing the commands.", {}},
        {"chips.git", "Git", "The current branch; click to switch branches or review changes.",
         "Great for moving between branches without leaving the prompt.", {}},
        {"chips.dir", "Directory", "The pane's working folder; click to move to another one.",
         "Great for jumping to a subfolder without typing cd.", {}},
    };
    // Hands out a reference to the one vector, not a copy, because callers keep spans and pointers
    // into it. Its rows are not changed after they are built, so their addresses hold. Adding a
    // row at run time could move the whole array and leave those spans and pointers dangling; new
    // rows belong in the initializer above.
    return *table;
}

} // namespace

// The vector turns into a span, which is a pointer and a length, so no row is copied. This works
// because rows() returns a reference to a vector that is not destroyed; a span over a returned
// copy would dangle as soon as this function ended. Rows come in the order written in the table,
// grouped by where the widget sits and not sorted by key.
std::span<const FeatureInfo> feature_infos() { return rows(); }

// Gives a pointer into the shared table, or null when no row has the key. The caller must test for
// null and must not delete the result, which stays valid until the process exits. Letter case and
// spaces count: "review.refresh" finds its row, while "Review.refresh" gives null. An empty key
// gives null too, since no row has one.
const FeatureInfo* find_feature_info(std::string_view key) {
    // Bound by reference on purpose: with a copy here, the pointer returned below would refer to a
    // row of a local vector that is gone once the function returns.
    const std::vector<FeatureInfo>& table = rows();
    // Walks from the front and stops at the first match, so if two rows had the same key the later
    // one could be listed but not found. The whole key is compared, not a prefix, which keeps
    // "agent.footer_fast_forward" apart from "agent.footer_fast_forward_auto"; their titles are
    // both "Fast-forward", so a title could not serve as the key. The rows are not in key order
    // ("titlebar.tools" stands before "titlebar.agent_runs"), so a binary search would miss some.
    const auto found = std::find_if(table.begin(), table.end(), [&](const FeatureInfo& row) { return row.key == key; });
    // The end test has to come first, as the end iterator points at no row and must not be
    // dereferenced. Otherwise &*found turns the iterator into a plain pointer to the row inside
    // the table.
    return found == table.end() ? nullptr : &*found;
}

} // namespace qov::feature_info
