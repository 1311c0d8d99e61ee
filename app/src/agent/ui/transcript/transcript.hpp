// app/src/agent/ui/transcript/transcript.hpp
#pragma once
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/ui/transcript/cards.hpp"
#include "app/src/markdown_view/markdown.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/records/chat_item.hpp"
#include "platform/src/clock.hpp"
#include "ui/src/text_selection.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::transcript {

// The agent transcript: the session's items drawn top-down as rows and
// cards in a scroll region of their own. Only rows in view are drawn; the
// heights of the others are kept from their last draw and measured again
// when their content changes; rows coming into view are laid out within a
// budget per frame. UI thread only.

// Rows new to the view are laid out (markdown parsed, code highlighted, text
// wrapped) for at most this long a frame, so that opening a long
// conversation never makes one long frame.
inline constexpr std::chrono::microseconds kLayoutBudget{6000};

// What the transcript reads of the session; `items` is mutable for the
// items' view fields (texture slots, open usage cards).
struct TranscriptInput {
    std::vector<records::ChatItem>& items;
    markdown_view::MarkdownCache& markdown;  // the session's parsed answers
    std::uint64_t pane_id = 0;  // the conversation's view key: what is kept per card is kept under it
    bool has_tool_items = false;
    std::uint32_t memories_added = 0;
    ui_menu::Look look;
    // The project's notes recalled for this session, shown above the last
    // answer, and whether that section is open.
    std::span<const agent::turn::MemoryPreview> memories{};
    bool* memories_open = nullptr;
    // What the frame may spend on rows it did not draw the frame before
    // (an opened conversation, a jump); the rest wait as outlines for the
    // next frames. Timed by `clock` (null: the process's clock).
    std::chrono::microseconds layout_budget = kLayoutBudget;
    const platform::Clock* clock = nullptr;
    // Text selected with the mouse in answers and prompts; null: none can be.
    qov::ui::KeptSelection* selection = nullptr;
    // False while the conversation's tools work on an SSH host: the review
    // link would show this machine's repository.
    bool offers_review = true;
};

// The session's scroll flags: `scroll_to_end` is set by anything that
// appends, `follow_latest` holds while the view is at its end, and
// `jump_pending` forces the end until the view gets there.
struct TranscriptScroll {
    bool scroll_to_end = false;
    bool follow_latest = true;
    bool jump_pending = false;
};

// One row of the list: the head (spacing and the file-access line), one
// item, a run of tool calls, or the tail (the memory line and spacing).
struct TranscriptRow {
    enum class Kind : std::uint8_t { Head, Item, ToolRun, Tail };
    Kind kind = Kind::Item;
    std::size_t first = 0, end = 0;  // items [first, end)
    std::size_t approval_ordinal = 0;  // Approval items in [0, first], decided ones too
    bool operator==(const TranscriptRow&) const = default;
};

// A row drawn this frame and where it went on screen.
struct DrawnRow {
    TranscriptRow row;
    qov::ui::Rect rect;
};

struct TranscriptOutput {
    CardAnswers answers;  // the one-frame slots the panel applies after drawing
    std::size_t waiting_rows = 0;  // rows in view drawn as outlines, laid out in the next frames
    std::vector<TranscriptRequest> requests;
    qov::ui::Rect content;         // what the rows cover, scrolled out of view or not
    std::vector<DrawnRow> drawn;  // the rows in view, top-down
    bool shows_jump = false;  // "↓ Jump to latest" is drawn
};

std::vector<TranscriptRow> transcript_rows(std::span<const records::ChatItem> items);
// Brings rows that an earlier call made for this transcript up to `items`,
// which since then only gained items at its end or lost its last one;
// returns the index of the first row made anew.
std::size_t update_transcript_rows(std::vector<TranscriptRow>& rows, std::span<const records::ChatItem> items);
// Changes whenever what the row draws may change height.
std::uint64_t row_version(std::span<const records::ChatItem> items, const TranscriptRow& row);

// The content column is at most this wide, left-aligned.
inline constexpr float kColumnMaxWidth = 900;

// The texture of picture `picture` of the Images item at `item`.
std::string thumbnail_texture_key(std::uint64_t view_key, std::size_t item, std::size_t picture);

// The mouse selection of a conversation's transcript, by its view key.
qov::ui::KeptSelection& transcript_selection(qov::ui::Frame& f, std::uint64_t view_key);
// Selected text is painted over in this colour.
ImU32 transcript_selection_colour(bool light);

// Draws the transcript in a region of `size` at the layout cursor.
TranscriptOutput draw_transcript(qov::ui::Frame& f, ImVec2 size, TranscriptInput& input, TranscriptScroll& scroll);

} // namespace qov::agent::ui::transcript
