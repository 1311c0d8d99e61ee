// app/src/agent/text/unicode_text.cpp
#include "app/src/agent/text/unicode_text.hpp"

#include <array>

#include <openssl/evp.h>

#include "platform/src/text.hpp"

namespace qov::agent {

std::string collapse_ascii_white(std::string_view text) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (platform::is_ascii_space(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += c;
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

} // namespace qov::agent
