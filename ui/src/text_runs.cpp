// ui/src/text_runs.cpp
#include <algorithm>
#include <cfloat>

#include "imgui_internal.h"
#include "ui/src/text_layout.hpp"
#include "ui/src/ui_state.hpp"

namespace qov::ui {
namespace {

std::size_t next_char(std::string_view text, std::size_t at) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    return at;
}

class LineBuilder {
public:
    LineBuilder(std::span<const float> heights, float wrap) : heights_(heights), wrap_(wrap) {}

    float x() const { return x_; }
    bool fits(float width) const { return wrap_ <= 0 || x_ + width <= wrap_; }
    bool at_line_start() const { return line_first_ == layout_.pieces.size(); }
    bool after_wrap() const { return after_wrap_; }

    void place(std::size_t run, std::size_t begin, std::size_t end, float width) {
        line_height_ = std::max(line_height_, heights_[run]);
        if (!layout_.pieces.empty() && !at_line_start()) {
            RunPiece& last = layout_.pieces.back();
            if (last.run == run && last.end == begin) {
                last.end = end;
                x_ += width;
                return;
            }
        }
        after_wrap_ = false;
        layout_.pieces.push_back(RunPiece{run, begin, end, ImVec2(x_, 0)});
        x_ += width;
    }

    void new_line(std::size_t run_for_empty_line, bool wrapped) {
        after_wrap_ = wrapped;
        if (at_line_start() && run_for_empty_line < heights_.size())
            line_height_ = std::max(line_height_, heights_[run_for_empty_line]);
        for (std::size_t i = line_first_; i < layout_.pieces.size(); ++i) {
            RunPiece& piece = layout_.pieces[i];
            piece.pos.y = top_ + line_height_ - heights_[piece.run];
        }
        layout_.size.x = std::max(layout_.size.x, x_);
        top_ += line_height_;
        line_height_ = 0;
        x_ = 0;
        line_first_ = layout_.pieces.size();
    }

    RunLayout finish(std::size_t last_run) {
        if (!at_line_start() || top_ == 0) new_line(last_run, false);
        layout_.size.y = top_;
        return std::move(layout_);
    }

private:
    std::span<const float> heights_;
    float wrap_;
    RunLayout layout_;
    float x_ = 0, top_ = 0, line_height_ = 0;
    std::size_t line_first_ = 0;
    bool after_wrap_ = false;
};

// A word wider than a whole line is cut between characters.
void place_long_word(LineBuilder& line, std::size_t run, std::string_view text, std::size_t begin,
                     std::size_t end, const MeasureText& measure) {
    while (begin < end) {
        std::size_t cut = next_char(text, begin);
        while (cut < end) {
            std::size_t further = next_char(text, cut);
            if (!line.fits(measure(run, text.substr(begin, further - begin)))) break;
            cut = further;
        }
        line.place(run, begin, cut, measure(run, text.substr(begin, cut - begin)));
        begin = cut;
        if (begin < end) line.new_line(run, true);
    }
}

} // namespace

RunLayout layout_text_runs(std::span<const TextRun> runs, std::span<const float> line_heights,
                           float wrap_width, const MeasureText& measure) {
    LineBuilder line(line_heights, wrap_width);
    // Blanks wait for the next word: at a break they vanish instead of
    // widening the line or indenting the next one.
    struct Blank { std::size_t run = 0, begin = 0, end = 0; float width = 0; bool present = false; };
    Blank blank;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::string_view text = runs[r].text;
        std::size_t at = 0;
        while (at < text.size()) {
            if (text[at] == '\n') {
                blank = Blank{};
                line.new_line(r, false);
                ++at;
                continue;
            }
            bool is_blank = text[at] == ' ';
            std::size_t end = at;
            while (end < text.size() && text[end] != '\n' && (text[end] == ' ') == is_blank) ++end;
            float width = measure(r, text.substr(at, end - at));
            if (is_blank) {
                if (!(line.at_line_start() && line.after_wrap())) blank = Blank{r, at, end, width, true};
                at = end;
                continue;
            }
            float before = blank.width;
            if (!line.fits(before + width) && !line.at_line_start()) {
                blank = Blank{};
                line.new_line(r, true);
            }
            if (blank.present && line.fits(blank.width)) line.place(blank.run, blank.begin, blank.end, blank.width);
            blank = Blank{};
            if (line.fits(width)) line.place(r, at, end, width);
            else place_long_word(line, r, text, at, end, measure);
            at = end;
        }
    }
    return line.finish(runs.empty() ? 0 : runs.size() - 1);
}

ImVec2 Frame::text_runs(std::span<const TextRun> runs, float wrap_width) {
    std::vector<ImFont*> fonts;
    std::vector<float> sizes;
    for (const TextRun& run : runs) {
        float size = run.size > 0 ? run.size : text_size(TextStyle::Body);
        sizes.push_back(size);
        fonts.push_back(font(run.family, size));
    }
    RunLayout layout = layout_text_runs(runs, sizes, wrap_width, [&](std::size_t r, std::string_view text) {
        return fonts[r]->CalcTextSizeA(sizes[r], FLT_MAX, 0, text.data(), text.data() + text.size()).x;
    });
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    for (const RunPiece& piece : layout.pieces) {
        const std::string& text = runs[piece.run].text;
        draw->AddText(fonts[piece.run], sizes[piece.run], ImVec2(origin.x + piece.pos.x, origin.y + piece.pos.y),
                      runs[piece.run].colour, text.data() + piece.begin, text.data() + piece.end);
    }
    ImGui::Dummy(layout.size);
    return layout.size;
}

} // namespace qov::ui
