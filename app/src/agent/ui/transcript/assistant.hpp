// app/src/agent/ui/transcript/assistant.hpp
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/markdown_view/markdown.hpp"
#include "app/src/records/chat_item.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::transcript {

// "1 second", "{n} seconds" below a minute, else "{m}m {ss}s".
std::string format_thought_duration(float seconds);
// The thinking header: "Thought for …" or "Thoughts" once done, else the
// live "Thinking… 6s" / "Thinking… 1m 01s".
std::string thinking_header_text(bool is_done, float elapsed_secs);

// "1 memory recalled", "2 memories recalled".
std::string memories_header_text(std::size_t count);

struct AssistantView {
    std::uint64_t pane_id = 0;
    std::size_t index = 0;  // the item's place in the transcript
    bool light = false;
    // Only for the transcript's last answer: the session's recalled notes
    // and its open flag, which a click on the section's header flips.
    std::span<const agent::turn::MemoryPreview> memories{};
    bool* is_memories_open = nullptr;
    const markdown_view::MdSelectable* selectable = nullptr;  // the answer's text as rows of the transcript's selection
};

// Draws one answer: the recalled notes when given, the thinking header and
// body, then the answer as markdown. Changes only the item's view fields,
// `think_secs` and the notes' open flag.
void draw_assistant_item(qov::ui::Frame& f, markdown_view::MarkdownCache& cache, records::ChatItem::Assistant& item,
                         const AssistantView& view);

} // namespace qov::agent::ui::transcript
