// app/src/agent/ui/transcript/thumbnails.hpp
#pragma once
#include <optional>
#include <string_view>
#include <vector>

namespace qov::agent::ui::transcript {

// An attached image as 8-bit RGBA rows.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Pictures larger than this are never decoded: a small base64 text can
// claim a huge size, and decoding would take the memory of its pixels.
inline constexpr long long kMaxThumbnailPixels = 50'000'000;

// Decodes standard base64 and then a PNG, JPEG or GIF picture from it; none
// for bad base64, an undecodable or oversized picture, or an empty one.
std::optional<RgbaImage> decode_thumbnail(std::string_view base64);

} // namespace qov::agent::ui::transcript
