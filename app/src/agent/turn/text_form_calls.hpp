// app/src/agent/turn/text_form_calls.hpp
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qov::agent::turn {

// Tool calls that a model wrote into its answer text instead of sending them
// as structured calls: a JSON call object (the whole answer, a fenced block
// or the first object), a <tool_call> tag, or a call after one of three
// marker tokens. Pure, any thread; answers over 8,000 bytes are never read.

struct TextToolCall {
    std::string name;
    std::string arguments;  // JSON text
    bool operator==(const TextToolCall&) const = default;
};

using KnownToolNames = std::set<std::string, std::less<>>;

// Does the answer look like a tool call at all?
bool has_text_tool_call(std::string_view answer, const std::vector<nlohmann::json>& tools);

// The one call the answer makes, if it can be read.
std::optional<TextToolCall> parse_text_tool_calls(std::string_view answer, const std::vector<nlohmann::json>& tools);

// A call object made only of the usual call keys, naming a known tool.
std::optional<TextToolCall> tool_call_from_json(const nlohmann::json& value, const KnownToolNames& known);

} // namespace qov::agent::turn
