// app/src/agent/ui_menu/provider_icons.cpp
#include "app/src/agent/ui_menu/provider_icons.hpp"

#include <array>
#include <cmath>
#include <string>

#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::agent::ui_menu {

namespace {


// Paints square emblems in memory from formulas, hands them to the frame as textures, and maps a
// model row's number to a picture name, a letter and a colour. An emblem pairs a fill colour with
// a test for whether a point lies in its white figure, and the painter samples that test across
// the square. The texture lookup comes first, so painting happens only when the frame has none
// under the key, and a failure is noted in the frame's memory to stop further tries. Picture names
// in the mark table are either empty or spelled as in the emblem table, which is how the two meet.
struct Emblem {
    std::string_view name;
    std::array<std::uint8_t, 3> fill;
    // Whether the point (x, y) in [-1, 1]² is inside the white figure.
    bool (*inside)(float x, float y);
};

float radius(float x, float y) { return std::sqrt(x * x + y * y); }
float angle(float x, float y) { return std::atan2(y, x); }

constexpr std::array<Emblem, 6> kEmblems = {{
    {"claude", {217, 119, 87},
     [](float x, float y) {  // a twelve-ray burst
         // The cosine peaks twelve times a turn, once every 30°; the part above 0.55 makes each
         // ray about 9.4° wide.
         const float rays = std::cos(12 * angle(x, y));
         return radius(x, y) < 0.2f || (radius(x, y) < 0.62f && rays > 0.55f);
     }},
    {"gemini", {66, 134, 245},
     [](float x, float y) {  // a four-point star
         const float ax = std::abs(x), ay = std::abs(y);
         // The tips reach 0.64 on the axes, as its root is 0.8, but on the diagonals the edge
         // comes in to (0.16, 0.16), so the sides curve inward.
         return std::sqrt(ax) + std::sqrt(ay) < 0.8f;
     }},
    {"deepseek", {77, 107, 254},
     [](float x, float y) {  // a ring with a dot
         const float r = radius(x, y);
         return (r > 0.42f && r < 0.6f) || radius(x - 0.18f, y + 0.12f) < 0.14f;
     }},
    {"meta", {8, 102, 255},
     [](float x, float y) {  // two joined loops
         const float left = radius(x + 0.3f, y), right = radius(x - 0.3f, y);
         return (left > 0.17f && left < 0.32f) || (right > 0.17f && right < 0.32f);
     }},
    {"moonshot", {124, 92, 255},
     [](float x, float y) {  // a crescent
         return radius(x, y) < 0.58f && radius(x - 0.26f, y + 0.18f) > 0.46f;
     }},
    {"qwen", {97, 92, 237},
     [](float x, float y) {  // a hexagon outline
         const float ax = std::abs(x), ay = std::abs(y);
         // By symmetry one slanted side and the flat one stand for all six; the larger of the two
         // distances gives the hexagon through the point.
         const float hex = std::max(ax * 0.866f + ay * 0.5f, ay);
         return hex < 0.58f && hex > 0.4f;
     }},
}};

const Emblem* find_emblem(std::string_view name) {
    for (const Emblem& emblem : kEmblems)
        if (emblem.name == name) return &emblem;
    return nullptr;
}

// A rounded square of the fill colour with the figure in white, 4× sampled.
std::vector<std::uint8_t> paint_emblem(const Emblem& emblem) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kIconSide) * kIconSide * 4);
    const float corner = 0.36f;
    for (int py = 0; py < kIconSide; ++py)
        for (int px = 0; px < kIconSide; ++px) {
            int body = 0, figure = 0;
            for (int s = 0; s < 4; ++s) {
                // The four samples sit at a quarter and three quarters of the pixel on both axes:
                // s % 2 picks the column, s / 2 the row. The result runs from -1 to 1 across the
                // picture.
                const float x = ((px + 0.25f + 0.5f * (s % 2)) / kIconSide) * 2 - 1;
                const float y = ((py + 0.25f + 0.5f * (s / 2)) / kIconSide) * 2 - 1;
                // How far the point lies beyond 0.64 on this axis, zero in the middle. At (0.95,
                // 0.95) both are 0.31, and 0.19 exceeds the squared corner radius of 0.13, so the
                // sample is outside.
                const float qx = std::max(std::abs(x) - (1 - corner), 0.0f);
                const float qy = std::max(std::abs(y) - (1 - corner), 0.0f);
                if (qx * qx + qy * qy > corner * corner) continue;
                ++body;
                figure += emblem.inside(x, y) ? 1 : 0;
            }
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * kIconSide + px) * 4];
            // Divided by the samples inside the square, not by four, so that edge pixels keep
            // their full colour and alpha alone carries the partial cover. With no sample inside,
            // the test avoids a division by zero.
            const float white = body ? static_cast<float>(figure) / body : 0;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<std::uint8_t>(emblem.fill[c] + (255 - emblem.fill[c]) * white);
            out[3] = static_cast<std::uint8_t>(body * 255 / 4);
        }
    return rgba;
}

} // namespace

std::vector<std::uint8_t> provider_icon_pixels(std::string_view name) {
    const Emblem* emblem = find_emblem(name);
    return emblem ? paint_emblem(*emblem) : std::vector<std::uint8_t>{};
}

std::optional<qov::ui::Texture> provider_icon(qov::ui::Frame& f, std::string_view name) {
    const std::string key = "brand_" + std::string(name);
    if (auto found = f.find_texture(key)) return found;
    // Kept under an id made from the key, so one name's failure doesn't stop the others.
    bool& failed = f.memory<bool>(f.id(key));
    if (failed) return std::nullopt;
    const std::vector<std::uint8_t> pixels = provider_icon_pixels(name);
    const qov::ui::Texture texture = f.set_texture(key, pixels, kIconSide, kIconSide);
    if (pixels.empty() || texture.id == nullptr) {
        failed = true;
        return std::nullopt;
    }
    return texture;
}

ProviderMark provider_mark(std::uint8_t mark) {
    static constexpr std::array<ProviderMark, 10> kMarks = {{
        {"claude", "C", widgets::theme_pair(widgets::Token::provider_claude)},
        {"", "O", theme_pair(widgets::Token::provider_letter_o)},
        {"gemini", "G", theme_pair(widgets::Token::provider_gemini)},
        {"deepseek", "D", theme_pair(widgets::Token::provider_deepseek)},
        {"meta", "M", theme_pair(widgets::Token::provider_meta)},
        {"moonshot", "K", theme_pair(widgets::Token::provider_moonshot)},
        {"qwen", "Q", theme_pair(widgets::Token::provider_qwen)},
        {"", "Z", theme_pair(widgets::Token::provider_letter_z)},
        {"", "x", theme_pair(widgets::Token::provider_letter_x)},
        {"", "M", theme_pair(widgets::Token::provider_letter_m)},
    }};
    // Marks from 10 up have no entry and fall through to the question mark.
    if (mark < kMarks.size()) return kMarks[mark];
    return {"", "?", theme_pair(widgets::Token::text_secondary)};
}

} // namespace qov::agent::ui_menu
