// app/src/palette/shortcut_search.hpp
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/palette/palette_commands.hpp"

namespace qov::palette {

// The keyboard-shortcut windows' search over the command table.

// The search text trimmed and lower-cased.
std::string prepare_shortcut_query(std::string_view text);

// Whether the row is listed for a prepared query: name, category, then the
// keys' display names and raw symbols, each lower-cased and searched for the
// query as a substring.
bool shortcut_matches(std::string_view prepared_query, std::size_t row);

// The rows listed for a search text, in table order.
std::vector<std::size_t> listed_shortcut_rows(std::string_view search_text);

} // namespace qov::palette
