// app/src/agent/ui/assistant.hpp
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "app/src/agent/ui/markdown.hpp"
#include "app/src/records/chat_item.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent_ui {

// "1 second", "{n} seconds" below a minute, else "{m}m {ss}s".
std::string format_thought_duration(float seconds);
// The thinking header: "Thought for …" or "Thoughts" once done, else the
// live "Thinking… 6s" / "Thinking… 1m 01s".
std::string thinking_header_text(bool is_done, float elapsed_secs);

// Token counts: "999", "12.3k", from a million "1.0M".
std::string format_token_count(std::uint64_t tokens);
// The usage toggle's label: "{model or details} · {tokens} tokens  {chevron}".
std::string usage_toggle_label(const records::UsageView& usage, bool is_open);

// A shared project note the session recalled, with its relative age.
struct RecalledMemory {
    std::string note, age;
};
// "1 memory recalled", "2 memories recalled".
std::string memories_header_text(std::size_t count);

struct AssistantView {
    std::uint64_t pane_id = 0;
    std::size_t index = 0;  // the item's place in the transcript
    bool is_last_item = false;
    bool light = false;
    // Only for the transcript's last answer: the session's recalled notes
    // and its open flag, which a click on the section's header flips.
    std::span<const RecalledMemory> memories{};
    bool* is_memories_open = nullptr;
};

// What a click under an answer asks of the session.
struct AssistantActions {
    bool scroll_to_end = false;
};

// The footer row's clicks of one frame.
struct FooterClicks {
    bool thumbs_up = false, thumbs_down = false, usage_toggle = false;
};
// Feedback toggles (a second click on the same thumb clears it); opening the
// usage card of the transcript's last item keeps the end in view.
AssistantActions apply_footer_clicks(records::ChatItem::Assistant& item, const FooterClicks& clicks,
                                     bool is_last_item);

// Draws one answer: the thinking header and body, the answer as markdown,
// and under a finished answer with usage the feedback and usage row.
// Changes only the item's view fields, `think_secs` and `feedback`.
AssistantActions draw_assistant_item(ui::Frame& f, MarkdownCache& cache, records::ChatItem::Assistant& item,
                                     const AssistantView& view);

} // namespace qov::agent_ui
