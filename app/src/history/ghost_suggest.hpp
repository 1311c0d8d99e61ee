// app/src/history/ghost_suggest.hpp
#pragma once
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/channel.hpp"
#include "platform/src/clock.hpp"
#include "shell/src/block.hpp"

namespace qov::history {

// A suggestion of the whole command line from the relay, for a prompt that
// nothing local completes. It is asked only after the text has stood still
// for more than 600 ms, one request at a time for the whole process, never
// twice for a text that was answered or missed; an answer keeps showing
// while the user types along it. The poll runs on the UI thread and never
// waits; the request runs on a thread of its own.

// Asks once and blocks: (directory, text as typed, newest commands first).
using SuggestionAsker = std::function<std::optional<std::string>(const std::string&, const std::string&,
                                                                 const std::vector<std::string>&)>;

inline constexpr std::chrono::milliseconds kGhostStillness{600};
inline constexpr std::size_t kGhostMissesKept = 32;
inline constexpr std::size_t kGhostRecentCommands = 8;

struct GhostAnswer {
    std::string input;
    std::optional<std::string> suggestion;
};

struct GhostSuggestState {
    GhostSuggestState(const platform::Clock& clock, SuggestionAsker ask);

    const platform::Clock& clock;
    SuggestionAsker ask;
    std::mutex mutex;
    std::optional<platform::Receiver<GhostAnswer>> in_flight;
    std::string in_flight_input;
    std::string last_input;
    platform::SteadyTime changed_at;
    std::optional<GhostAnswer> last_answer;  // with a suggestion
    std::deque<std::string> misses;          // oldest first
};

// The suggested whole input, longer than `text` and starting with it; none
// while `enabled` (the ai_ghost setting) is off or the trimmed text has two
// bytes or fewer. Starts a request when the text has stood still long enough.
std::optional<std::string> poll_ghost_suggestion(GhostSuggestState& state, bool enabled, std::string_view text,
                                                 const std::filesystem::path& cwd, std::span<const shell::Block> blocks);

// A request is out, or `text` will be asked once it stands still: the
// caller keeps frames coming so the poll sees it.
bool ghost_suggestion_pending(GhostSuggestState& state, std::string_view text);

} // namespace qov::history
