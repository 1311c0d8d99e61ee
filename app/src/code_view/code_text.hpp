// app/src/code_view/code_text.hpp
#pragma once
#include <string_view>

#include "app/src/syntax/highlight.hpp"
#include "imgui.h"

namespace qov::code_view {

// The colour of a run in the scheme: its own, or `plain` for text no scope
// colours.
ImU32 run_colour(const syntax::Style& style, ImU32 plain, syntax::CodeScheme scheme);

// Paints one line of code at `at` in `font`, coloured by its runs in the
// scheme; the rest of the line in `plain`. Underlined runs get a line under
// them.
void paint_code_line(ImDrawList& d, ImFont* font, float size, ImVec2 at, std::string_view line,
                     const syntax::LineRuns& runs, ImU32 plain, syntax::CodeScheme scheme);

} // namespace qov::code_view
