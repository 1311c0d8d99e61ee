// app/src/agent/text/unicode_text.cpp
#include "app/src/agent/text/unicode_text.hpp"

#include <glib.h>

#include "platform/src/text.hpp"

namespace qov::agent::text {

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

// GLib's digest keeps no state of the process: OpenSSL's, torn down as the
// program exits, crashed the detached threads still hashing then.
std::string sha256_hex(std::string_view bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
    std::string hex = g_checksum_get_string(checksum);
    g_checksum_free(checksum);
    return hex;
}

} // namespace qov::agent::text
