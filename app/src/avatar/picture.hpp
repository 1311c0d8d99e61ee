// app/src/avatar/picture.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::avatar {

// Decoding, cropping, resampling and encoding of the profile photo. Pure
// functions over bytes and pixels; any thread.

// 8-bit RGBA rows, alpha not premultiplied.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

struct PictureSize {
    int width = 0, height = 0;
};

// The size its header gives, the format told by the content (PNG, JPEG,
// GIF, WebP), whatever the file is named; none for anything else.
std::optional<PictureSize> read_picture_size(std::string_view bytes);

// The whole picture (a GIF's first frame); none when it does not decode or
// is empty.
std::optional<Picture> decode_picture(std::string_view bytes);

// The centred square of the shorter side.
Picture centre_square(const Picture& picture);

// Resampled to width × height with a Lanczos filter of radius 3, widened
// by the scale when shrinking, alpha-weighted so that transparent pixels
// lend no colour.
Picture lanczos3_resize(const Picture& source, int width, int height);

// A PNG of the pixels; none when the encoder fails.
std::optional<std::string> encode_png(const Picture& picture);

} // namespace qov::avatar
