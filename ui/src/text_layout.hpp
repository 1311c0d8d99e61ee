// ui/src/text_layout.hpp
#pragma once
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "ui/src/ui.hpp"

namespace qov::ui {

// One piece of a run placed on a line: bytes [begin, end) of run `run`, its
// top-left corner relative to the paragraph's and its width. A long word or
// line is placed as several pieces of a few hundred bytes.
struct RunPiece {
    std::size_t run = 0;
    std::size_t begin = 0, end = 0;
    ImVec2 pos;
    float width = 0;
};

struct RunLayout {
    std::vector<RunPiece> pieces;
    ImVec2 size;
};

// Width of `text` (a part of run `run`) in points.
using MeasureText = std::function<float(std::size_t run, std::string_view text)>;

// Word-wraps the runs as one paragraph: breaks at blanks, at "\n", and inside
// a word only when the word alone is wider than the line. Blanks at a wrap
// are dropped. `line_heights` holds one height per run; runs of one line sit
// on its bottom. wrap_width <= 0 wraps only at "\n".
RunLayout layout_text_runs(std::span<const TextRun> runs, std::span<const float> line_heights,
                           float wrap_width, const MeasureText& measure);

} // namespace qov::ui
