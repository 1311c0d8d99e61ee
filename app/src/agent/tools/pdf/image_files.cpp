// app/src/agent/tools/pdf/image_files.cpp
#include "app/src/agent/tools/pdf/image_files.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

#include <memory>

#include "platform/src/file_io.hpp"

namespace qov::agent::tools::pdf {
namespace {

// Reads image files that a document names and turns pictures of several formats into PNG. Reading
// checks file type and size before touching the content, and reports an unreadable file apart from
// one over the cap. Transcoding tries WebP first and stb_image second; each decoder reads the
// dimensions and tests the pixel cap before it allocates the full picture. The decoded RGBA buffer
// travels with the release function of the library that made it, then goes to the PNG writer.
struct Pixels {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgba{nullptr, std::free};
};

bool within_pixel_cap(int width, int height) {
    // The sign test comes first because a negative int would turn into a huge unsigned value.
    // Widening before the multiplication matters: 50,000 x 50,000 is 2,500,000,000, more than a
    // 32-bit int holds. A picture of 10,000 x 5,000 lies exactly on the cap and passes.
    return width > 0 && height > 0 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= kMaxDecodedPixels;
}

std::optional<Pixels> decode_webp(std::string_view bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Pixels p;
    if (!WebPGetInfo(data, bytes.size(), &p.width, &p.height) || !within_pixel_cap(p.width, p.height))
        return std::nullopt;
    std::uint8_t* rgba = WebPDecodeRGBA(data, bytes.size(), &p.width, &p.height);
    if (!rgba) return std::nullopt;
    // Assigning a whole unique_ptr replaces the deleter too; a plain reset would keep std::free
    // for memory that belongs to WebP.
    p.rgba = {rgba, [](void* mem) { WebPFree(mem); }};
    return p;
}

std::optional<Pixels> decode_other(std::string_view bytes) {
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int size = static_cast<int>(bytes.size());
    Pixels p;
    int channels = 0;
    if (!stbi_info_from_memory(data, size, &p.width, &p.height, &channels) || !within_pixel_cap(p.width, p.height))
        return std::nullopt;
    // The final 4 asks for RGBA whatever the file holds, as the PNG writer expects; channels
    // receives the file's own count.
    stbi_uc* rgba = stbi_load_from_memory(data, size, &p.width, &p.height, &channels, 4);
    if (!rgba) return std::nullopt;
    p.rgba = {rgba, [](void* mem) { stbi_image_free(mem); }};
    return p;
}

void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

} // namespace

std::variant<std::string, ImageReadFailure> read_image_file(const std::filesystem::path& path, std::uintmax_t cap) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) return ImageReadFailure::Unreadable;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return ImageReadFailure::Unreadable;
    if (size > cap) return ImageReadFailure::TooLarge;
    // A read error (a link to /proc/self/mem) is a missing image like any
    // other, never a failed document.
    Result<std::string> bytes = platform::read_file_text(path, cap);
    if (bytes) return std::move(*bytes);
    // The file may have grown since it was looked at.
    const std::uintmax_t now = std::filesystem::file_size(path, error);
    return !error && now > cap ? ImageReadFailure::TooLarge : ImageReadFailure::Unreadable;
}

std::filesystem::path image_path(std::string_view destination, const std::filesystem::path& base_dir) {
    const std::filesystem::path path{std::string(destination)};
    return path.is_absolute() ? path : base_dir / path;
}

std::optional<std::string> lower_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The extension still has its dot here, so "photo." yields "." and counts as none, while
    // "a.PNG" goes on to become "png".
    if (ext.size() < 2) return std::nullopt;
    ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::variant<std::string, TranscodeFailure> transcode_to_png(std::string_view bytes) {
    std::optional<Pixels> pixels = decode_webp(bytes);
    if (!pixels) pixels = decode_other(bytes);
    if (!pixels) return TranscodeFailure::Unreadable;
    std::string png;
    // Rows are packed without padding, so the stride is width * 4; the pixel cap keeps it at
    // 200,000,000 or less, within an int.
    if (!stbi_write_png_to_func(append_bytes, &png, pixels->width, pixels->height, 4, pixels->rgba.get(),
                                pixels->width * 4) ||
        png.empty())
        return TranscodeFailure::EncodeFailed;
    return png;
}

} // namespace qov::agent::tools::pdf
