// app/src/history/ghost_suggest.cpp
#include "app/src/history/ghost_suggest.hpp"

#include <algorithm>

#include "platform/src/thread.hpp"

namespace qov::history {

namespace {

// Finds a completion for the whole input by asking a blocking function on a detached thread, so
// the polling thread never waits. Each poll first collects a finished answer from the channel,
// then shows the kept answer if it still extends the text, and otherwise starts a request once the
// text has been still long enough. The mutex in the state guards all of this; the worker gets
// copies and reaches the state only through its channel. Texts whose trimmed size is under three
// bytes are turned away before the lock is taken.
constexpr std::size_t kShortestAsked = 3;

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Counts bytes, not characters, and is used for the length test alone: the text that is compared
// and sent keeps its blanks.
std::size_t trimmed_size(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text.size();
}

// Only a suggestion whose added part is plain text: a line feed or another
// control character would run more than the dimmed text shows.
bool extends(const std::string& suggestion, std::string_view text) {
    if (suggestion.size() <= text.size() || !suggestion.starts_with(text)) return false;
    return std::none_of(suggestion.begin() + static_cast<std::ptrdiff_t>(text.size()), suggestion.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The caller holds the mutex. An empty channel leaves the request in flight; any other status ends
// it. If the channel ends without a value, the text is recorded neither as answered nor as missed,
// so it can be asked again.
void take_answer(GhostSuggestState& state) {
    if (!state.in_flight) return;
    platform::RecvResult<GhostAnswer> result = state.in_flight->try_recv();
    if (result.status == platform::RecvStatus::Empty) return;
    if (result.status == platform::RecvStatus::Value) {
        GhostAnswer answer = std::move(*result.value);
        if (answer.suggestion) {
            // Only answers holding a suggestion are stored here, which lets the poll dereference
            // `suggestion` without a check.
            state.last_answer = std::move(answer);
        } else {
            state.misses.push_back(std::move(answer.input));
            if (state.misses.size() > kGhostMissesKept) state.misses.pop_front();
        }
    }
    state.in_flight.reset();
    state.in_flight_input.clear();
}

void start_request(GhostSuggestState& state, std::string text, const std::filesystem::path& cwd,
                   std::span<const shell::Block> blocks) {
    std::vector<std::string> recent;
    for (auto block = blocks.rbegin(); block != blocks.rend() && recent.size() < kGhostRecentCommands; ++block)
        recent.push_back(block->command);
    auto [sender, receiver] = platform::make_channel<GhostAnswer>();
    state.in_flight = std::move(receiver);
    // Copied before `text` is moved into the thread's closure below.
    state.in_flight_input = text;
    platform::spawn_detached([ask = state.ask, text = std::move(text), dir = cwd.string(), recent = std::move(recent),
                              sender = std::move(sender)]() mutable {
        std::optional<std::string> suggestion = ask ? ask(dir, text, recent) : std::nullopt;
        // The input travels back with the result, so a miss is filed under the text that was
        // asked, even if the user has typed on since.
        sender.send(GhostAnswer{std::move(text), std::move(suggestion)});
    });
}

} // namespace

GhostSuggestState::GhostSuggestState(const platform::Clock& clock_, SuggestionAsker ask_)
    : clock(clock_), ask(std::move(ask_)), changed_at(clock_.now()) {}

std::optional<std::string> poll_ghost_suggestion(GhostSuggestState& state, bool enabled, std::string_view text,
                                                 const std::filesystem::path& cwd, std::span<const shell::Block> blocks) {
    if (!enabled || trimmed_size(text) < kShortestAsked) return std::nullopt;
    std::lock_guard lock(state.mutex);
    take_answer(state);
    // With "git status" kept for "git", typing on to "git st" still shows it and starts no
    // request; "git p" falls through to the checks below.
    if (state.last_answer && extends(*state.last_answer->suggestion, text)) return state.last_answer->suggestion;
    const platform::SteadyTime now = state.clock.now();
    // Every change restarts the stillness clock, so a request needs a later poll with the same
    // text.
    if (text != state.last_input) {
        state.last_input = std::string(text);
        state.changed_at = now;
        return std::nullopt;
    }
    const bool missed = std::find(state.misses.begin(), state.misses.end(), text) != state.misses.end();
    // Reached when the answer for this very text does not extend it, for example because it is
    // equal to it; asking again is pointless.
    const bool answered = state.last_answer && state.last_answer->input == text;
    if (state.in_flight || now - state.changed_at <= kGhostStillness || missed || answered) return std::nullopt;
    start_request(state, std::string(text), cwd, blocks);
    return std::nullopt;
}

// Does not read the channel: a finished answer still counts as pending until the next poll takes
// it.
bool ghost_suggestion_pending(GhostSuggestState& state, std::string_view text) {
    if (trimmed_size(text) < kShortestAsked) return false;
    std::lock_guard lock(state.mutex);
    if (state.in_flight) return true;
    const bool missed = std::find(state.misses.begin(), state.misses.end(), text) != state.misses.end();
    const bool answered = state.last_answer && state.last_answer->input == text;
    return !missed && !answered;
}

} // namespace qov::history
