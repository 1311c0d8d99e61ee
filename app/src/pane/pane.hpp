// app/src/pane/pane.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/src/agent/session/agent_session.hpp"
#include "app/src/block_filter/filter.hpp"
#include "app/src/chips/chip_bar.hpp"
#include "app/src/history/history_picker.hpp"
#include "app/src/pane/interactive.hpp"
#include "app/src/project/project_languages.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "shell/src/block.hpp"
#include "shell/src/pty.hpp"
#include "shell/src/screen_modes.hpp"

namespace qov::pane {

// The records of the central area: tabs, their two-way pane trees, and the
// terminal panes at the leaves. Owned by the application and touched only on
// the UI thread; background work reports through the channels a pane owns.

// Block ids of pane p start at p × 100000 + 1, unique while a pane runs fewer
// than this many commands.
inline constexpr std::uint64_t kBlockIdsPerPane = 100000;

enum class SplitDir : std::uint8_t { Right, Down };

struct Rect {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
};

using Notice = std::pair<std::string, platform::SteadyTime>;

// The program view's grid over a pane as the last frame laid it out, for a
// program and for an agent tool with its belt: a program starts at the
// size it is shown at. Zero sides before the first frame.
struct ProgramScreens {
    shell::ScreenSize full{0, 0};
    shell::ScreenSize belted{0, 0};
};

// A finished command's session kept for a job it left writing.
struct WritingOn {
    shell::PtySession session;
    std::uint64_t block_id = 0;
};

struct Pane {
    // Identity and place.
    std::uint64_t id = 0;
    // Lent to every agent session the pane starts; the window's own.
    agent::session::SessionServicesPtr agent_services{};
    std::filesystem::path cwd;
    std::filesystem::path previous_cwd;  // the folder a command last moved the pane from: its commands' OLDPWD
    std::optional<std::string> title;
    std::chrono::system_clock::time_point created_at = std::chrono::system_clock::now();
    Rect pane_rect;
    Rect prompt_rect;
    float content_width = 800.0f;  // points; sizes a new program's pseudo-terminal
    // The columns the block list wraps output at; a plain command's
    // pseudo-terminal is told the same, so its output fits the rows shown.
    std::size_t output_columns = 0;
    float content_height = 0.0f;

    // Prompt editor.
    std::string prompt;
    std::optional<std::pair<std::size_t, std::size_t>> pending_selection;  // characters, end excluded
    bool focus_prompt = true;
    bool prompt_focused = false;
    // Escape let go of the prompt and nothing took the keys since: text
    // typed then goes back to the prompt.
    bool prompt_left_by_escape = false;
    bool is_prompt_secret = false;  // typed while the running command had its echo off
    std::size_t slash_selection = 0;
    history::HistoryPicker history_picker;
    bool picker_open = false;
    std::string picker_query;
    std::size_t picker_selection = 0;
    std::optional<Notice> drop_hint;
    std::optional<Notice> notice;

    // Commands and blocks.
    std::vector<shell::Block> blocks;  // oldest first
    std::uint64_t next_block_id = 1;
    std::optional<std::uint64_t> selected_block;
    std::set<std::uint64_t> bookmarks;
    std::optional<std::uint64_t> scroll_to_block;  // the list brings it into view next frame
    block_filter::BlockFilters block_filters;  // a block's filter is on while its entry exists
    std::optional<shell::PtySession> session;  // the plain command running now
    std::uint64_t running_block = 0;           // read only while `session` is present
    shell::ScreenModeScan screen_modes;        // of the command whose output feeds `running_block`
    std::optional<pane::InteractiveRun> interactive;
    ProgramScreens program_screens;
    // Finished commands whose jobs still write: their output goes on into
    // their blocks until its end.
    std::vector<WritingOn> writing_on;
    // What the pane's finished commands left running, hung up with the pane.
    shell::LeftRunning left_running;
    std::optional<std::string> pending_command;
    std::vector<std::pair<std::string, std::string>> env;  // load order
    std::optional<std::string> node_version;
    std::optional<SplitDir> split_request;

    // Agent and conversations.
    std::optional<agent::session::AgentSession> agent;
    std::optional<agent::session::AgentSession> replaced_agent;  // back if the conversation opening in `agent` fails
    std::optional<agent::session::AgentSession> left_agent;      // saved when its view was left; continued on return
    std::vector<std::pair<std::filesystem::path, std::string>> conversations;
    std::optional<std::filesystem::path> pane_conversation;
    std::map<std::filesystem::path, std::string> conversation_drafts;
    std::optional<std::pair<std::filesystem::path, std::uint8_t>> open_conversation;  // bit 0: in a split, bit 1: in this pane

    // Project detection.
    std::optional<project::ProjectLanguages> project;
    std::optional<platform::Receiver<project::ProjectLanguages>> project_rx;
    bool detect_project = true;
    platform::SteadyTime last_detect{};
    chips::ChipBarState chip_bar;  // the open chip menu and its pickers

    // One-shot requests to the application, taken by take_pane_flags.
    bool review_request = false;
    bool explorer_request = false;
    bool open_file_request = false;
    bool prompts_request = false;
    bool details_request = false;
    bool adoption_request = false;
};

struct PaneTree;

struct Split {
    SplitDir dir = SplitDir::Right;
    std::unique_ptr<PaneTree> first;   // left or top
    std::unique_ptr<PaneTree> second;  // right or bottom
    float ratio = 0.5f;                // share of the extent that goes to `first`
};

// A leaf holds one pane by value; a split always has two children.
struct PaneTree {
    std::variant<Pane, Split> node;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Tab {
    PaneTree root;
    std::optional<std::string> title;
    std::uint64_t focused_pane = 0;
    std::optional<Rgba> colour;
    bool background = false;  // opened for a background worker; closed outright with its last pane
};

} // namespace qov::pane
