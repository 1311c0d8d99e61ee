// app/src/agent/ui/transcript/thumbnails.cpp
#include "app/src/agent/ui/transcript/thumbnails.hpp"

#include <openssl/evp.h>

#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#include <stb_image.h>

namespace qov::agent::ui::transcript {
namespace {

// Turns base64 text into RGBA pixels in two stages: OpenSSL decodes the text, then stb_image
// decodes the picture. The picture's header is read first, so that its size can be refused before
// pixels are allocated. A failure at either stage returns nullopt.
constexpr int kRgba = 4;

std::optional<std::vector<unsigned char>> decode_base64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char ch : text)
        if (ch != '\n' && ch != '\r' && ch != ' ' && ch != '\t') clean += ch;
    // Base64 comes in groups of four characters, counted after the whitespace is gone.
    if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> bytes(clean.size() / 4 * 3);
    const int written = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                        static_cast<int>(clean.size()));
    if (written < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t size = static_cast<std::size_t>(written);
    // "TQ==" is reported as 3 bytes; taking off 2 leaves the single real one.
    if (clean.ends_with("==")) size -= 2;
    else if (clean.ends_with('=')) size -= 1;
    bytes.resize(size);
    return bytes;
}

} // namespace

std::optional<RgbaImage> decode_thumbnail(std::string_view base64) {
    const std::optional<std::vector<unsigned char>> bytes = decode_base64(base64);
    if (!bytes || bytes->empty()) return std::nullopt;
    const int size = static_cast<int>(bytes->size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes->data(), size, &width, &height, &channels)) return std::nullopt;
    // Multiplied as long long because 50000 by 50000 would overflow an int.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxThumbnailPixels) return std::nullopt;
    // Asks for four channels whatever the file holds; channels receives the file's own count.
    unsigned char* pixels = stbi_load_from_memory(bytes->data(), size, &width, &height, &channels, kRgba);
    if (!pixels) return std::nullopt;
    // Copies the pixels, since stb_image's buffer must be released with its own function.
    RgbaImage image{width, height,
                    std::vector<unsigned char>(pixels, pixels + static_cast<std::size_t>(width) * height * kRgba)};
    stbi_image_free(pixels);
    return image;
}

} // namespace qov::agent::ui::transcript
