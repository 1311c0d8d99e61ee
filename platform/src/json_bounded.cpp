// platform/src/json_bounded.cpp
#include "platform/src/json_bounded.hpp"

namespace qov::platform {

bool is_json_too_deep(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_string) {
            // Skips the character after a backslash, so an escaped quote does not end the string.
            if (c == '\\') ++at;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Counts before comparing: 256 open brackets pass, and the 257th ends the scan.
            if (++depth > kJsonDepthLimit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closer with nothing open is ignored, since decrementing an unsigned zero would
            // wrap to a huge depth.
            --depth;
        }
    }
    return false;
}

nlohmann::json parse_json_bounded(std::string_view text, const nlohmann::json::parser_callback_t& keep) {
    if (is_json_too_deep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, keep, false);
}

} // namespace qov::platform
