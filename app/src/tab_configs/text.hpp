// app/src/tab_configs/text.hpp
#pragma once
#include <string_view>

namespace qov::tab_configs {

// The text without ASCII white space (as the C locale's isspace) at either end.
inline std::string_view trim_ascii(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

} // namespace qov::tab_configs
