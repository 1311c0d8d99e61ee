// app/src/avatar/picture.cpp
#include "app/src/avatar/picture.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

namespace qov::avatar {

namespace {

// Turns the bytes of an image into pixels and back: it reads the size from the header, decodes,
// crops, resamples and encodes to PNG. The leading bytes choose the decoder, libwebp for WebP and
// stb for the rest. No function keeps state; pixels travel in Picture values whose rows are packed
// with no padding. The crop, resize and encode steps index straight from width and height, so they
// rely on rgba holding width × height × 4 bytes, as decode_picture delivers it.
constexpr int kRgba = 4;
constexpr double kLanczosRadius = 3;

bool is_webp(std::string_view bytes) {
    // A RIFF file carries a four-byte length between the two tags, which is why the second sits at
    // 8. The size test must come first, because substr throws when it starts past the end.
    return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP";
}

const std::uint8_t* data_of(std::string_view bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

// stb reads a length as int: a larger buffer is no picture of ours.
bool fits_stb(std::string_view bytes) { return bytes.size() <= static_cast<std::size_t>(INT32_MAX); }

double sinc(double x) {
    // The limit at zero, where the division below would give NaN.
    if (x == 0) return 1;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    // The window ends here. Between 1 and 2 the kernel is negative, so weighted sums can leave
    // 0..255 and both passes of the resize have to clamp.
    if (std::abs(x) >= kLanczosRadius) return 0;
    return sinc(x) * sinc(x / kLanczosRadius);
}

// The source pixels and weights that make one output pixel along an axis.
struct Taps {
    // weights[t] belongs to source pixel first + t.
    int first = 0;
    std::vector<double> weights;
};

// Pixel centres map as (i + 0.5) / scale; when shrinking, the kernel is
// stretched by 1 / scale so every source pixel counts.
std::vector<Taps> taps_for(int source, int target) {
    const double scale = static_cast<double>(target) / source;
    // Shrinking 1000 to 250 gives scale 0.25, stretch 4 and support 12, so about 24 source pixels
    // make one output pixel. Enlarging keeps stretch 1 and the plain radius of 3.
    const double stretch = std::max(1.0, 1.0 / scale);
    const double support = kLanczosRadius * stretch;
    std::vector<Taps> all(static_cast<std::size_t>(target));
    for (int i = 0; i < target; ++i) {
        const double centre = (i + 0.5) / scale;
        // Adding 0.5 before the cast rounds to the nearest pixel edge. For 1000 to 250 and i = 100
        // the centre is 402, so the taps run from 390 up to but not including 414. Near the
        // borders the range is cut to the pixels that exist.
        const int first = std::max(0, static_cast<int>(centre - support + 0.5));
        const int end = std::min(source, static_cast<int>(centre + support + 0.5));
        Taps& taps = all[static_cast<std::size_t>(i)];
        taps.first = first;
        double total = 0;
        for (int s = first; s < end; ++s) {
            const double w = lanczos3((s + 0.5 - centre) / stretch);
            taps.weights.push_back(w);
            total += w;
        }
        // Makes the weights sum to 1, so a flat area keeps its value even where the border cut
        // part of the kernel off.
        if (total != 0)
            for (double& w : taps.weights) w /= total;
    }
    return all;
}

// The headers are read here rather than by the decoder, which refuses a
// picture it would not decode before telling its size.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    // The cast to unsigned keeps bytes from 0x80 up from being sign-extended. The bytes 01 00 give
    // 256. Callers check that at + width lies within the data.
    for (int i = 0; i < width; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

std::optional<PictureSize> sized(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t kLargest = INT32_MAX;
    // A header can claim a 32-bit side that would turn negative as an int. Zero passes through.
    if (width > kLargest || height > kLargest) return std::nullopt;
    return PictureSize{static_cast<int>(width), static_cast<int>(height)};
}

std::optional<PictureSize> png_size(std::string_view bytes) {
    // The signature, then the IHDR chunk: length, type, width, height.
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    // Width starts at 16: eight signature bytes, four of chunk length, four of chunk type.
    return sized(big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
}

std::optional<PictureSize> gif_size(std::string_view bytes) {
    if (bytes.size() < 10) return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])); };
    // GIF stores its sides with the low byte first, unlike PNG and JPEG.
    return sized(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

// The first start-of-frame segment's height and width.
std::optional<PictureSize> jpeg_size(std::string_view bytes) {
    // Starts after the two-byte start-of-image marker that read_picture_size matched.
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
        const std::uint8_t marker = static_cast<std::uint8_t>(bytes[at + 1]);
        if (marker == 0xFF) {  // fill byte
            // One step only, so the next 0xFF is tested again as the possible start of a marker.
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        const std::size_t length = big_endian(bytes, at + 2, 2);
        const bool is_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            // Counted from the marker: two bytes of marker, two of length, one of precision, then
            // height at 5 and width at 7. The 7 is the part of this that the length field covers,
            // its own two bytes included.
            if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
            return sized(big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2));
        }
        // Image end or scan data before any frame header means there is no size to find. A length
        // below 2 cannot even cover its own field.
        if (marker == 0xD9 || marker == 0xDA || length < 2) return std::nullopt;
        // The length includes its own two bytes but not the marker: a segment at 2 with length 16
        // is followed by the next at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

// Rounds and clamps while still a long, since narrowing first would wrap 300 to 44.
std::uint8_t to_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// The callback for stb's PNG writer; context is the string in encode_png. The bytes are copied
// because stb frees its buffer afterwards.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::optional<PictureSize> read_picture_size(std::string_view bytes) {
    if (is_webp(bytes)) {
        PictureSize size;
        if (!WebPGetInfo(data_of(bytes), bytes.size(), &size.width, &size.height)) return std::nullopt;
        return size;
    }
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return png_size(bytes);
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return gif_size(bytes);
    if (bytes.starts_with("\xff\xd8")) return jpeg_size(bytes);
    return std::nullopt;
}

std::optional<Picture> decode_picture(std::string_view bytes) {
    Picture picture;
    std::uint8_t* pixels = nullptr;
    if (is_webp(bytes)) {
        pixels = WebPDecodeRGBA(data_of(bytes), bytes.size(), &picture.width, &picture.height);
    } else if (fits_stb(bytes)) {
        int channels = 0;
        pixels = stbi_load_from_memory(data_of(bytes), static_cast<int>(bytes.size()), &picture.width, &picture.height,
                                       &channels, kRgba);
    }
    if (!pixels) return std::nullopt;
    // Widening the first factor makes the whole product size_t, so a large picture does not
    // overflow int.
    if (picture.width > 0 && picture.height > 0)
        picture.rgba.assign(pixels, pixels + static_cast<std::size_t>(picture.width) * picture.height * kRgba);
    // Each library must free its own buffer, and only after the copy above.
    if (is_webp(bytes)) WebPFree(pixels);
    else stbi_image_free(pixels);
    if (picture.rgba.empty()) return std::nullopt;
    return picture;
}

Picture centre_square(const Picture& picture) {
    const int side = std::min(picture.width, picture.height);
    // An odd remainder is cut from the right or bottom: 103 × 100 drops one column on the left and
    // two on the right.
    const int left = (picture.width - side) / 2, top = (picture.height - side) / 2;
    Picture square{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * kRgba)};
    const std::size_t row_bytes = static_cast<std::size_t>(side) * kRgba;
    for (int y = 0; y < side; ++y) {
        const auto from = picture.rgba.begin() +
                          static_cast<std::ptrdiff_t>((static_cast<std::size_t>(top + y) * picture.width + left) * kRgba);
        std::copy(from, from + static_cast<std::ptrdiff_t>(row_bytes),
                  square.rgba.begin() + static_cast<std::ptrdiff_t>(y * row_bytes));
    }
    return square;
}

Picture lanczos3_resize(const Picture& source, int width, int height) {
    const std::vector<Taps> down = taps_for(source.height, height);
    const std::vector<Taps> across = taps_for(source.width, width);
    // Columns first, in floats premultiplied by alpha (0..255) so that
    // transparent pixels lend no colour. The pass is kept as a picture in
    // its own right, as a resampler that stores it does: straight colour and
    // alpha within 0..255.
    const std::size_t source_row = static_cast<std::size_t>(source.width) * kRgba;
    // The intermediate picture has the target height but still the source width.
    std::vector<float> columns(static_cast<std::size_t>(height) * source_row);
    std::vector<double> sum(source_row);
    for (int y = 0; y < height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        const Taps& taps = down[static_cast<std::size_t>(y)];
        for (std::size_t t = 0; t < taps.weights.size(); ++t) {
            const std::uint8_t* p = source.rgba.data() + static_cast<std::size_t>(taps.first + static_cast<int>(t)) * source_row;
            const double w = taps.weights[t];
            for (std::size_t i = 0; i < source_row; i += kRgba) {
                // With weights of 0.5 each, an opaque red of 200 and a fully transparent green sum
                // to red 25500, green 0 and alpha 127.5. Dividing by alpha gives back red 200,
                // untouched by the green.
                const double wa = w * p[i + 3];
                sum[i] += wa * p[i], sum[i + 1] += wa * p[i + 1], sum[i + 2] += wa * p[i + 2], sum[i + 3] += wa;
            }
        }
        float* out = columns.data() + static_cast<std::size_t>(y) * source_row;
        for (std::size_t i = 0; i < source_row; i += kRgba) {
            const double a = sum[i + 3], alpha = std::clamp(a, 0.0, 255.0);
            // Divides by the unclamped alpha to get straight colour, then multiplies by the
            // clamped one, so the second pass again receives premultiplied values. Negative
            // weights can bring the alpha sum to zero or below; such a pixel becomes empty.
            for (std::size_t c = 0; c < 3; ++c)
                out[i + c] = a > 0 ? static_cast<float>(std::clamp(sum[i + c] / a, 0.0, 255.0) * alpha) : 0.0f;
            out[i + 3] = static_cast<float>(alpha);
        }
    }
    Picture result{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * kRgba)};
    for (int y = 0; y < height; ++y) {
        const float* row = columns.data() + static_cast<std::size_t>(y) * source_row;
        for (int x = 0; x < width; ++x) {
            const Taps& taps = across[static_cast<std::size_t>(x)];
            double px[kRgba] = {0, 0, 0, 0};
            const float* p = row + static_cast<std::size_t>(taps.first) * kRgba;
            for (double w : taps.weights) {
                for (int c = 0; c < kRgba; ++c) px[c] += w * p[c];
                p += kRgba;
            }
            std::uint8_t* o = result.rgba.data() + (static_cast<std::size_t>(y) * width + x) * kRgba;
            // Back to straight colour, as Picture requires; the test avoids dividing by zero.
            for (int c = 0; c < 3; ++c) o[c] = px[3] > 0 ? to_byte(px[c] / px[3]) : 0;
            o[3] = to_byte(px[3]);
        }
    }
    return result;
}

std::optional<std::string> encode_png(const Picture& picture) {
    std::string out;
    if (!stbi_write_png_to_func(append_bytes, &out, picture.width, picture.height, kRgba, picture.rgba.data(),
                                picture.width * kRgba))
        return std::nullopt;
    return out;
}

} // namespace qov::avatar
