// app/src/agent/ui/transcript/card_text.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/text/turn_text.hpp"
#include "app/src/records/chat_item.hpp"
#include "app/src/records/usage.hpp"

namespace qov::agent::ui::transcript {

// The texts and choices the transcript's cards show, without a window: the
// views paint what these return. Pure functions over the records.

// Width of a text in one line of some font; views pass the toolkit's
// measurement, tests a fake one.
using MeasureText = std::function<float(std::string_view)>;

// The text when it fits in `max_width`, else its middle replaced by "…",
// keeping as many characters as fit (the end gets the extra one).
std::string elide_middle(std::string_view text, const MeasureText& width, float max_width);
// The text when it fits, else "…" and as many of its last characters as fit.
std::string elide_start(std::string_view text, const MeasureText& width, float max_width);
// A path shortened from the start at a folder boundary ("…/agent-trial/proj"),
// so no name is shown cut; the last name alone is cut as elide_start does.
std::string elide_path_start(std::string_view path, const MeasureText& width, float max_width);
// The text when it fits, else as many of its first characters as fit and "…";
// empty when not even "…" fits.
std::string elide_end(std::string_view text, const MeasureText& width, float max_width);

using agent::text::format_token_count;
// The finished answer's usage toggle: "{model} · {tokens} tokens  {chevron}",
// "details" standing in for an empty model.
std::string usage_toggle_label(const records::UsageView& usage, bool is_open);
// The verdict after a click on 👍 (`thumbs_up`) or 👎: the same verdict
// again withdraws it.
std::optional<bool> toggled_feedback(std::optional<bool> feedback, bool thumbs_up);
// Milliseconds as "1.2 seconds".
std::string format_seconds(std::uint64_t milliseconds);

struct UsageRow {
    std::string label, value;
};
struct UsageSection {
    std::string heading;
    std::vector<UsageRow> rows;
};
// The usage card's three sections; rows without data are left out.
std::vector<UsageSection> usage_sections(const records::UsageView& usage);

// How a tool call's status is shown; views pick the colour of the tone.
enum class ToolTone : std::uint8_t { Weak, Success, Error };

struct ToolRow {
    std::string title, detail, output;
    std::string place;  // "on root@host" or "on this machine"; empty for older rows
    std::string_view glyph;
    ToolTone tone = ToolTone::Weak;
    bool is_running = false;
    bool is_unsuccessful = false;  // ended failed, denied or refused
    std::string_view outcome_word;  // "failed", "denied", "refused"; empty otherwise
};

// The row a tool call is drawn as; none for an item that is no tool call.
std::optional<ToolRow> tool_row_of(const records::ChatItem& item);
std::vector<ToolRow> collect_tool_rows(std::span<const records::ChatItem> items, std::size_t first,
                                       std::size_t end);
// One past the last item of the run of `Tool` items starting at `first`.
std::size_t tool_run_end(std::span<const records::ChatItem> items, std::size_t first);

// Runs of this many calls or more are drawn as one collapsible group.
inline constexpr std::size_t kToolGroupMin = 3;
// Lines of output a row shows: running, finished single, finished in a group.
inline constexpr std::size_t kRunningTailLines = 8, kSingleTailLines = 4, kGroupedTailLines = 3;

std::string tool_group_title(std::span<const ToolRow> rows);
struct GlyphTone {
    std::string_view glyph;
    ToolTone tone;
};
GlyphTone tool_group_glyph(std::span<const ToolRow> rows);
bool any_running(std::span<const ToolRow> rows);
// Escape sequences and trailing white space removed, then the last `lines`
// lines; empty when nothing visible remains.
std::string tool_output_tail(std::string_view output, std::size_t lines);

// A shell card shows this many lines of output, then "…".
inline constexpr std::size_t kShellOutputLines = 40;
std::string shell_output_cut(std::string_view output);

// Failure: a turn's error ("✗ relay error: 500 …"), body with its mark.
enum class NoticeKind : std::uint8_t { Success, Step, Plain, Failure };
struct NoticeParts {
    NoticeKind kind = NoticeKind::Plain;
    std::string title;  // Step only; may be empty
    std::string body;   // the text without its prefix
};
NoticeParts classify_notice(std::string_view text);

enum class ApprovalKind : std::uint8_t { Command, Background, Edit };
ApprovalKind approval_kind(std::string_view kind);
std::string_view approval_title(ApprovalKind kind);
std::string_view approval_always_label(ApprovalKind kind);
std::string_view approval_primary_label(ApprovalKind kind);
std::string_view approval_profile_line(ApprovalKind kind);
// From the third approval card of a conversation on.
inline bool shows_handsoff_hint(std::size_t approval_ordinal) { return approval_ordinal > 2; }
// A typed answer trimmed of surrounding white space; none when blank.
std::optional<std::string> typed_answer(std::string_view typed);

std::string worker_note_status(records::WorkerNoteKind kind, std::string_view detail);
std::size_t worker_avatar_index(std::string_view name);  // 0..4
std::string worker_avatar_letter(std::string_view name);

// "via built-in renderer", "via {}" or empty.
std::string renderer_text(std::string_view backend);
std::string file_name_of(std::string_view path);
std::string parent_folder_of(std::string_view path);  // empty when none

// Diff cards show at most this many lines, each cut to this many characters.
inline constexpr std::size_t kDiffShownLines = 24, kDiffLineChars = 160;
std::string diff_line_text(const records::DiffLine& line);

// The user row's marker and text sizes for the font-size setting.
struct UserRowSizes {
    float marker, text;
};
UserRowSizes user_row_sizes(float font_size);

// Scale of a thumbnail: at most 72 high and `column − 40` (at least 48)
// wide, never enlarged.
float thumbnail_scale(float width, float height, float column_width);

} // namespace qov::agent::ui::transcript
