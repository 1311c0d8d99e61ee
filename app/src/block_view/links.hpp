// app/src/block_view/links.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/src/channel.hpp"

namespace qov::block_view {

// Paths and web addresses in an output line, for Ctrl+click. A path is a link
// only when it exists on disk; a web address ("http://" or "https://" and a
// host) always is. Detection is pure apart from the metadata queries, which
// go through a LinkStatCache.

// One link of a line, in byte offsets into the line's text; the links of a
// line come in order and never overlap.
struct DetectedLink {
    std::string path;        // resolved path, or the web address itself
    std::size_t start = 0;   // a quoted path starts at its opening quote
    std::size_t end = 0;     // one past the last byte (past the closing quote)
    bool is_dir = false;
    bool is_url = false;
    friend bool operator==(const DetectedLink&, const DetectedLink&) = default;
};

struct ResolvedPath {
    std::string path;
    bool is_dir = false;
    friend bool operator==(const ResolvedPath&, const ResolvedPath&) = default;
};

// How a LinkStatCache asks the file system about a path it does not know.
enum class StatLookup : std::uint8_t {
    Inline,    // at once, on the calling thread (tests, one-off lookups)
    OnWorker,  // on a background thread; the path is no link until it answers
};

// The metadata answers for one block's links, asked once per path. With
// StatLookup::OnWorker the UI thread never waits on the file system: a path
// not yet known is queued, one background job at a time asks for a batch of
// them and wakes the frame, and until then the path draws as plain text; a
// hung network mount thus holds one thread per block, never the window.
// The answers are bounded per block (a long log of distinct paths would
// otherwise keep every one): past the bound they are forgotten and asked
// again when drawn. clear() makes every path be asked again (for a path
// created or removed since). UI thread only, like the block it belongs to.
class LinkStatCache {
public:
    explicit LinkStatCache(StatLookup lookup = StatLookup::Inline) : lookup_(lookup) {}

    // The directory flag of an existing path, none when it does not exist or
    // cannot be read, or while a worker's answer is awaited.
    std::optional<bool> stat(const std::string& path);
    void clear();
    std::size_t size() const { return answers_.size(); }
    bool is_waiting() const { return in_flight_.has_value() || !wanted_.empty(); }

private:
    using Answers = std::vector<std::pair<std::string, std::optional<bool>>>;
    void take_answers();
    void remember(const std::string& path, std::optional<bool> answer);

    StatLookup lookup_;
    std::unordered_map<std::string, std::optional<bool>> answers_;
    std::vector<std::string> wanted_;  // queued for the next job, oldest first
    std::optional<platform::Receiver<Answers>> in_flight_;
};

// True when the command's first word is one of the file-listing commands,
// whose output names files without a slash.
bool is_listing_command(std::string_view command);

// The home folder for "~": HOME, else USERPROFILE, else empty.
std::string link_home_dir();

// "~" and "~/…" under the home folder, other text unchanged; none for those
// two forms when the home folder is unknown. Block directories are stored
// in their "~" form.
std::optional<std::string> expand_home(std::string_view path);

// The token as a path: "~" and "~/…" under the home folder, anything else
// joined onto `cwd` (itself expanded) unless it is absolute or `cwd` is
// empty; none when no such path exists (or the home folder is unknown).
std::optional<ResolvedPath> resolve_link_path(std::string_view token, std::string_view cwd,
                                              LinkStatCache& cache);
std::optional<ResolvedPath> resolve_link_path(std::string_view token, std::string_view cwd);

// A listing's output (`ls`) also links bare names that exist in `cwd`.
enum class LinkedText : bool { Output, Listing };
std::vector<DetectedLink> detect_links(std::string_view text, std::string_view cwd, LinkedText kind,
                                       LinkStatCache& cache);
std::vector<DetectedLink> detect_links(std::string_view text, std::string_view cwd, LinkedText kind);

// "Ctrl+Click to open in file manager" for a directory, "Ctrl+Click to open" otherwise.
std::string link_hover_text(const DetectedLink& link);

} // namespace qov::block_view
