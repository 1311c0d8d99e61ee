// app/src/agent/attachments/attachments.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/src/agent/turn/turn_services.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::attachments {

// Images and PDFs attached to the next agent message: reading and checking
// each file, keeping or re-encoding images for the model, and a small
// preview. Everything here but attachment_thumbnail_png runs off the UI
// thread.

struct Attachment {
    std::string name{};      // the file's last path component
    std::string media_type{};  // "image/png", "image/jpeg", "image/webp" or "application/pdf"
    std::string data{};      // standard base64; its length is what budgets count
    std::uint64_t byte_size = 0;  // on disk, before any re-encoding
    std::vector<std::uint8_t> preview{};  // RGBA rows within 96 × 96; empty for a PDF
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::optional<std::uintptr_t> preview_texture{};  // made and kept by the attachment row
    std::optional<std::string> note{};  // set when the image was scaled down
    bool is_pdf = false;
};

struct AttachBatch {
    std::vector<Attachment> attachments{};  // in the order of the chosen files
    std::vector<std::string> errors{};    // one line per refused file
    std::vector<std::string> notes{};     // one line per attachment with a note
};

enum class PdfPolicy : std::uint8_t { Refused, Allowed };

// The per-message limits the attach button applies.
constexpr std::size_t kMaxAttachmentsPerMessage = 10;
constexpr std::size_t kAttachmentBudgetChars = 10'485'760;
// What the view_image tool may take.
constexpr std::size_t kToolImageBudgetChars = 4'194'304;

// Starts the dialog (or takes QOV_TEST_ATTACH, ':'-separated paths) and the
// loading on a thread of its own; exactly one batch arrives on the receiver.
platform::Receiver<AttachBatch> spawn_attach_dialog(std::size_t allowed_count, std::size_t budget, PdfPolicy pdfs);

AttachBatch load_attachments(const std::vector<std::filesystem::path>& paths, std::size_t allowed_count,
                             std::size_t budget, PdfPolicy pdfs);

// One file, or the refusal text (without the file name).
Result<Attachment, std::string> load_attachment(const std::filesystem::path& path, const std::string& name,
                                                std::size_t budget, PdfPolicy pdfs);

// The view_image tool's loader: PDFs refused, named by the whole path when it
// has no last component.
Result<turn::ImageForTool, turn::Refusal> load_image_for_tool(const std::filesystem::path& path, std::size_t budget);

struct EncodedImage {
    std::string media_type;
    std::string data;  // standard base64; empty when there was nothing to encode
};
// The preview as a PNG, for the transcript's image item.
EncodedImage attachment_thumbnail_png(const Attachment& attachment);

// Over a message's pending attachments.
std::size_t remaining_attachment_count(const std::vector<Attachment>& pending);
std::size_t remaining_attachment_budget(const std::vector<Attachment>& pending);
// The input note a batch gives: its refusals joined by "  ·  ", a warning,
// when there are any, else its notes joined the same way; empty when neither.
struct AttachNote {
    std::string text;
    bool warning = false;
};
// Appends the batch's attachments and returns its note.
AttachNote take_attach_batch(std::vector<Attachment>& pending, AttachBatch batch);

} // namespace qov::agent::attachments
