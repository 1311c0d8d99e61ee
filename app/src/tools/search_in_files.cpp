// app/src/tools/search_in_files.cpp
#include "app/src/tools/search_in_files.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "app/src/core/text_helpers.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"

namespace qov::tools {
namespace {

// How often a quiet search asks whether it is still wanted.
constexpr int kPollMillis = 100;
// Of one output line only this much is kept: far more than a hit shows, so a
// match in a minified file hundreds of megabytes long costs no more.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Runs a search program as a child process, turns its output into hits while it streams, and moves
// on to another program when one cannot do the job. run_file_search builds an argument vector,
// stream_search spawns it and passes each finished line to parse_search_line, and the flags here
// steer the next step. A run that never started calls for the fallback, an abandoned one loses its
// hits, and one stopped at the cap is accepted whatever its exit code, since the kill decides that
// code.
struct StreamedRun {
    bool started = false;
    bool stopped_early = false;  // the line cap was reached
    bool abandoned = false;      // nobody wanted the result any more
    int exit_code = platform::kWaitFailed;
    std::vector<SearchHit> hits;
};

// Reads the child's output line by line as it arrives, up to the cap.
StreamedRun stream_search(std::vector<std::string> argv, const std::string& cwd, const std::function<bool()>& wanted) {
    StreamedRun run;
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    options.cwd = cwd;
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Null;
    Result<platform::Process> spawned = platform::spawn_process(options);
    // The default run goes back with started still false, which run_file_search takes as the cue
    // to try git instead.
    if (!spawned) return run;
    run.started = true;
    platform::Process& process = *spawned;
    std::string pending;  // the line being read, at most kMaxLineBytes of it
    std::size_t lines = 0;
    char buffer[16384];
    // A line counts towards the cap even when it does not parse, so the cap bounds the output read
    // and not just the hits kept.
    const auto take_line = [&](std::string_view line) {
        ++lines;
        if (std::optional<SearchHit> hit = parse_search_line(line)) run.hits.push_back(std::move(*hit));
    };
    // A read can end in the middle of a line, so the unfinished part waits in pending for the next
    // chunk: "ab" followed by "c\nd" yields the line "abc" and leaves "d" waiting.
    const auto take_bytes = [&](std::string_view bytes) {
        while (!bytes.empty() && lines < kMaxSearchLines) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            // Bytes past the limit are dropped, but the scan still runs to the newline, so the
            // next line starts clean.
            if (pending.size() < kMaxLineBytes) pending.append(piece.substr(0, kMaxLineBytes - pending.size()));
            if (end == std::string_view::npos) return;
            take_line(pending);
            pending.clear();
            bytes.remove_prefix(end + 1);
        }
    };
    while (lines < kMaxSearchLines) {
        // Asked before every poll, so a silent child delays the answer by about one poll interval.
        // An empty function means the result stays wanted.
        if (wanted && !wanted()) {
            run.abandoned = true;
            break;
        }
        pollfd watch{process.stdout_pipe.get(), POLLIN, 0};
        const int ready = ::poll(&watch, 1, kPollMillis);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        // When the child closes its output, poll reports the pipe as ready and this read returns
        // 0, which ends the loop.
        const ssize_t got = ::read(process.stdout_pipe.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        take_bytes(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    // The child may still be writing here. Without the kill it could block on a full pipe that
    // nobody reads, and the wait below would block with it.
    if (lines >= kMaxSearchLines || run.abandoned) {
        run.stopped_early = lines >= kMaxSearchLines;
        platform::kill_process_tree(process);
    } else if (!pending.empty()) {
        // The last line may come without a newline, so what is left in pending still counts as a
        // line.
        take_line(pending);
    }
    run.exit_code = platform::wait_process(process);
    return run;
}

} // namespace

std::vector<std::string> rg_arguments(const SearchPrograms& programs, const std::string& pattern, bool match_case,
                                      bool regex) {
    std::vector<std::string> args{programs.rg, "--line-number", "--no-heading", "--with-filename", "--null",
                                  "--color", "never"};
    if (!match_case) args.emplace_back("-i");
    if (!regex) args.emplace_back("-F");
    // After "--" a pattern such as "-v" is read as text and not as an option. The "." is the
    // child's working directory, and it gives the paths the "./" that parse_search_line strips.
    args.insert(args.end(), {"--", pattern, "."});
    return args;
}

std::vector<std::string> git_grep_arguments(const SearchPrograms& programs, const std::filesystem::path& dir,
                                            const std::string& pattern, bool match_case, bool regex,
                                            std::string_view extra_flag) {
    // "-C" makes git change to the folder itself, which is why run_file_search passes an empty cwd
    // with these arguments.
    std::vector<std::string> args{programs.git, "-C", dir.string(), "grep", "-nI", "-z", std::string(extra_flag)};
    if (!match_case) args.emplace_back("-i");
    args.emplace_back(regex ? "-E" : "-F");
    // "-e" marks the next argument as the pattern, even when it starts with a dash.
    args.insert(args.end(), {"-e", pattern});
    return args;
}

std::optional<SearchHit> parse_search_line(std::string_view line) {
    // A matching line from a file with CRLF line ends still carries its '\r'.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t path_end = line.find('\0');
    if (path_end == std::string_view::npos) return std::nullopt;
    std::string_view path = line.substr(0, path_end);
    while (path.starts_with("./")) path.remove_prefix(2);
    const std::string_view rest = line.substr(path_end + 1);
    // rg ends the number with ":", git -z with another NUL.
    const std::size_t number_end = rest.find_first_of(std::string_view(":\0", 2));
    if (path.empty() || number_end == std::string_view::npos) return std::nullopt;
    std::string_view digits = rest.substr(0, number_end);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    SearchHit hit;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), hit.line);
    // The whole field has to be a number: "12a" stops at the "a" and is rejected, as is a value
    // too large for hit.line.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    hit.path = core::lossy_utf8(path);
    // Trimming comes before the cut, so deep indentation does not use up the characters shown.
    hit.text = platform::first_chars(platform::trim_ascii(core::lossy_utf8(rest.substr(number_end + 1))), kMaxHitChars);
    return hit;
}

std::vector<SearchHit> run_file_search(const std::filesystem::path& dir, const std::string& pattern, bool match_case,
                                       bool regex, const std::function<bool()>& wanted,
                                       const SearchPrograms& programs) {
    StreamedRun rg = stream_search(rg_arguments(programs, pattern, match_case, regex), dir.string(), wanted);
    // Once rg has started its answer is final, whatever its exit code; git is tried when rg could
    // not be spawned.
    if (rg.started) return rg.abandoned ? std::vector<SearchHit>{} : std::move(rg.hits);
    StreamedRun git =
        stream_search(git_grep_arguments(programs, dir, pattern, match_case, regex, "--untracked"), "", wanted);
    if (git.abandoned) return {};
    // git grep exits with 0 for matches and 1 for none. Other codes lead to the second attempt
    // below, unless the cap ended the run.
    if (git.started && (git.stopped_early || git.exit_code == 0 || git.exit_code == 1)) return std::move(git.hits);
    // Outside a repository git refuses --untracked; --no-index searches the folder as it is.
    StreamedRun plain =
        stream_search(git_grep_arguments(programs, dir, pattern, match_case, regex, "--no-index"), "", wanted);
    return plain.abandoned ? std::vector<SearchHit>{} : std::move(plain.hits);
}

} // namespace qov::tools
