// app/src/agent/tools/pdf/image_files.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qov::agent::tools::pdf {

// Image files named by a document. A file is looked at before it is read,
// so a huge file or a FIFO the model names cannot exhaust memory or hang
// the turn.

enum class ImageReadFailure : std::uint8_t { Unreadable, TooLarge };

// The bytes of a regular file (links followed) of at most `cap` bytes.
std::variant<std::string, ImageReadFailure> read_image_file(const std::filesystem::path& path, std::uintmax_t cap);

// The destination resolved against the document's folder.
std::filesystem::path image_path(std::string_view destination, const std::filesystem::path& base_dir);

// The extension without its dot, ASCII lower-cased; none without one.
std::optional<std::string> lower_extension(const std::filesystem::path& path);

// Pictures above this many pixels are not decoded.
constexpr std::uint64_t kMaxDecodedPixels = 50'000'000;

enum class TranscodeFailure : std::uint8_t { Unreadable, EncodeFailed };

// Decodes a picture by its content (WebP, PNG, JPEG, GIF …) and encodes it
// as PNG.
std::variant<std::string, TranscodeFailure> transcode_to_png(std::string_view bytes);

} // namespace qov::agent::tools::pdf
