// app/src/agent/turn/trimming.cpp
#include "app/src/agent/turn/trimming.hpp"
#include "app/src/agent/text/tool_text.hpp"

#include <nlohmann/json.hpp>

#include "app/src/agent/text/turn_text.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

constexpr std::size_t kCharsPerToken = 4;
constexpr std::size_t kToolCallOverhead = 24;
constexpr std::size_t kTokensPerImage = 1'100;
constexpr std::size_t kProtectedToolResults = 8;
constexpr std::size_t kProtectedToolCallers = 3;
constexpr std::size_t kSpillAbove = 2'000;
constexpr std::size_t kSpillHeadTail = 500;
constexpr std::size_t kTruncateAbove = 16'000;
constexpr std::size_t kTruncateHeadTail = 8'000;

// Must stay a piece of the line spill_marker writes; trim_context_in looks for it to leave an
// already spilled result alone, even when a long path keeps that result over kSpillAbove.
constexpr std::string_view kSpillMarker = "[full output spilled to disk";
// Contains "read_file to view", the words shrink_applied_calls searches for to recognize arguments
// it has already replaced. Change both together.
constexpr std::string_view kAppliedNote = "content already applied; read_file to view the current file";

// The index of the n-th message from the end that matches, or the history's
// size when fewer match.
template <class Match>
std::size_t nth_from_end(const std::vector<relay::WireMessage>& history, std::size_t n, Match match) {
    std::size_t found = 0;
    // Walks backwards; the decrement inside the test lets index 0 be visited without the unsigned
    // counter wrapping. With ten tool messages at 0 to 9 and n = 8, the result is 2, so 0 and 1
    // lie before the cut.
    for (std::size_t i = history.size(); i-- > 0;) {
        if (match(history[i]) && ++found == n) return i;
    }
    return history.size();
}

// The spill file for this content. A file of the name that holds other
// content belongs to an earlier result whose marker still points at it, so
// it is kept and the next free "-2", "-3", … is used instead.
std::optional<std::filesystem::path> spill_file(const std::filesystem::path& folder, const std::string& stem,
                                                const std::string& content) {
    for (int n = 1;; ++n) {
        std::filesystem::path file = folder / (n == 1 ? stem + ".txt" : stem + "-" + std::to_string(n) + ".txt");
        std::error_code error;
        if (!std::filesystem::exists(file, error)) {
            // exists() also returns false when the lookup itself fails; only a clear error code
            // means the name is free.
            if (error) return std::nullopt;
            if (!platform::write_file_atomic(file, content)) return std::nullopt;
            return file;
        }
        // A file larger than the content cannot hold it: the cap keeps the read short.
        auto existing = platform::read_file_text(file, content.size());
        // The same content under the same stem reuses its file, so trimming a result again adds no
        // copy.
        if (existing && *existing == content) return file;
        // The file vanished between the two calls, so give up and leave the message whole.
        // Different content or another read error moves on to the next number.
        if (!existing && existing.error().kind == ErrorKind::NotFound) return std::nullopt;
    }
}

// Callers pass content over kSpillAbove bytes, so the 500-byte head and tail cannot overlap.
std::string spill_marker(std::string_view content, const std::filesystem::path& file) {
    std::string marker;
    marker += platform::utf8_head(content, kSpillHeadTail);
    marker += "\n…\n";
    marker += platform::utf8_tail(content, kSpillHeadTail);
    marker += "\n[full output spilled to disk: ";
    marker += text::path_text(file);
    marker += " — use read_file to view it all]";
    return marker;
}

// The content is replaced only after the file is known to hold it; each earlier failure returns
// with the message untouched, so no output is lost.
void spill_tool_result(relay::WireMessage& message, const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return;
    // Results with no id, or an empty one, share the stem "anon"; spill_file keeps them apart by
    // number.
    const std::string stem = message.tool_call_id ? file_safe_name(*message.tool_call_id) : "anon";
    auto file = spill_file(folder, stem.empty() ? "anon" : stem, message.content);
    if (file) message.content = spill_marker(message.content, *file);
}

void shrink_applied_calls(relay::WireMessage& message) {
    for (records::WireToolCall& call : message.tool_calls) {
        if (call.name != "edit_file" && call.name != "write_file") continue;
        // Short arguments are not worth replacing, and those already holding the note are skipped,
        // so repeated trims leave them unchanged.
        if (call.arguments.size() <= kSpillAbove || call.arguments.find("read_file to view") != std::string::npos)
            continue;
        nlohmann::json args = platform::parse_json_bounded(call.arguments);
        std::string path;
        // Arguments that are not an object, or have no string path, leave the path empty; the note
        // still replaces them.
        if (args.is_object() && args.contains("path") && args["path"].is_string()) path = args["path"];
        // Written by hand: the note must come before the path.
        call.arguments = "{\"note\":" + nlohmann::json(kAppliedNote).dump() +
                         ",\"path\":" + nlohmann::json(path).dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace) +
                         "}";
    }
}

} // namespace

std::size_t estimate_tokens(const std::vector<relay::WireMessage>& history, std::size_t extra_chars) {
    std::size_t chars = extra_chars;
    std::size_t images = 0;
    for (const relay::WireMessage& message : history) {
        chars += message.content.size();
        for (const records::WireToolCall& call : message.tool_calls)
            chars += call.name.size() + call.arguments.size() + kToolCallOverhead;
        images += message.images.size();
    }
    // Divided once over the whole sum, so short messages do not each round down to nothing. 10,000
    // bytes and two images give 2,500 + 2,200 = 4,700.
    return chars / kCharsPerToken + images * kTokensPerImage;
}

std::string file_safe_name(std::string_view text) {
    std::string safe;
    // Steps by whole characters, so a two-byte "é" gives one "_". Dots and slashes are replaced
    // too, which keeps an id from naming another folder. Different ids can meet: "a/b" and "a_b"
    // both give "a_b".
    for (std::size_t at = 0; at < text.size(); at = platform::next_utf8_char(text, at)) {
        const char c = text[at];
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        safe += keep ? c : '_';
    }
    return safe;
}

std::filesystem::path spill_folder(const std::filesystem::path& conversations_dir, std::string_view conversation_id) {
    std::string name = file_safe_name(conversation_id);
    return conversations_dir / "evicted" / (name.empty() ? "session" : name);
}

void trim_context_in(std::vector<relay::WireMessage>& history, std::string_view conversation_id,
                     const std::optional<std::filesystem::path>& conversations_dir) {
    // Estimated once, before any change: past this point every eligible message is trimmed,
    // without stopping when the total drops under the budget.
    if (estimate_tokens(history) <= kContextBudgetTokens) return;
    const std::size_t tool_cut =
        nth_from_end(history, kProtectedToolResults, [](const relay::WireMessage& m) { return m.role == "tool"; });
    // Assistant messages without tool calls are not counted, so plain answers do not use up the
    // three protected places.
    const std::size_t caller_cut = nth_from_end(history, kProtectedToolCallers, [](const relay::WireMessage& m) {
        return m.role == "assistant" && !m.tool_calls.empty();
    });
    // Messages are rewritten in place and never removed, which keeps both cuts valid and each tool
    // result beside the call it answers.
    for (std::size_t i = 0; i < history.size(); ++i) {
        relay::WireMessage& message = history[i];
        if (message.role == "tool" && i < tool_cut && message.content.size() > kSpillAbove &&
            message.content.find(kSpillMarker) == std::string::npos) {
            if (conversations_dir) spill_tool_result(message, spill_folder(*conversations_dir, conversation_id));
        } else if (message.role == "assistant" && i < caller_cut) {
            shrink_applied_calls(message);
        }
    }
}

std::string truncate_tool_output(std::string text) {
    if (text.size() <= kTruncateAbove) return text;
    // 20,000 ASCII bytes lose the middle 4,000 and come out at 16,038 with the note, so the result
    // can exceed the limit and a second pass would cut it again.
    std::string out(platform::utf8_head(text, kTruncateHeadTail));
    out += "\n…[output truncated to fit context]\n";
    out += platform::utf8_tail(text, kTruncateHeadTail);
    return out;
}

} // namespace qov::agent::turn
