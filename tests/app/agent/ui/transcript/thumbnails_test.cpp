// tests/app/agent/ui/transcript/thumbnails_test.cpp
#include "app/src/agent/ui/transcript/thumbnails.hpp"

#include <gtest/gtest.h>

namespace qov::agent::ui::transcript {
namespace {

// A 1 × 1 opaque red PNG.
constexpr std::string_view kRedPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

// Feeds the decoder base64 text and checks what comes back: a picture with its size and four bytes
// per pixel, red first and alpha last, or an empty optional for input it refuses. Refusal is a
// return value, so the optional has to be tested before its fields are read.
TEST(Thumbnails, DecodesAPngAndRefusesWhatIsNotOne) {
    const std::optional<RgbaImage> red = decode_thumbnail(kRedPixel);
    ASSERT_TRUE(red);
    EXPECT_EQ(red->width, 1);
    EXPECT_EQ(red->height, 1);
    ASSERT_EQ(red->pixels.size(), 4u);
    EXPECT_EQ(red->pixels[0], 255);
    EXPECT_EQ(red->pixels[3], 255);

    EXPECT_FALSE(decode_thumbnail("")) << "empty";
    EXPECT_FALSE(decode_thumbnail("not base64!")) << "bad base64";
    EXPECT_FALSE(decode_thumbnail("aGVsbG8gd29ybGQ=")) << "base64 of text, not of a picture";
}

// A PNG header claiming 20000 × 20000 pixels (400 MP) is refused before any
// pixel memory is taken.
TEST(Thumbnails, RefusesAHugeClaimedSize) {
    // Bytes 16..23 are the IHDR width and height; re-encode with 20000 each.
    std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Three bytes make a 24-bit number that is cut into four 6-bit indexes: 0x89, 'P', 'N' give
    // 0x89504E, so 34, 21, 1, 14 and "iVBO". The 33 bytes form 11 full groups, or 44 characters,
    // so no '=' is written for this header.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const unsigned n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        encoded += kAlphabet[n >> 18 & 63];
        encoded += kAlphabet[n >> 12 & 63];
        encoded += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        encoded += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    EXPECT_FALSE(decode_thumbnail(encoded));
}

} // namespace
} // namespace qov::agent::ui::transcript
