// app/src/agent/tools/pdf/fill.hpp
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace qov::agent::tools::pdf {

// The pattern with each "{}" replaced by the next value, in order; a "{}"
// without a value left stays as written.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto value = values.begin();
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t hole = pattern.find("{}", at);
        if (hole == std::string_view::npos || value == values.end()) {
            out += pattern.substr(at);
            break;
        }
        out += pattern.substr(at, hole - at);
        out += *value++;
        at = hole + 2;
    }
    return out;
}

} // namespace qov::agent::tools::pdf
