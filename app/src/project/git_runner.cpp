// app/src/project/git_runner.cpp
#include "app/src/project/git_runner.hpp"

#include <algorithm>

#include "app/src/core/text_helpers.hpp"
#include "platform/src/git_command.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"

namespace qov::project {

namespace {

// Runs git in a directory and reduces the outcome to plain values. git_options prepares the
// settings common to both ways of running it: run_git collects the whole output, stream_git_lines
// hands it on line by line. git_output, run_git_checked and repo_root build on run_git and narrow
// its GitRun to a text, a failure message or a root path. No state is kept between calls, and the
// caller's thread waits for git.
std::optional<std::string> first_nonblank_line(std::string_view text) {
    for (std::string_view line : platform::split_at_newlines(text))
        if (const std::string_view trimmed = platform::trim_ascii(line); !trimmed.empty()) return std::string(trimmed);
    return std::nullopt;
}

constexpr std::size_t kMaxStreamedLine = 1u << 20;

platform::SpawnOptions git_options(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                   platform::GitHooks hooks = platform::GitHooks::Off) {
    // Paths come back as they are (no octal quoting of non-ASCII names), and
    // every path handed to git is a path, never a pathspec: a file named
    // ":!x" or "*" must not stand for the others.
    std::vector<std::string> unquoted = {"-c", "core.quotePath=false"};
    // `-c` is an option of git itself and must stand before the subcommand, which is the first of
    // `args`.
    unquoted.insert(unquoted.end(), args.begin(), args.end());
    platform::SpawnOptions options = platform::git_spawn_options(dir, unquoted, hooks);
    options.env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    return options;
}

} // namespace

GitRun run_git(const std::filesystem::path& dir, const std::vector<std::string>& args,
               std::chrono::milliseconds timeout, platform::GitHooks hooks) {
    GitRun run;
    Result<platform::CapturedRun> captured = platform::run_captured(git_options(dir, args, hooks), timeout);
    if (!captured) {
        // `started` stays false and `exit_code` -1 here, so callers test `started` before they
        // read the exit code.
        run.start_error = captured.error().detail;
        return run;
    }
    run.started = true;
    run.exit_code = captured->exit_code;
    run.out = core::lossy_utf8(captured->out);
    run.err = core::lossy_utf8(captured->err);
    return run;
}

bool stream_git_lines(const std::filesystem::path& dir, const std::vector<std::string>& args,
                      const std::function<bool(std::string_view)>& on_line) {
    std::string pending;  // the line so far, at most kMaxStreamedLine bytes of it
    bool stopped = false;
    const auto emit = [&](std::string_view line) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Decoding waits for the whole line, so a character split between two pieces is joined
        // first.
        stopped = !on_line(core::lossy_utf8(line));
        return !stopped;
    };
    Result<platform::CapturedRun> run =
        platform::run_streamed(git_options(dir, args), kGitJobTimeout, [&](std::string_view piece) {
            while (!piece.empty()) {
                const std::size_t newline = piece.find('\n');
                const std::string_view part = piece.substr(0, newline);
                // With 1,048,570 bytes pending, only 6 more are taken. At the limit the count is 0
                // and the rest of the line is dropped; std::min keeps the subtraction from
                // wrapping.
                pending.append(part.substr(0, kMaxStreamedLine - std::min(kMaxStreamedLine, pending.size())));
                // The unfinished line waits for the next piece: "ab\ncd" then "ef\n" emits "ab"
                // and "cdef".
                if (newline == std::string_view::npos) return true;
                piece.remove_prefix(newline + 1);
                if (!emit(pending)) return false;
                pending.clear();
            }
            return true;
        });
    if (!run) return false;
    // Tested before the exit code, because a git that was stopped early need not have exited with
    // 0.
    if (stopped) return true;
    if (run->is_timed_out || run->exit_code != 0) return false;
    // A last line without a newline is delivered only after git succeeded.
    if (!pending.empty()) emit(pending);
    return true;
}

std::optional<std::string> git_output(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    GitRun run = run_git(dir, args);
    if (!run.started || run.exit_code != 0) return std::nullopt;
    std::string out(platform::trim_ascii_end(run.out));
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<GitFailure> run_git_checked(const std::filesystem::path& dir, const std::vector<std::string>& args,
                                          platform::GitHooks hooks) {
    GitRun run = run_git(dir, args, kGitJobTimeout, hooks);
    if (!run.started) return GitFailure{run.start_error.empty() ? "git could not be started" : run.start_error};
    if (run.exit_code == 0) return std::nullopt;
    // Standard output comes second for cases such as a commit with nothing to commit, which git
    // explains there.
    if (std::optional<std::string> line = first_nonblank_line(run.err)) return GitFailure{*line};
    if (std::optional<std::string> line = first_nonblank_line(run.out)) return GitFailure{*line};
    return GitFailure{"git failed"};
}

RepoRootResult repo_root(const std::filesystem::path& directory) {
    GitRun run = run_git(directory, {"rev-parse", "--show-toplevel"}, kGitTimeout);
    if (!run.started) return GitMissing{};
    std::string out(platform::trim_ascii_end(run.out));
    // Any failure once git has started counts as no repository.
    if (run.exit_code != 0 || out.empty()) return NotARepository{directory};
    return std::filesystem::path(out);
}

} // namespace qov::project
