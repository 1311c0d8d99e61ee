// app/src/review/review_snapshot.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/syntax/highlight.hpp"

namespace qov::review {

// What one load of the review page reads from git.

enum class DiffLineKind : std::uint8_t { Context = 0, Added = 1, Removed = 2 };

struct DiffLine {
    std::string text;
    std::uint32_t line = 0;  // new side for context and added lines, old side for removed ones
    DiffLineKind kind = DiffLineKind::Context;
    syntax::LineRuns runs;  // highlighted by the loader
};

struct DiffHunk {
    std::vector<DiffLine> lines;
};

struct DiffFile {
    std::string path;  // relative to the root, forward slashes, unquoted
    std::vector<DiffHunk> hunks;
    std::uint64_t additions = 0;  // counted past the line cap too
    std::uint64_t deletions = 0;
    bool untracked = false;
    bool truncated = false;
    std::string old_path;  // a rename's source; empty otherwise
};

struct ReviewSnapshot {
    std::string branch;                 // short name, else short commit id, else empty
    std::vector<std::string> branches;  // local branches but `branch`
    std::vector<DiffFile> files;
    bool complete = true;  // false: the first files of a load still running
};

inline constexpr std::size_t kMaxReviewFiles = 40;
inline constexpr std::size_t kMaxFileLines = 400;
inline constexpr std::uintmax_t kMaxUntrackedBytes = 150000;
inline constexpr std::size_t kBinaryProbeBytes = 4096;

// A path as git prints it in C quotes ("a\303\251") back to its bytes; an
// unquoted path is returned as it is.
std::string unquote_git_path(std::string_view printed);

// The new-side path of a "diff --git " line's rest.
std::string diff_header_path(std::string_view rest);

// The unified diff read a line at a time: each file goes to `done` once the
// next one starts or the diff ends. Past 400 stored lines of a file its lines
// are only counted.
struct DiffParser {
    std::vector<DiffFile> done;
    std::optional<DiffFile> current;
    std::uint32_t old_line = 0, new_line = 0;
    std::size_t stored = 0;  // lines kept for the current file
};
// Files without a hunk are kept here (the loader drops them).
void feed_diff_line(DiffParser& parser, std::string_view line);
void finish_diff(DiffParser& parser);

// The untracked file at root/path as a one-hunk file; nothing for one that is
// too large, binary, unreadable or neither a regular file nor a link (a link
// shows its target).
std::optional<DiffFile> read_untracked_file(const std::filesystem::path& root, const std::string& path);

// The untracked paths of `git status --porcelain -z` output, in its order.
std::vector<std::string> untracked_paths(std::string_view status_z);

// Highlights the lines of a file by its extension: in each hunk the old
// side (context and removed lines) and the new side (context and added
// lines) are tokenized in order.
void highlight_diff_file(DiffFile& file);

// Runs git in `root`; never fails, a failing git leaves its part empty. No
// base: the working tree against HEAD; a base: HEAD against that branch.
// The diff is read as git writes it: `progress` is given what is in so far
// (incomplete) once the first file has ended and then every 150 ms; when it
// returns false nobody waits any more and the load stops. git stops once
// the files past the cap begin.
using SnapshotProgress = std::function<bool(const ReviewSnapshot&)>;
ReviewSnapshot load_review_snapshot(const std::filesystem::path& root, const std::optional<std::string>& base,
                                    const SnapshotProgress& progress = {});

} // namespace qov::review
