// app/src/chips/view/chip_bar_view.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/src/chips/chip_bar.hpp"
#include "app/src/project/project_languages.hpp"
#include "ui/src/ui.hpp"

namespace qov::chips::view {

// The row of chips of a terminal pane: its toolchains, its directory and
// its git branch, each opening a menu above it. It runs nothing itself: one
// action a frame goes back to the pane.

// Assembled by the pane each frame; everything lives in the pane.
struct ChipBarInput {
    std::string directory_label;  // the working directory in "~" form
    const std::optional<project::ProjectLanguages>& project;
    const std::filesystem::path& working_directory;
    chips::ChipBarState& state;
    std::uint64_t pane_id = 0;
    float right = 0;  // the edge the chips keep within
};

// Draws at the cursor, left to right.
chips::ChipBarAction draw_chip_bar(ui::Frame& f, const ChipBarInput& in);

using IconPainter = std::function<void(ImDrawList&, const ui::Rect&)>;
struct ChipHit {
    bool clicked = false;
    bool hovered = false;
    ui::Rect rect;
    ImGuiID id = 0;  // the click area's, for its feature card
};
// One chip at `at`: its icon, then its label in the accent colour.
ChipHit draw_chip(ui::Frame& f, const char* id, ImVec2 at, float icon_size, const std::string& label,
                  const IconPainter& icon);

} // namespace qov::chips::view
