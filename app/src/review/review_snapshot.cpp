// app/src/review/review_snapshot.cpp
#include "app/src/review/review_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>

#include "app/src/core/text_helpers.hpp"
#include "app/src/project/git_runner.hpp"
#include "platform/src/text.hpp"

namespace qov::review {

namespace {

// Reads the start line out of one side of a hunk header: "-12,7" with sign '-' gives 12, and so
// does "-12", whose length part is left out. The whole number has to parse, so trailing letters,
// an empty piece or a value past 32 bits give nothing, and feed_diff_line then ignores that
// header.
std::optional<std::uint32_t> parse_range_start(std::string_view piece, char sign) {
    while (!piece.empty() && piece.front() == sign) piece.remove_prefix(1);
    piece = piece.substr(0, piece.find(','));
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

// Cuts a line at runs of blanks and tabs, so no piece is empty: "@@ -12,7 +12,9 @@ int f()" starts
// with "@@", "-12,7" and "+12,9". The pieces are views into the line and last no longer than its
// buffer.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = line.size();
        pieces.push_back(line.substr(at, end - at));
        at = end;
    }
    return pieces;
}

// Takes off one side prefix at most, so a real folder called "a" survives: "b/a/x.txt" becomes
// "a/x.txt".
std::string strip_side_prefix(std::string path) {
    if (path.starts_with("b/") || path.starts_with("a/")) path.erase(0, 2);
    return path;
}

// The end of a C-quoted string starting at `open` (its closing quote).
std::size_t closing_quote(std::string_view text, std::size_t open) {
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        // A backslash takes the next character with it, so an escaped quote inside the name does
        // not end the string.
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i;
    }
    return std::string_view::npos;
}

// Reads at most `limit` bytes; a FIFO or device never gets here (lstat first).
std::optional<std::string> read_prefix(const std::filesystem::path& file, std::size_t limit) {
    // O_NOFOLLOW makes the open fail if the path has become a link since the caller's lstat, and
    // O_NONBLOCK keeps an open of a FIFO from waiting for a writer.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    // One read may return less than was asked for, so the loop goes on until the limit or the end
    // of the file. A signal that interrupts a read only repeats it.
    while (got < limit) {
        const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The buffer was made at full size; cutting it to what arrived keeps the zero filling from
    // passing for file content.
    bytes.resize(got);
    return bytes;
}

} // namespace

std::string unquote_git_path(std::string_view printed) {
    if (printed.size() < 2 || printed.front() != '"' || printed.back() != '"') return std::string(printed);
    std::string out;
    const std::string_view body = printed.substr(1, printed.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        const char c = body[++i];
        if (c >= '0' && c <= '7') {
            int value = 0, digits = 0;
            // Takes up to three octal digits as one byte: \303 is 3, then 24, then 195. Multi-byte
            // characters are rebuilt byte by byte from consecutive escapes.
            while (digits < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
                value = value * 8 + (body[i] - '0');
                ++i, ++digits;
            }
            // The digit loop stops one past the last digit; stepping back lets the outer loop's
            // own increment land on the next character.
            --i;
            out += static_cast<char>(value);
            continue;
        }
        switch (c) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'v': out += '\v'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        // Covers the escaped quote and the escaped backslash, which stand for themselves.
        default: out += c; break;
        }
    }
    return out;
}

std::string diff_header_path(std::string_view rest) {
    // Quoted names: the last quoted piece is the new side.
    if (!rest.empty() && rest.back() == '"') {
        // With both names quoted, the new side starts two past the first one's closing quote, over
        // the quote and the blank. With a plain first name the last ` "b/` marks it; when there is
        // none, rfind's npos plus one wraps to 0 and the check below falls through to the other
        // forms.
        const std::size_t open = rest.front() == '"' ? closing_quote(rest, 0) + 2 : rest.rfind(" \"b/") + 1;
        if (open > 0 && open < rest.size()) return strip_side_prefix(unquote_git_path(rest.substr(open)));
    }
    if (!rest.empty() && rest.front() == '"') {
        // Here the old name is quoted and the new one plain, as in a rename from a name with
        // special bytes to an ordinary one.
        const std::size_t close = closing_quote(rest, 0);
        if (close != std::string_view::npos && close + 2 <= rest.size())
            return strip_side_prefix(std::string(rest.substr(close + 2)));
    }
    // "a/X b/X": X itself, even when it holds " b/".
    if (rest.size() >= 5 && (rest.size() - 5) % 2 == 0 && rest.starts_with("a/")) {
        // The two prefixes and the blank take 5 characters and the rest is X twice: "a/foo b/foo"
        // has 11, so n is 3, " b/" is expected at 5 and the second "foo" at 8. Comparing both
        // halves tells a real match from a name pair that merely has the right length.
        const std::size_t n = (rest.size() - 5) / 2;
        if (rest.substr(2 + n, 3) == " b/" && rest.substr(2, n) == rest.substr(5 + n)) return std::string(rest.substr(5 + n));
    }
    // The names differ, so the first " b/" is taken as the border. Without one, the rest is
    // returned whole.
    const std::size_t b = rest.find(" b/");
    if (b == std::string_view::npos) return std::string(rest);
    return std::string(rest.substr(b + 3));
}

// Works as a state machine over the parser: a "diff --git" line opens a file, "@@" opens a hunk
// and sets both line counters, and other lines count or are stored only inside a hunk. That is why
// the "---" and "+++" header lines are not taken for changes, while a removed line whose text
// begins with "--" is. Lines inside a hunk carry a leading mark, so code that looks like a header
// is not mistaken for one.
void feed_diff_line(DiffParser& parser, std::string_view line) {
    std::optional<DiffFile>& current = parser.current;
    if (line.size() > 10 && line.starts_with("diff --git ")) {
        if (current) parser.done.push_back(std::move(*current));
        current = DiffFile{};
        current->path = diff_header_path(line.substr(11));
        // The cap is per file, so the count starts again. The line counters can stay, since the
        // next hunk header sets them before they are used.
        parser.stored = 0;
        return;
    }
    // Committing a rename takes both of its sides.
    if (current && current->hunks.empty() && line.starts_with("rename from ")) {
        // This line carries the path without a side prefix, so it is only unquoted and a leading
        // "a/" is kept as a folder.
        current->old_path = unquote_git_path(line.substr(12));
        return;
    }
    if (line.starts_with("@@")) {
        // Past the cap a hunk would stay empty: its lines are only counted.
        if (!current || parser.stored >= kMaxFileLines) return;
        const std::vector<std::string_view> pieces = split_blanks(line);
        if (pieces.size() < 3) return;
        const std::optional<std::uint32_t> old_start = parse_range_start(pieces[1], '-');
        const std::optional<std::uint32_t> new_start = parse_range_start(pieces[2], '+');
        // A header that does not parse opens no hunk. In a merge's "@@@ -1,2 -1,2 +1,3 @@@" the
        // third piece still starts with a minus, which an unsigned parse refuses.
        if (!old_start || !new_start) return;
        current->hunks.emplace_back();
        parser.old_line = *old_start;
        parser.new_line = *new_start;
        return;
    }
    if (!current || current->hunks.empty()) return;
    // The flag is set by a line that arrives after the cap, so 400 stored lines with nothing after
    // them are still shown as complete.
    if (parser.stored >= kMaxFileLines) {
        current->truncated = true;
        if (line.starts_with('-')) ++current->deletions;
        if (line.starts_with('+')) ++current->additions;
        return;
    }
    std::vector<DiffLine>& out = current->hunks.back().lines;
    // A wholly empty line is read as an empty context line, which keeps both counters in step.
    const char first = line.empty() ? ' ' : line.front();
    const std::string body(line.empty() ? line : line.substr(1));
    if (first == ' ') {
        out.push_back({body, parser.new_line, DiffLineKind::Context});
        // A context line exists on both sides and moves both counters; a removed line moves only
        // the old one and an added line only the new one. From "@@ -5 +5 @@", a removed and then
        // an added line are both numbered 5.
        ++parser.old_line, ++parser.new_line;
    } else if (first == '-') {
        out.push_back({body, parser.old_line++, DiffLineKind::Removed});
        ++current->deletions;
    } else if (first == '+') {
        out.push_back({body, parser.new_line++, DiffLineKind::Added});
        ++current->additions;
    } else {
        return;
    }
    ++parser.stored;
}

// Must be called after the last line, since no further "diff --git" line comes to move the last
// file to `done`. A second call adds nothing.
void finish_diff(DiffParser& parser) {
    if (parser.current) parser.done.push_back(std::move(*parser.current));
    parser.current.reset();
}

std::vector<std::string> untracked_paths(std::string_view status_z) {
    std::vector<std::string> paths;
    bool skip_next = false;  // a rename's or copy's source follows its entry
    std::size_t start = 0;
    while (start < status_z.size()) {
        std::size_t end = status_z.find('\0', start);
        if (end == std::string_view::npos) end = status_z.size();
        const std::string_view entry = status_z.substr(start, end - start);
        start = end + 1;
        if (skip_next) {
            skip_next = false;
            continue;
        }
        if (entry.size() < 3) continue;
        if (entry[0] == 'R' || entry[0] == 'C') skip_next = true;
        if (entry.starts_with("?? ")) paths.emplace_back(entry.substr(3));
    }
    return paths;
}

std::optional<DiffFile> read_untracked_file(const std::filesystem::path& root, const std::string& path) {
    const std::filesystem::path file = root / path;
    struct stat info {};
    // lstat describes a link itself instead of what it points to, so the branches below can show a
    // link as its target text.
    if (::lstat(file.c_str(), &info) != 0) return std::nullopt;
    std::string bytes;
    if (S_ISLNK(info.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(file.c_str(), target.data(), target.size());
        if (n < 0) return std::nullopt;
        // readlink adds no terminator and returns the length, which is what ends the text here.
        target.resize(static_cast<std::size_t>(n));
        bytes = std::move(target);
    } else if (S_ISREG(info.st_mode)) {
        if (static_cast<std::uintmax_t>(info.st_size) > kMaxUntrackedBytes) return std::nullopt;
        // Asking for one byte more than allowed exposes a file that grew after lstat: 150001 bytes
        // read means too large, and it is refused instead of shown cut.
        std::optional<std::string> read = read_prefix(file, kMaxUntrackedBytes + 1);
        if (!read || read->size() > kMaxUntrackedBytes) return std::nullopt;
        bytes = std::move(*read);
    } else {
        return std::nullopt;
    }
    // A zero byte within the first 4096 marks the content as binary. This is checked on the raw
    // bytes, before they are turned into valid UTF-8.
    if (std::string_view(bytes).substr(0, kBinaryProbeBytes).find('\0') != std::string_view::npos) return std::nullopt;
    const std::string text = core::lossy_utf8(bytes);
    const std::vector<std::string_view> lines = platform::split_lines(text);
    // `additions` takes the full line count while the loop below stores 400 at most: a file of
    // 1000 lines shows +1000, has 400 lines and is marked truncated. The lines are views into
    // `text`, so each is copied into its DiffLine.
    DiffFile out{path, {DiffHunk{}}, lines.size(), 0, true, lines.size() > kMaxFileLines};
    for (std::size_t i = 0; i < lines.size() && i < kMaxFileLines; ++i)
        out.hunks.front().lines.push_back({std::string(lines[i]), static_cast<std::uint32_t>(i + 1), DiffLineKind::Added});
    return out;
}

void highlight_diff_file(DiffFile& file) {
    syntax::LineHighlighter highlighter(syntax::language_name_for_ext(file.path));
    for (DiffHunk& hunk : file.hunks) {
        // Both states start fresh in each hunk, because the lines between two hunks are not known
        // and a comment or string left open must not run on into the next.
        syntax::LineState old_side, new_side;
        for (DiffLine& line : hunk.lines) {
            if (line.kind == DiffLineKind::Context) {
                line.runs = highlighter.next(line.text, new_side);
                // The result is dropped on purpose: the call only moves the old side past this
                // line, so that a removed line after it starts in the right state.
                highlighter.next(line.text, old_side);
            } else {
                line.runs = highlighter.next(line.text, line.kind == DiffLineKind::Added ? new_side : old_side);
            }
        }
    }
}

namespace {

constexpr std::chrono::milliseconds kProgressPause{150};

// One diff command into the snapshot's files as git writes it, each file
// highlighted once it has ended. False when git failed or printed nothing
// (the caller tries the next command); the files it had then are no use.
bool read_diff(const std::filesystem::path& root, const std::vector<std::string>& args, ReviewSnapshot& snapshot,
               const SnapshotProgress& progress, bool& abandoned) {
    // An earlier attempt may have left files behind; each command starts from an empty list.
    snapshot.files.clear();
    DiffParser parser;
    bool printed = false;
    std::optional<std::chrono::steady_clock::time_point> reported;
    const auto take_done = [&] {
        // Files without a hunk, such as binary ones or plain renames, are dropped here and do not
        // use up the cap.
        for (DiffFile& file : parser.done)
            if (!file.hunks.empty() && snapshot.files.size() < kMaxReviewFiles) {
                highlight_diff_file(file);
                snapshot.files.push_back(std::move(file));
            }
        parser.done.clear();
    };
    const bool ran = project::stream_git_lines(root, args, [&](std::string_view line) {
        printed = printed || !platform::trim_ascii(line).empty();
        feed_diff_line(parser, line);
        // A file ends only when the next one starts, so for other lines there is nothing to take
        // over, report or stop for.
        if (parser.done.empty()) return true;
        take_done();
        // The files past the cap begin: nothing more is shown.
        if (snapshot.files.size() >= kMaxReviewFiles) {
            // The file just begun is beyond the cap and is thrown away, so finish_diff below has
            // nothing to add.
            parser.current.reset();
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        // `reported` is empty until the first report, so the first finished file is passed on at
        // once and later ones at least 150 ms apart.
        if (!progress || snapshot.files.empty() || (reported && now - *reported < kProgressPause)) return true;
        reported = now;
        // The report is a copy, so marking it incomplete leaves the snapshot being built
        // untouched.
        ReviewSnapshot part = snapshot;
        part.complete = false;
        abandoned = !progress(part);
        return !abandoned;
    });
    finish_diff(parser);
    take_done();
    // An empty but successful diff also counts as false, which sends load_review_snapshot on to
    // its next command.
    return ran && printed;
}

} // namespace

ReviewSnapshot load_review_snapshot(const std::filesystem::path& root, const std::optional<std::string>& base,
                                    const SnapshotProgress& progress) {
    ReviewSnapshot snapshot;
    std::optional<std::string> branch = project::git_output(root, {"symbolic-ref", "--short", "HEAD"});
    // On a detached HEAD there is no symbolic name, so the short commit id stands in for the
    // branch.
    if (!branch) branch = project::git_output(root, {"rev-parse", "--short", "HEAD"});
    snapshot.branch = branch.value_or("");
    if (std::optional<std::string> refs = project::git_output(root, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}))
        for (std::string_view name : platform::split_lines(*refs))
            if (name != snapshot.branch) snapshot.branches.emplace_back(name);

    // Pinned prefixes and no external diff: repository settings must not
    // change the form the parser reads.
    const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--src-prefix=a/", "--dst-prefix=b/"};
    bool abandoned = false;  // nobody waits for this load any more
    auto diff_against = [&](std::vector<std::string> revisions) {
        std::vector<std::string> args = diff;
        args.insert(args.end(), revisions.begin(), revisions.end());
        // The closing "--" makes git read what comes before it as revisions, even when a file has
        // the same name as a branch.
        args.push_back("--");
        return read_diff(root, args, snapshot, progress, abandoned);
    };
    // With a base, the three dots compare HEAD with the point where it left the base, so newer
    // commits on the base do not show up as changes. Plain "HEAD" compares the working tree,
    // staged changes included, with the last commit.
    bool read = diff_against({base ? *base + "...HEAD" : "HEAD"});
    // Tried when the three-dot form failed or was empty, for example when the two histories share
    // no commit. It compares the working tree with the base itself.
    if (!read && base) read = diff_against({*base});
    // Before the first commit the staged files are new against the empty tree.
    if (!read && !base && !project::git_output(root, {"rev-parse", "--verify", "-q", "HEAD"}))
        if (std::optional<std::string> empty_tree = project::git_output(root, {"hash-object", "-t", "tree", "/dev/null"}))
            read = diff_against({*empty_tree});
    if (!read && !base) read = diff_against({});
    if (!read) snapshot.files.clear();
    if (abandoned) return snapshot;

    if (!base && snapshot.files.size() < kMaxReviewFiles) {
        // -uall lists the files inside an untracked folder one by one; a folder given as a single
        // entry would be refused by read_untracked_file.
        project::GitRun status = project::run_git(root, {"status", "--porcelain", "-z", "-uall"});
        if (status.started && status.exit_code == 0)
            for (const std::string& path : untracked_paths(status.out)) {
                if (snapshot.files.size() >= kMaxReviewFiles) break;
                if (std::optional<DiffFile> file = read_untracked_file(root, path)) snapshot.files.push_back(std::move(*file));
            }
    }
    if (snapshot.files.size() > kMaxReviewFiles) snapshot.files.resize(kMaxReviewFiles);
    // Files from the diff were highlighted in read_diff as they ended; only the untracked ones are
    // still plain.
    for (DiffFile& file : snapshot.files)
        if (file.untracked) highlight_diff_file(file);
    return snapshot;
}

} // namespace qov::review
