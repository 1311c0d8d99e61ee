// app/src/agent/turn/trimming.hpp
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/turn/turn_request.hpp"
#include "app/src/agent/relay/wire_message.hpp"

namespace qov::agent::turn {

// Keeping the history a turn sends within bounds. Turn thread; the spill
// files are the only side effect.

inline constexpr std::size_t kContextBudgetTokens = 48'000;

// Content bytes, tool-call names and arguments (+24 each), over 4, plus
// 1,100 per image; `extra_chars` joins the sum before the division.
std::size_t estimate_tokens(const std::vector<relay::WireMessage>& history, std::size_t extra_chars = 0);

// ASCII letters, digits and "-" kept, every other character one "_".
std::string file_safe_name(std::string_view text);

// The conversation's spill folder: <conversations>/evicted/<safe id or "session">.
std::filesystem::path spill_folder(const std::filesystem::path& conversations_dir, std::string_view conversation_id);

// Over the budget: old long tool results move to spill files (the history
// keeps a head, a tail and the path), old edit_file/write_file arguments
// shrink to a note. The spill folder is beside the conversations folder;
// without one, or when a write fails, messages stay whole.
void trim_context_in(std::vector<relay::WireMessage>& history, std::string_view conversation_id,
                     const std::optional<std::filesystem::path>& conversations_dir);

// Texts over 16,000 bytes keep their first and last 8,000 (on character
// boundaries) around "…[output truncated to fit context]".
std::string truncate_tool_output(std::string text);

} // namespace qov::agent::turn
