// app/src/agent/attachment.hpp
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qov::agent {

// An image or PDF attached to the next prompt.
struct Attachment {
    std::string file_name{};
    std::string media_type{};  // e.g. "image/png", "application/pdf"
    std::string data_b64{};    // standard base64
    std::uint64_t size = 0;    // bytes of the file as read
    bool operator==(const Attachment&) const = default;
};

// What the attachment dialog's thread sends back once: the files it took and
// one line about the rest (empty when all were taken).
struct AttachResult {
    std::vector<Attachment> attachments{};
    std::string note{};
};

} // namespace qov::agent
