// app/src/code_view/code_text.cpp
#include "app/src/code_view/code_text.hpp"

#include "app/src/widgets/theme.hpp"

namespace qov::code_view {

// Paints a line of highlighted code from left to right, each piece starting where the measured
// width of the last one ended. run_colour gives each run its ink: `plain` if the style has no
// colour, otherwise the scheme's 0xRRGGBB value split into opaque channels.
ImU32 run_colour(const syntax::Style& style, ImU32 plain, syntax::CodeScheme scheme) {
    if (!style.colour) return plain;
    const std::uint32_t c = syntax::scheme_colour(*style.colour, scheme);
    return widgets::rgb((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff, 0xff);
}

void paint_code_line(ImDrawList& d, ImFont* font, float size, ImVec2 at, std::string_view line,
                     const syntax::LineRuns& runs, ImU32 plain, syntax::CodeScheme scheme) {
    float x = at.x;
    auto paint = [&](std::size_t begin, std::size_t end, ImU32 colour, bool underline) {
        if (end <= begin) return;
        const char* b = line.data() + begin;
        const char* e = line.data() + end;
        d.AddText(font, size, ImVec2(x, at.y), colour, b, e);
        const float w = font->CalcTextSizeA(size, FLT_MAX, 0, b, e).x;
        if (underline) d.AddLine(ImVec2(x, at.y + size), ImVec2(x + w, at.y + size), colour);
        x += w;
    };
    std::size_t done = 0;
    for (const syntax::StyledRun& r : runs) {
        // Clamped to the line: with 10 bytes, a run 8..14 paints 8..10. The gap since `done` is
        // painted plain first, so runs must come in ascending order.
        const std::size_t begin = std::min<std::size_t>(r.begin, line.size());
        const std::size_t end = std::min<std::size_t>(r.end, line.size());
        paint(done, begin, plain, false);
        paint(begin, end, run_colour(r.style, plain, scheme), (r.style.font & syntax::kUnderline) != 0);
        done = std::max(done, end);
    }
    paint(done, line.size(), plain, false);
}

} // namespace qov::code_view
