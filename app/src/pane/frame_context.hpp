// app/src/pane/frame_context.hpp
#pragma once
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/src/history/command_history.hpp"
#include "app/src/history/ghost_suggest.hpp"
#include "app/src/records/settings.hpp"
#include "app/src/project/project_languages.hpp"
#include "platform/src/clock.hpp"

namespace qov::pane {

using ProjectDetector = std::function<project::ProjectLanguages(
    const std::filesystem::path&, const std::optional<std::string>&, const std::optional<project::ProjectLanguages>&)>;

// What a pane needs of the frame: the terminal font's "M" advance in points,
// the settings snapshot of this frame (the frame passes current_settings()),
// the clock, the detector its detection threads run, the program's command
// history, the prompt's suggestions beyond local completion (none asked
// unless the program gives an asker), and the soonest repaint the pane asked
// for (the window code turns it into the toolkit's request).
struct FrameContext {
    float m_advance = 8.4f;
    std::shared_ptr<const records::QovSettings> settings = std::make_shared<const records::QovSettings>();
    const platform::Clock* clock = &platform::steady_clock();
    ProjectDetector detector = project::detect_project_languages;
    history::CommandHistory history = history::memory_command_history();
    std::shared_ptr<history::GhostSuggestState> ghost =
        std::make_shared<history::GhostSuggestState>(platform::steady_clock(), history::SuggestionAsker{});
    std::optional<std::chrono::milliseconds> repaint_after;

    void repaint(std::chrono::milliseconds delay) {
        repaint_after = repaint_after ? std::min(*repaint_after, delay) : delay;
    }
    void repaint_now() { repaint(std::chrono::milliseconds(0)); }
};

} // namespace qov::pane
