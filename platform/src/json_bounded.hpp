// platform/src/json_bounded.hpp
#pragma once
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qov::platform {

// JSON nested deeper than this is refused before a DOM is built: copying,
// printing and freeing one recurses once per level, so a hostile text of a
// hundred thousand brackets would end the program. Every parser of what
// another program sends (a language server, an MCP server, the relay, a
// stored file) goes through parse_json_bounded.
constexpr std::size_t kJsonDepthLimit = 256;

// Whether the brackets outside strings nest deeper than kJsonDepthLimit.
// Linear, no allocation; says nothing about validity.
bool is_json_too_deep(std::string_view text);

// nlohmann::json::parse without exceptions: the discarded value for text
// that is not JSON or nests deeper than kJsonDepthLimit. `keep` filters as
// nlohmann's parser callback does.
nlohmann::json parse_json_bounded(std::string_view text, const nlohmann::json::parser_callback_t& keep = nullptr);

} // namespace qov::platform
