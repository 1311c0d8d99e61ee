// app/src/tools/tools_action.hpp
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qov::tools {

// The tools panel's result for one frame, carried out by the window after
// drawing; pane-directed kinds act on the active tab's focused pane and do
// nothing without one.
struct ToolsAction {
    enum class Kind : std::uint8_t {
        SetPrompt,      // text: replaces the focused pane's prompt
        LoadEnv,        // vars: merged into the focused pane's environment
        NewConversation,
        AttachContext,  // text: into the focused pane's prompt
        Status,         // text: the status line
        OpenConversation,   // text: a saved conversation's file
        SplitConversation,  // text: the same, beside the focused pane
        OpenInNewPane,      // text: a folder, the new split pane's working directory
        OpenInNewTab,       // text: a folder, the new tab's working directory
        OpenFile,           // text and line: a file in the code-review page
        OfferAdoption,      // conversations saved while signed out
    };
    Kind kind = Kind::Status;
    std::string text;
    std::vector<std::pair<std::string, std::string>> vars;
    std::uint64_t line = 0;
};

} // namespace qov::tools
