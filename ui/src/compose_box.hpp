// ui/src/compose_box.hpp
#pragma once
#include <cstdint>
#include <string>

#include "ui/src/ui.hpp"

namespace qov::ui {

struct ComposeBoxConfig {
    std::string id;      // widget id of the text field
    std::string hint;    // shown while the box is empty
    std::string action;  // the word of the key hint
    int rows = 3;
    bool light = false;  // paint with the light palette
};

enum class ComposeAction : std::uint8_t { Nothing, Send, Cancel };

// A multi-line box: Enter sends, Shift+Enter, Alt+Enter and Ctrl+J break
// the line, Escape cancels. `focus` asks for the keyboard focus once.
ComposeAction compose_box(Frame& f, const Rect& rect, const ComposeBoxConfig& config, std::string& text, bool& focus);

}  // namespace qov::ui
