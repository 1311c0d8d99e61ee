// app/src/agent/attachments/attachments.cpp
#include "app/src/agent/attachments/attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>
#include <webp/decode.h>

#include "app/src/agent/attachments/file_dialog.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/base64.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::agent::attachments {

namespace fs = std::filesystem;

namespace {

// Turns chosen files into attachments held as base64 text, or into a one-line refusal. A detached
// thread gets the paths, from the file dialog or an environment variable, and load_attachments
// takes them in order, charging each encoded result against a shared character budget.
// load_attachment picks the PDF or the image path by extension. Images are then identified by
// content, measured from the header, decoded, and either passed through unchanged or scaled and
// re-encoded. Size limits are checked before the costly step they guard, and failures travel back
// as text. The last functions work on a message's pending list: its remaining room, and merging a
// finished batch.
constexpr std::uint64_t kMaxFileBytes = 134'217'728;
constexpr std::uint64_t kMaxPixels = 50'000'000;
// At 8 bits per channel this allows 66,777,216 pixels, so kMaxPixels is the tighter limit. At 16
// bits a pixel costs 8 bytes and only 33,388,608 fit, so a 40-megapixel 16-bit PNG passes the
// pixel limit but is refused before decoding.
constexpr std::uint64_t kDecoderMemoryLimit = 267'108'864;
constexpr int kMaxImageSide = 1568;
constexpr int kPreviewSide = 96;
constexpr int kJpegQuality = 85;
constexpr int kRgba = 4;
constexpr int kRgb = 3;

constexpr const char* kUnsupported = "unsupported format — use png, jpg, webp, gif, or pdf";
constexpr const char* kPdfRefused = "this model can't read PDFs — switch to a Claude model or `auto`";
constexpr const char* kNotAnImage = "not a valid image";
constexpr const char* kBatchTooLarge = "attachment batch too large — remove an image or attach smaller ones";
constexpr const char* kNotAPdf = "not a valid PDF (no %PDF header)";

using Refused = Result<Attachment, std::string>;

// Counts 1,048,576 bytes to the megabyte and keeps one decimal: 1,572,864 bytes gives "1.5".
std::string megabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1'048'576.0);
    return text;
}

std::string too_large(std::uint64_t bytes) {
    return "file is " + megabytes(bytes) + " MB — larger than Qov will read (128 MB)";
}

std::string cannot_read(const std::string& reason) { return "can't read file (" + reason + ")"; }

// Length of padded base64: each started group of three bytes becomes four characters, so 10 bytes
// give 16. Budgets count these characters, not file bytes, and this gives the cost before anything
// is encoded.
std::size_t base64_length(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

// Changes only A to Z, whatever the locale, and leaves the bytes of non-ASCII characters as they
// are.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// At most `limit` + 1 bytes of a regular file, so a file that grew past the
// limit shows as too large. Opened without blocking: a FIFO must never hold
// the thread waiting for a writer.
Result<std::string, turn::Refusal> read_regular_file(const fs::path& path, std::uint64_t limit) {
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return turn::Refusal{cannot_read(std::strerror(errno))};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return turn::Refusal{cannot_read(std::strerror(errno))};
    // Checked on the open descriptor, so the answer is about the file being read even if the path
    // was replaced since load_attachment looked at it. This is also where a FIFO, opened without
    // waiting, is turned away.
    if (!S_ISREG(info.st_mode)) return turn::Refusal{cannot_read("not a regular file")};
    std::string bytes;
    char buffer[64 * 1024];
    while (bytes.size() <= limit) {
        // The request shrinks near the end so the total stops at `limit` + 1. With a limit of 10
        // the loop can collect 11 bytes, which the caller sees as over the limit.
        const ssize_t got = ::read(fd.get(), buffer, std::min<std::uint64_t>(sizeof buffer, limit + 1 - bytes.size()));
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return turn::Refusal{cannot_read(std::strerror(errno))};
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, Webp };

// Goes by the leading bytes alone, so a PNG named photo.jpg is handled and labelled as a PNG.
std::optional<ImageFormat> detect_format(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
    if (bytes.starts_with("\xff\xd8\xff")) return ImageFormat::Jpeg;
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ImageFormat::Gif;
    // RIFF also wraps other formats such as WAV, so the tag after the four size bytes must match
    // too. The length test comes first because substr throws when its start lies past the end.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return ImageFormat::Webp;
    return std::nullopt;
}

// Gives the type under which a file's own bytes may be sent. Null for a GIF makes load_image
// re-encode it, however small it is.
const char* media_type_of(ImageFormat format) {
    switch (format) {
    case ImageFormat::Png: return "image/png";
    case ImageFormat::Jpeg: return "image/jpeg";
    case ImageFormat::Webp: return "image/webp";
    case ImageFormat::Gif: break;
    }
    return nullptr;  // never sent as itself
}

struct ImageHeader {
    int width = 0;
    int height = 0;
    bool has_alpha_channel = false;
};

// Reads dimensions and alpha without decoding pixels, so limits can be applied cheaply. Success
// means both sides are positive, which the later divisions and buffer sizes rely on.
std::optional<ImageHeader> read_header(std::string_view bytes, ImageFormat format) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    ImageHeader header;
    if (format == ImageFormat::Webp) {
        WebPBitstreamFeatures features{};
        if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
        header = {features.width, features.height, features.has_alpha != 0};
    } else {
        int channels = 0;
        // The int cast holds because load_image refuses files over 134,217,728 bytes before coming
        // here.
        if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &header.width, &header.height, &channels))
            return std::nullopt;
        // stb reports 2 channels for grey with alpha and 4 for RGBA; 1 and 3 carry no alpha.
        header.has_alpha_channel = channels == 2 || channels == 4;
    }
    if (header.width <= 0 || header.height <= 0) return std::nullopt;
    return header;
}

// Rows are packed without padding, four 8-bit channels per pixel, so `rgba` must hold width ×
// height × 4 bytes. The resizer and the encoders read that many without checking.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// The decoder's own image at the file's channels and depth, widened to the
// four channels asked for: a small 16-bit PNG can claim hundreds of
// megabytes, so this is checked before any pixel is read.
bool fits_decoder_memory(std::string_view bytes, ImageFormat format) {
    const std::optional<ImageHeader> header = read_header(bytes, format);
    if (!header) return false;
    std::uint64_t bytes_per_pixel = kRgba;
    if (format != ImageFormat::Webp) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const int size = static_cast<int>(bytes.size());
        int width = 0, height = 0, channels = 0;
        if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return false;
        const std::uint64_t depth = stbi_is_16_bit_from_memory(data, size) ? 2 : 1;
        // Grey or RGB files still count as four channels, since that is what the decoder is asked
        // to return. An 8-bit RGB image costs 4 bytes a pixel, a 16-bit one 8.
        bytes_per_pixel = static_cast<std::uint64_t>(std::max(channels, kRgba)) * depth;
    }
    return static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height) * bytes_per_pixel <=
           kDecoderMemoryLimit;
}

// Gives 8-bit RGBA whatever the file holds; for an animated GIF, stb's loader returns the first
// frame. Nothing is returned if the memory estimate is too high or the decoder fails.
std::optional<Pixels> decode_image_bytes(std::string_view bytes, ImageFormat format) {
    if (!fits_decoder_memory(bytes, format)) return std::nullopt;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    Pixels pixels;
    if (format == ImageFormat::Webp) {
        // Straight into the one buffer kept.
        const std::optional<ImageHeader> header = read_header(bytes, format);
        // The header can be used without a test because fits_decoder_memory has just read the same
        // bytes successfully.
        pixels.width = header->width;
        pixels.height = header->height;
        pixels.rgba.resize(static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * kRgba);
        if (!WebPDecodeRGBAInto(data, bytes.size(), pixels.rgba.data(), pixels.rgba.size(), pixels.width * kRgba))
            return std::nullopt;
        return pixels;
    }
    int channels = 0;
    std::uint8_t* decoded =
        stbi_load_from_memory(data, static_cast<int>(bytes.size()), &pixels.width, &pixels.height, &channels, kRgba);
    if (!decoded) return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(pixels.width) * static_cast<std::size_t>(pixels.height) * kRgba;
    // stb allocates its own buffer, so the pixels are copied into the vector and that buffer goes
    // back through stbi_image_free.
    pixels.rgba.assign(decoded, decoded + size);
    stbi_image_free(decoded);
    return pixels;
}

// stb's triangle filter fails its own weight check when downsampling (an
// abort inside the library), so both the model's copy and the preview take
// its default downsampling filter.
Pixels resized(const Pixels& source, int width, int height) {
    Pixels out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * kRgba)};
    // Zero strides mean packed rows. The 3 after the channel count names alpha's index, so colours
    // are weighted by alpha and hidden colour in transparent pixels doesn't bleed into visible
    // edges.
    stbir_resize_uint8_generic(source.rgba.data(), source.width, source.height, 0, out.rgba.data(), width, height, 0,
                               kRgba, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

// The size within a square of `side`, aspect kept, sides rounded, at least 1.
std::pair<int, int> fit_within(int width, int height, int side) {
    // The smaller ratio wins so both sides fit: 4000 × 3000 within 1568 scales by 0.392 to 1568 ×
    // 1176. A 10000 × 1 strip would round to a height of 0, which the lower bound lifts to 1.
    const double scale = std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
    return {std::max(1, static_cast<int>(std::lround(width * scale))),
            std::max(1, static_cast<int>(std::lround(height * scale)))};
}

// Callback for stb's writers, which may deliver one image in several pieces. `context` must point
// to the std::string that gathers them.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> encode_png(const Pixels& pixels) {
    std::string out;
    if (!stbi_write_png_to_func(append_bytes, &out, pixels.width, pixels.height, kRgba, pixels.rgba.data(),
                                pixels.width * kRgba))
        return std::nullopt;
    return out;
}

struct Encoded {
    std::string media_type;
    std::string bytes;
};

// PNG keeps transparency; an opaque image becomes JPEG, which has no alpha channel and is usually
// smaller for photographs.
Result<Encoded, std::string> encode_for_model(const Pixels& pixels, bool has_alpha) {
    if (has_alpha) {
        std::optional<std::string> png = encode_png(pixels);
        if (!png) return std::string("encode failed (PNG writer)");
        return Encoded{"image/png", std::move(*png)};
    }
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.rgba.size() / kRgba * kRgb);
    // Copies three of every four bytes, dropping alpha: two RGBA pixels, 8 bytes, become 6.
    for (std::size_t i = 0; i < pixels.rgba.size(); i += kRgba) rgb.insert(rgb.end(), &pixels.rgba[i], &pixels.rgba[i] + kRgb);
    std::string jpeg;
    if (!stbi_write_jpg_to_func(append_bytes, &jpeg, pixels.width, pixels.height, kRgb, rgb.data(), kJpegQuality))
        return std::string("encode failed (JPEG writer)");
    return Encoded{"image/jpeg", std::move(jpeg)};
}

// Refuses in order of cost: file size, format and header, pixel count, then decoding. `budget` is
// the number of base64 characters still free.
Refused load_image(const fs::path& path, const std::string& name, std::size_t budget) {
    Result<std::string, turn::Refusal> bytes = read_regular_file(path, kMaxFileBytes);
    if (!bytes) return bytes.error().text;
    // load_attachment has already checked the size, but the file may have grown since; the extra
    // byte read shows it.
    if (bytes->size() > kMaxFileBytes) return too_large(bytes->size());
    const std::optional<ImageFormat> format = detect_format(*bytes);
    const std::optional<ImageHeader> header = format ? read_header(*bytes, *format) : std::nullopt;
    // An unknown format leaves the header empty too, so this one test also makes the later uses of
    // `*format` valid.
    if (!header) return std::string(kNotAnImage);
    const std::uint64_t pixel_count = static_cast<std::uint64_t>(header->width) * static_cast<std::uint64_t>(header->height);
    if (pixel_count > kMaxPixels)
        return std::to_string(header->width) + "×" + std::to_string(header->height) + " is too many pixels to open (" +
               std::to_string(std::llround(static_cast<double>(pixel_count) / 1e6)) + " MP — max 50 MP)";
    // Needed even when the file's own bytes are sent: the preview is made from these pixels, and a
    // file with a good header but broken data is refused here.
    std::optional<Pixels> pixels = decode_image_bytes(*bytes, *format);
    if (!pixels) return std::string(kNotAnImage);

    Attachment attachment{.name = name, .byte_size = bytes->size()};
    const int longer_side = std::max(pixels->width, pixels->height);
    const char* own_media_type = media_type_of(*format);
    // The original bytes are kept only if the image is small enough, its format may be sent, and
    // its base64 fits. A 1200 × 800 PNG of 300,000 bytes costs 400,000 characters and goes
    // unchanged. One that fails only on budget is re-encoded at full size, which may make it fit.
    if (longer_side <= kMaxImageSide && own_media_type && base64_length(bytes->size()) <= budget) {
        attachment.media_type = own_media_type;
        attachment.data = platform::base64_encode(*bytes);
    } else {
        // A decoded GIF always has an alpha channel, so it stays PNG.
        const bool has_alpha = *format == ImageFormat::Gif || header->has_alpha_channel;
        const Pixels* to_encode = &*pixels;
        Pixels smaller;
        if (longer_side > kMaxImageSide) {
            const auto [width, height] = fit_within(pixels->width, pixels->height, kMaxImageSide);
            smaller = resized(*pixels, width, height);
            to_encode = &smaller;
            attachment.note = "resized " + std::to_string(pixels->width) + "×" + std::to_string(pixels->height) + " → " +
                              std::to_string(width) + "×" + std::to_string(height) + " to fit the model's image limit";
        }
        Result<Encoded, std::string> encoded = encode_for_model(*to_encode, has_alpha);
        if (!encoded) return encoded.error();
        attachment.media_type = encoded->media_type;
        attachment.data = platform::base64_encode(encoded->bytes);
    }
    // The size of a re-encoded image is known only now, so the budget is tested on the real
    // result.
    if (attachment.data.size() > budget) return std::string(kBatchTooLarge);

    // Never enlarges: a 40 × 30 icon keeps its size, while 1568 × 1176 becomes 96 × 72.
    const auto [preview_width, preview_height] =
        std::max(pixels->width, pixels->height) <= kPreviewSide ? std::pair{pixels->width, pixels->height}
                                                                 : fit_within(pixels->width, pixels->height, kPreviewSide);
    Pixels preview = resized(*pixels, preview_width, preview_height);
    attachment.preview = std::move(preview.rgba);
    attachment.preview_width = static_cast<std::uint32_t>(preview_width);
    attachment.preview_height = static_cast<std::uint32_t>(preview_height);
    return attachment;
}

Refused load_pdf_attachment(const fs::path& path, const std::string& name, std::size_t budget, std::uint64_t size) {
    // Tested before reading, since a PDF can't be shrunk to fit. With 10,485,760 characters free,
    // the largest PDF that passes is 7,864,320 bytes.
    if (budget < base64_length(size))
        return megabytes(size) + " MB is more than this message has room for — send it on its own, or attach a smaller file";
    Result<std::string, turn::Refusal> bytes = read_regular_file(path, kMaxFileBytes);
    if (!bytes) return bytes.error().text;
    if (bytes->size() > kMaxFileBytes) return too_large(bytes->size());
    // The marker must be at the very first byte; a PDF with anything in front of it is refused.
    if (!bytes->starts_with("%PDF-")) return std::string(kNotAPdf);
    return Attachment{.name = name,
                      .media_type = "application/pdf",
                      .data = platform::base64_encode(*bytes),
                      .byte_size = bytes->size(),
                      .is_pdf = true};
}

// File names can be arbitrary bytes, so they are made valid UTF-8 for display. A path ending in a
// slash has no last component and is called "image".
std::string file_name_text(const fs::path& path) {
    return path.has_filename() ? text::utf8_lossy(path.filename().string()) : std::string("image");
}

void attach_dialog_thread(const platform::Sender<AttachBatch>& sender, std::size_t allowed_count, std::size_t budget,
                          PdfPolicy pdfs) {
    std::vector<fs::path> paths;
    const char* listed = std::getenv("QOV_TEST_ATTACH");
    // An unset, blank or non-UTF-8 value falls through to the dialog.
    if (listed && platform::is_valid_utf8(listed) && !platform::trim_unicode(listed).empty()) {
        std::string_view rest(listed);
        // Splits at each colon, so "/a.png:/b.pdf" gives two paths. An empty piece is kept as an
        // empty path, which load_attachment refuses with a line of its own.
        for (;;) {
            const std::size_t colon = rest.find(':');
            paths.emplace_back(std::string(rest.substr(0, colon)));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    } else {
        const bool takes_pdfs = pdfs == PdfPolicy::Allowed;
        FileDialog dialog{.title = takes_pdfs ? "Attach images or PDFs" : "Attach images", .allows_multiple = true};
        std::vector<std::string> extensions{"png", "jpg", "jpeg", "webp", "gif"};
        if (takes_pdfs) extensions.emplace_back("pdf");
        dialog = add_file_filter(std::move(dialog), takes_pdfs ? "Images and PDFs" : "Images", std::move(extensions));
        Result<std::vector<fs::path>> chosen = choose_files(dialog);
        // A dialog failure still sends a batch, holding just the error, so the receiver gets its
        // one answer on this path too.
        if (!chosen) {
            (void)sender.send({.errors = {chosen.error().detail}});
            return;
        }
        paths = std::move(*chosen);
    }
    (void)sender.send(load_attachments(paths, allowed_count, budget, pdfs));
}

} // namespace

platform::Receiver<AttachBatch> spawn_attach_dialog(std::size_t allowed_count, std::size_t budget, PdfPolicy pdfs) {
    auto [sender, receiver] = platform::make_channel<AttachBatch>();
    // The thread outlives this call, so it owns the sender and holds copies of the limits. Later
    // changes to the pending list don't alter the limits it works with.
    platform::spawn_detached([sender = std::move(sender), allowed_count, budget, pdfs] {
        attach_dialog_thread(sender, allowed_count, budget, pdfs);
    });
    // A structured binding isn't moved implicitly on return, so the move has to be written out.
    return std::move(receiver);
}

AttachBatch load_attachments(const std::vector<fs::path>& paths, std::size_t allowed_count, std::size_t budget,
                             PdfPolicy pdfs) {
    AttachBatch batch;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string name = file_name_text(paths[i]);
        // Counts positions in `paths`, not successes: a refused file uses up its place. The
        // remaining files each get a line instead of being dropped silently.
        if (i >= allowed_count) {
            batch.errors.push_back(name + ": skipped — at most 10 images per message");
            continue;
        }
        Refused loaded = load_attachment(paths[i], name, budget, pdfs);
        if (!loaded) {
            batch.errors.push_back(name + ": " + loaded.error());
            continue;
        }
        // Later files get only what earlier ones left. The clamp stops the unsigned budget at zero
        // instead of letting it wrap to a huge value.
        budget -= std::min(budget, loaded->data.size());
        if (loaded->note) batch.notes.push_back(name + ": " + *loaded->note);
        batch.attachments.push_back(std::move(*loaded));
    }
    return batch;
}

// Checks type and size before opening anything, following symbolic links. The extension only
// chooses the route, ignoring ASCII case; the loaders then check the content themselves.
Refused load_attachment(const fs::path& path, const std::string& name, std::size_t budget, PdfPolicy pdfs) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) return cannot_read(error.message());
    if (!fs::is_regular_file(status)) return cannot_read("not a regular file");
    const std::uint64_t size = fs::file_size(path, error);
    if (error) return cannot_read(error.message());
    if (size > kMaxFileBytes) return too_large(size);
    const std::string extension = ascii_lower(path.extension().string());
    if (extension == ".pdf") {
        if (pdfs == PdfPolicy::Refused) return std::string(kPdfRefused);
        return load_pdf_attachment(path, name, budget, size);
    }
    for (const char* image : {".png", ".jpg", ".jpeg", ".webp", ".gif"})
        if (extension == image) return load_image(path, name, budget);
    return std::string(kUnsupported);
}

// Uses the same checks and re-encoding as an attached image, then keeps only the name, type, data
// and note; the preview is dropped.
Result<turn::ImageForTool, turn::Refusal> load_image_for_tool(const fs::path& path, std::size_t budget) {
    const std::string name = path.has_filename() ? text::utf8_lossy(path.filename().string()) : text::utf8_lossy(path.string());
    Refused loaded = load_attachment(path, name, budget, PdfPolicy::Refused);
    if (!loaded) return turn::Refusal{loaded.error()};
    return turn::ImageForTool{.file_name = std::move(loaded->name),
                        .media_type = std::move(loaded->media_type),
                        .data_b64 = std::move(loaded->data),
                        .note = std::move(loaded->note)};
}

EncodedImage attachment_thumbnail_png(const Attachment& attachment) {
    const std::size_t needed = static_cast<std::size_t>(attachment.preview_width) * attachment.preview_height * kRgba;
    // A PDF has no preview, so `needed` is 0 and the data stays empty. The length test protects
    // the encoder, which reads `needed` bytes whatever the vector holds.
    if (needed == 0 || attachment.preview.size() < needed) return {"image/png", ""};
    const Pixels pixels{static_cast<int>(attachment.preview_width), static_cast<int>(attachment.preview_height),
                        attachment.preview};
    const std::optional<std::string> png = encode_png(pixels);
    return {"image/png", png ? platform::base64_encode(*png) : std::string()};
}

std::size_t remaining_attachment_count(const std::vector<Attachment>& pending) {
    // The clamp keeps the unsigned subtraction from wrapping: 3 pending leave 7, and 12 would
    // leave 0.
    return kMaxAttachmentsPerMessage - std::min(kMaxAttachmentsPerMessage, pending.size());
}

// Sums base64 lengths, the same unit load_attachments charges: 3,000,000 characters pending leave
// 7,485,760.
std::size_t remaining_attachment_budget(const std::vector<Attachment>& pending) {
    std::size_t used = 0;
    for (const Attachment& attachment : pending) used += attachment.data.size();
    return kAttachmentBudgetChars - std::min(kAttachmentBudgetChars, used);
}

// Files that loaded are added even when others in the batch were refused. In that case only the
// refusals are shown, and notes about resizing are left out.
AttachNote take_attach_batch(std::vector<Attachment>& pending, AttachBatch batch) {
    for (Attachment& attachment : batch.attachments) pending.push_back(std::move(attachment));
    AttachNote note;
    note.warning = !batch.errors.empty();
    for (const std::string& line : note.warning ? batch.errors : batch.notes)
        note.text += (note.text.empty() ? "" : "  \xC2\xB7  ") + line;
    return note;
}

} // namespace qov::agent::attachments
