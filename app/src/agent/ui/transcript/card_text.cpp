// app/src/agent/ui/transcript/card_text.cpp
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "app/src/agent/turn/model_table.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/src/text.hpp"
#include "shell/src/ansi.hpp"

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;

// Turns transcript records into the strings, rows and glyphs that the cards show, without drawing
// and without state kept between calls. The elide functions try shortened candidates against a
// measuring function from the caller and cut only between whole UTF-8 characters. Tool items first
// become ToolRow values, and a group's title and glyph are then worked out from those rows. The
// remaining functions choose wording or sizes for usage figures, notices, approvals, workers,
// diffs and thumbnails.
constexpr std::string_view kEllipsis = "…";

// Byte offsets where each UTF-8 character starts, with the text's size last.
std::vector<std::size_t> char_starts(std::string_view text) {
    // Bytes of the form 10xxxxxx continue a character and are skipped: "é!" takes three bytes and
    // gives 0, 2, 3. A text of n characters has n + 1 entries, so starts[n] is valid and stands
    // for an empty tail.
    std::vector<std::size_t> starts;
    starts.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

// The format must take exactly one double. A result longer than 63 characters is cut to fit the
// buffer.
std::string printf_text(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string join_lines(std::span<const std::string_view> lines) {
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

} // namespace

// Binary search on how many characters to keep, which relies on more characters being wider. If
// not even one fits beside the mark, the mark alone is returned, even when it is wider than
// max_width.
std::string elide_middle(std::string_view text, const MeasureText& width, float max_width) {
    if (width(text) <= max_width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text);
    const long n = static_cast<long>(starts.size()) - 1;
    std::string best(kEllipsis);
    long lo = 1, hi = n;
    while (lo <= hi) {
        // head is half of mid rounded down, and the tail gets the odd character. For "abcdefghij"
        // the first try has mid 5, head 2 and tail 3, giving "ab…hij".
        const long mid = (lo + hi) / 2, head = (lo + hi) / 4, tail = mid - head;
        std::string candidate(text.substr(0, starts[head]));
        candidate += kEllipsis;
        candidate += text.substr(starts[n - tail]);
        if (width(candidate) <= max_width) {
            // After a fit the search only looks at longer candidates, so the last one stored is
            // the longest that fitted.
            best = std::move(candidate);
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// The same search with the kept characters all at the end: for "abcdef" the first try is "…def".
std::string elide_start(std::string_view text, const MeasureText& width, float max_width) {
    if (width(text) <= max_width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text);
    const long n = static_cast<long>(starts.size()) - 1;
    std::string best(kEllipsis);
    long lo = 0, hi = n;
    while (lo <= hi) {
        const long mid = (lo + hi) / 2;
        std::string candidate(kEllipsis);
        candidate += text.substr(starts[n - mid]);
        if (width(candidate) <= max_width) {
            best = std::move(candidate);
            lo = mid + 1;
        } else {
            // This holds only when mid is 0, that is when the bare mark was too wide; nothing
            // shorter is left to try, and the mark is returned anyway.
            if (lo + hi < 2) break;
            hi = mid - 1;
        }
    }
    return best;
}

// Cuts at whole folders first: "/home/me/app/x.cpp" is tried as "…/me/app/x.cpp", "…/app/x.cpp"
// and "…/x.cpp". The search starts at index 1 because a leading slash would only give the full
// path again. Only '/' counts as a separator.
std::string elide_path_start(std::string_view path, const MeasureText& width, float max_width) {
    if (width(path) <= max_width) return std::string(path);
    // The longest tail that starts at a separator and fits after the mark.
    for (std::size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        std::string candidate = std::string(kEllipsis) + std::string(path.substr(slash));
        if (width(candidate) <= max_width) return candidate;
    }
    // Reached when even the last part is too wide with the mark, or when there is no later slash;
    // the cut then falls inside a name.
    return elide_start(path, width, max_width);
}

std::string elide_end(std::string_view text, const MeasureText& width, float max_width) {
    if (width(text) <= max_width) return std::string(text);
    // Unlike the other elide functions, this one returns nothing when the mark itself does not
    // fit. The search below can therefore count on zero characters plus the mark fitting.
    if (width(kEllipsis) > max_width) return {};
    const std::vector<std::size_t> starts = char_starts(text);
    // The longest head that fits with the mark: the widths grow with it.
    std::size_t lo = 0, hi = starts.size() - 1;
    while (lo < hi) {
        // Rounded up so that lo = mid always makes progress; rounded down, lo = 3 and hi = 4 would
        // give mid = 3 again and again.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (width(std::string(text.substr(0, starts[mid])) + std::string(kEllipsis)) <= max_width) lo = mid;
        else hi = mid - 1;
    }
    return std::string(text.substr(0, starts[lo])) + std::string(kEllipsis);
}

std::string usage_toggle_label(const records::UsageView& usage, bool is_open) {
    // The first operand is widened so the sum is made in 64 bits and two large counts do not wrap
    // in a narrower type.
    const std::uint64_t tokens = std::uint64_t{usage.prompt_tokens} + usage.completion_tokens;
    // A picked model is saved by id and a routed one by name: both show the name.
    return (usage.model.empty() ? std::string("details") : agent::turn::model_display_name(usage.model)) + " · " + agent::text::format_token_count(tokens) +
           " tokens  " + (is_open ? "⌄" : "›");
}

std::optional<bool> toggled_feedback(std::optional<bool> feedback, bool thumbs_up) {
    // An empty optional equals neither value, so a first click sets the vote. The same thumb again
    // clears it, and the other thumb replaces it.
    if (feedback == thumbs_up) return std::nullopt;
    return thumbs_up;
}

std::string format_seconds(std::uint64_t milliseconds) {
    // 1340 ms reads "1.3 seconds"; anything under 50 ms reads "0.0 seconds".
    return printf_text("%.1f seconds", static_cast<float>(milliseconds) / 1000.0f);
}

std::vector<UsageSection> usage_sections(const records::UsageView& usage) {
    UsageSection summary{"USAGE SUMMARY", {}};
    summary.rows.push_back({"Model", usage.model.empty() ? "—" : agent::turn::model_display_name(usage.model)});
    if (!usage.route_reason.empty()) summary.rows.push_back({"Why this model", usage.route_reason});
    summary.rows.push_back({"Tokens (in / out, whole turn)", agent::text::format_token_count(usage.prompt_tokens) + " / " +
                                                                 format_token_count(usage.completion_tokens)});
    // Leaves the row out when nothing came from the cache, and keeps the division away from a zero
    // prompt count. 3000 cached of 12000 prompt tokens gives 25%.
    if (usage.cached_tokens != 0 && usage.prompt_tokens != 0) {
        const float percent = static_cast<float>(usage.cached_tokens) / static_cast<float>(usage.prompt_tokens) * 100.0f;
        summary.rows.push_back({"Cache hit", printf_text("%.0f%%", percent) + " (" +
                                                 format_token_count(usage.cached_tokens) + " of " +
                                                 format_token_count(usage.prompt_tokens) + " input)"});
    }
    if (usage.legs > 1) summary.rows.push_back({"Relay legs", std::to_string(usage.legs) + " legs"});
    summary.rows.push_back({"Tool calls", std::to_string(usage.tool_calls) + " calls"});
    summary.rows.push_back({"Context window used", printf_text("%.0f%%", usage.context_used_pct)});

    UsageSection tools{"TOOL CALL SUMMARY", {}};
    tools.rows.push_back({"Files changed", std::to_string(usage.files_changed) + " files"});
    tools.rows.push_back(
        {"Diffs applied", "+ " + std::to_string(usage.diff_adds) + " · - " + std::to_string(usage.diff_dels)});
    tools.rows.push_back({"Commands executed", std::to_string(usage.commands_executed) + " commands"});

    UsageSection timing{"LAST RESPONSE TIME", {}};
    timing.rows.push_back({"Time to first token", format_seconds(usage.time_to_first_token_ms)});
    timing.rows.push_back({"Total agent response time", format_seconds(usage.total_ms)});
    return {std::move(summary), std::move(tools), std::move(timing)};
}

std::optional<ToolRow> tool_row_of(const ChatItem& item) {
    const auto* tool = std::get_if<ChatItem::Tool>(&item.value);
    if (!tool) return std::nullopt;
    // The starting glyph and tone are those of a running tool; the cases below change only what
    // differs.
    ToolRow row{tool->title, tool->detail, tool->output, tool->place, "✻", ToolTone::Weak};
    using records::ToolStatus;
    switch (tool->status) {
    case ToolStatus::Running: row.is_running = true; break;
    case ToolStatus::Ok: row.glyph = "✓", row.tone = ToolTone::Success; break;
    case ToolStatus::Failed: row.outcome_word = "failed", row.tone = ToolTone::Error; break;
    case ToolStatus::Denied: row.outcome_word = "denied", row.tone = ToolTone::Error; break;
    case ToolStatus::Refused: row.outcome_word = "refused", row.tone = ToolTone::Weak; break;
    }
    // The outcome word alone decides success, so a status that sets one also gets the cross,
    // whatever its tone. A refused call shows the cross in the weak tone.
    row.is_unsuccessful = !row.outcome_word.empty();
    if (row.is_unsuccessful) row.glyph = "✗";
    return row;
}

// Takes the half-open range from first to end, stops at the end of items if that comes sooner, and
// passes over items that are not tools.
std::vector<ToolRow> collect_tool_rows(std::span<const ChatItem> items, std::size_t first, std::size_t end) {
    std::vector<ToolRow> rows;
    for (std::size_t i = first; i < end && i < items.size(); ++i)
        if (std::optional<ToolRow> row = tool_row_of(items[i])) rows.push_back(std::move(*row));
    return rows;
}

// Gives the index after the last tool in the unbroken run, ready to use as collect_tool_rows' end.
// It equals first when no tool stands there.
std::size_t tool_run_end(std::span<const ChatItem> items, std::size_t first) {
    std::size_t end = first;
    while (end < items.size() && std::holds_alternative<ChatItem::Tool>(items[end].value)) ++end;
    return end;
}

std::string tool_group_title(std::span<const ToolRow> rows) {
    const std::string count = std::to_string(rows.size());
    // For an empty span all_of is true without calling the lambda, so rows[0] is not touched here;
    // the next line tests for empty before using it. Three rows titled "Read" give "Read (3)",
    // mixed titles "3 tool calls".
    const bool same = std::all_of(rows.begin(), rows.end(), [&](const ToolRow& r) { return r.title == rows[0].title; });
    if (!rows.empty() && same) return rows[0].title + " (" + count + ")";
    return count + " tool calls";
}

bool any_running(std::span<const ToolRow> rows) {
    return std::any_of(rows.begin(), rows.end(), [](const ToolRow& r) { return r.is_running; });
}

GlyphTone tool_group_glyph(std::span<const ToolRow> rows) {
    // Running is tested first, so a group with a failed call shows the cross only after its other
    // calls have ended.
    if (any_running(rows)) return {"✻", ToolTone::Weak};
    if (std::any_of(rows.begin(), rows.end(), [](const ToolRow& r) { return r.is_unsuccessful; }))
        return {"✗", ToolTone::Error};
    return {"✓", ToolTone::Success};
}

std::string tool_output_tail(std::string_view output, std::size_t lines) {
    // Escape codes go first, since a code after the final blanks would keep them from being
    // trimmed. The views made below point into plain, which must outlive the join.
    const std::string plain = shell::strip_ansi(output);
    const std::string_view visible = platform::trim_ascii_end(plain);
    if (visible.empty()) return {};
    std::vector<std::string_view> all = platform::split_at_newlines(visible);
    // With 10 lines of output and lines = 3, the first 7 are dropped; shorter output is kept
    // whole.
    const std::size_t keep = std::min(lines, all.size());
    return join_lines(std::span(all).subspan(all.size() - keep));
}

// Keeps the first lines where tool_output_tail keeps the last, and leaves escape codes and other
// trailing blanks alone.
std::string shell_output_cut(std::string_view output) {
    // A final line feed ends the last line; it does not start a 41st one.
    if (output.ends_with('\n')) output.remove_suffix(1);
    std::vector<std::string_view> lines = platform::split_at_newlines(output);
    const bool is_cut = lines.size() > kShellOutputLines;
    std::string cut = join_lines(std::span(lines).first(std::min(lines.size(), kShellOutputLines)));
    // The mark gets its own line on top of the limit.
    if (is_cut) cut += "\n…";
    return cut;
}

// A success loses its mark because only the text after it is stored, while a failure keeps the
// mark in its text. A step is split at the first dash: "▸ Build — 3 files" gives "Build" and "3
// files", and without a dash the first part stays empty.
NoticeParts classify_notice(std::string_view text) {
    constexpr std::string_view kSuccess = "✓ ", kStep = "▸ ", kDash = " — ";
    if (text.starts_with(kSuccess)) return {NoticeKind::Success, {}, std::string(text.substr(kSuccess.size()))};
    if (text.starts_with("✗ ")) return {NoticeKind::Failure, {}, std::string(text)};
    if (!text.starts_with(kStep)) return {NoticeKind::Plain, {}, std::string(text)};
    const std::string_view rest = text.substr(kStep.size());
    const std::size_t dash = rest.find(kDash);
    if (dash == std::string_view::npos) return {NoticeKind::Step, {}, std::string(rest)};
    return {NoticeKind::Step, std::string(rest.substr(0, dash)), std::string(rest.substr(dash + kDash.size()))};
}

ApprovalKind approval_kind(std::string_view kind) {
    if (kind == "edit") return ApprovalKind::Edit;
    if (kind == "background") return ApprovalKind::Background;
    // An unknown kind is treated as a command, so it gets the command wording in the functions
    // below.
    return ApprovalKind::Command;
}

std::string_view approval_title(ApprovalKind kind) {
    switch (kind) {
    case ApprovalKind::Edit: return "The agent wants to edit a file";
    case ApprovalKind::Background: return "The agent wants to start a background process that keeps running";
    case ApprovalKind::Command: break;
    }
    return "The agent wants to run a command";
}

std::string_view approval_always_label(ApprovalKind kind) {
    return kind == ApprovalKind::Edit ? "Always allow file edits in this conversation"
                                      : "Always allow commands and background processes in this conversation";
}

std::string_view approval_primary_label(ApprovalKind kind) {
    return kind == ApprovalKind::Edit ? "Allow edit" : "Run command";
}

std::string_view approval_profile_line(ApprovalKind kind) {
    return kind == ApprovalKind::Edit ? "Your profile is set to always ask before file edits."
                                      : "Your profile is set to always ask before running commands.";
}

// Blank input gives nullopt, so callers can tell it from an answer. Whitespace inside the text
// stays: "  go on \n" becomes "go on".
std::optional<std::string> typed_answer(std::string_view typed) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t begin = typed.find_first_not_of(kSpace);
    if (begin == std::string_view::npos) return std::nullopt;
    return std::string(typed.substr(begin, typed.find_last_not_of(kSpace) - begin + 1));
}

std::string worker_note_status(records::WorkerNoteKind kind, std::string_view detail) {
    // Indexed by the enum's value, so the order here must match WorkerNoteKind. A value past the
    // end reads "Working".
    static constexpr std::string_view kLabels[] = {"Started", "Working", "Complete", "Blocked", "Resumed", "FAILED"};
    const std::size_t index = static_cast<std::size_t>(kind);
    std::string status(index < std::size(kLabels) ? kLabels[index] : kLabels[1]);
    if (!detail.empty()) status += ": " + std::string(detail);
    return status;
}

std::size_t worker_avatar_index(std::string_view name) {
    std::uint32_t h = 0;
    // Unsigned arithmetic wraps without error on long names, and unsigned char keeps bytes above
    // 127 positive. "ab" gives 97 * 31 + 98 = 3105, so index 0; an empty name also gives 0.
    for (unsigned char b : name) h = h * 31u + b;
    return h % 5u;
}

std::string worker_avatar_letter(std::string_view name) {
    if (name.empty()) return "W";
    std::string letter(platform::first_chars(name, 1));
    // Only a one-byte lower-case letter is changed; a first character such as "é" takes more bytes
    // and stays as it is.
    if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z') letter[0] = static_cast<char>(letter[0] - 'a' + 'A');
    return letter;
}

std::string renderer_text(std::string_view backend) {
    if (backend.empty()) return {};
    if (backend == "builtin") return "via built-in renderer";
    return "via " + std::string(backend);
}

std::string file_name_of(std::string_view path) {
    const std::string name = std::filesystem::path(path).filename().string();
    // A path that ends in a slash has no file name, so "src/" is shown whole instead of as an
    // empty label.
    return name.empty() ? std::string(path) : name;
}

std::string parent_folder_of(std::string_view path) {
    // Empty for a bare file name: "a.cpp" gives "", "src/ui/a.cpp" gives "src/ui".
    return std::filesystem::path(path).parent_path().string();
}

std::string diff_line_text(const records::DiffLine& line) {
    // Any kind other than 1 and -1 counts as an unchanged line, with two blanks to keep the
    // columns aligned. The marker comes on top of the character limit.
    const char* marker = line.kind == 1 ? "+ " : line.kind == -1 ? "- " : "  ";
    return marker + std::string(platform::first_chars(line.text, kDiffLineChars));
}

UserRowSizes user_row_sizes(float font_size) {
    // A font size of 14 gives 13 and 13.5; 30 is held at 20 and gives 19 and 19.5.
    const float base = std::clamp(font_size, 12.0f, 20.0f);
    return {base - 1.0f, base - 0.5f};
}

float thumbnail_scale(float width, float height, float column_width) {
    // Without a usable size there is nothing to scale, and the divisions below would fail on zero.
    if (width <= 0 || height <= 0) return 0;
    const float max_width = std::max(column_width - 40.0f, 48.0f);
    // The strictest limit wins, and 1 prevents enlarging. A 1440 by 720 image in a 400 wide column
    // compares 0.1, 0.25 and 1, and is shown at 144 by 72.
    return std::min({72.0f / height, max_width / width, 1.0f});
}

} // namespace qov::agent::ui::transcript
