// app/src/agent/tools/file_tools.cpp
#include "app/src/agent/tools/file_tools.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/tools/commands.hpp"
#include "app/src/agent/tools/git_options.hpp"
#include "app/src/agent/tools/ssh_tools.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools {
namespace fs = std::filesystem;
namespace {

// Git runs as long as it needs; this only guards against a hung child.
constexpr auto kGitTimeLimit = std::chrono::hours(24);
// A window line is at most 24,000 characters of at most four bytes each.
constexpr std::size_t kLineHeadBytes = kReadWindowBytes * 4;
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// Once the window is settled the rest is read only to count its lines, and
// no further than this: past it the answer names no total.
constexpr std::uint64_t kLineCountBytes = 64ull << 20;
// git's complaints are kept to this many bytes; the rest is read and dropped.
constexpr std::size_t kGitErrorBytes = 64 * 1024;

// Folders the walk never enters, besides every hidden one.
constexpr std::string_view kSkippedFolders[] = {".git", "venv", "dist", ".venv", "build", "target", "__pycache__",
                                                "node_modules"};

// Feeds lines one by one and cuts the window read_file answers with.
class LineWindow {
public:
    LineWindow(std::uint64_t offset, std::optional<std::uint64_t> limit) : offset_(offset), limit_(limit) {}

    // `head` holds the line whole, or at least its first 24,000 characters.
    void add_line(std::string_view head, std::size_t chars) {
        const std::uint64_t i = lines_++;
        if (stopped_at_ || i < offset_) return;
        if ((limit_ && i - offset_ >= *limit_) || out_.size() >= kReadWindowBytes) {
            stopped_at_ = i;
            return;
        }
        const std::size_t room = kReadWindowBytes - out_.size();
        if (chars + 1 > room) {
            if (out_.empty()) {
                out_.assign(platform::first_chars(head, kReadWindowBytes));
                is_long_first_line_ = true;
            }
            stopped_at_ = i;
            return;
        }
        out_.append(head);
        out_ += '\n';
    }

    // Whether the lines still to come can change only the count, given the
    // characters of the line being read.
    bool is_settled(std::size_t open_line_chars) const {
        if (stopped_at_) return true;
        if (lines_ < offset_) return false;
        if (limit_ && lines_ - offset_ >= *limit_) return true;
        return out_.size() >= kReadWindowBytes || open_line_chars + 1 > kReadWindowBytes - out_.size();
    }

    // `is_counted`: the lines were counted to the file's end.
    std::string finish(bool is_counted = true) && {
        const std::uint64_t lines = lines_;
        const std::optional<std::uint64_t> total = is_counted ? std::optional(lines) : std::nullopt;
        const std::uint64_t start = std::min(offset_, lines);
        if (is_long_first_line_) return out_ + truncation_marker(start, start, total, start + 1);
        if (!stopped_at_ || (is_counted && *stopped_at_ >= lines)) return std::move(out_);
        const std::uint64_t i = *stopped_at_;
        return out_ + truncation_marker(start, i > start ? i - 1 : start, total, i);
    }

private:
    std::uint64_t offset_;
    std::optional<std::uint64_t> limit_;
    std::uint64_t lines_ = 0;
    std::string out_;
    std::optional<std::uint64_t> stopped_at_;
    bool is_long_first_line_ = false;
};

std::string empty_file_or(std::string text) { return text.empty() ? "<empty file>" : text; }

std::string no_matches_or(std::string text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos ? "<no matches>" : text;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

struct GitRun {
    std::optional<std::string> start_error;  // set when git could not start
    int exit_code = platform::kWaitFailed;
    std::string out;
    std::string err;
};

// The tools' git options: the safe ones, and paths printed as they are.
std::vector<std::string> tool_git_words(const std::vector<std::string>& words) {
    std::vector<std::string> all{"-c", "core.quotePath=false"};
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

GitRun run_git(const fs::path& cwd, const std::vector<std::string>& words) {
    Result<platform::CapturedRun> run =
        platform::run_captured(safe_git_options(cwd, tool_git_words(words)), kGitTimeLimit);
    if (!run) return {run.error().detail, platform::kWaitFailed, {}, {}};
    return {std::nullopt, run->exit_code, std::move(run->out), std::move(run->err)};
}

// git grep's first `limit` lines that `keep` accepts; git is ended as soon as
// they are there, so a huge answer is never held. `out` holds the lines.
GitRun run_git_lines(const fs::path& cwd, const std::vector<std::string>& words, std::size_t limit,
                     const std::function<bool(std::string_view)>& keep) {
    Result<platform::Process> process = platform::spawn_process(safe_git_options(cwd, tool_git_words(words)));
    if (!process) return {process.error().detail, platform::kWaitFailed, {}, {}};
    GitRun run;
    std::thread error_reader = platform::start_thread([&run, fd = process->stderr_pipe.get()] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            if (run.err.size() < kGitErrorBytes) run.err.append(buffer, static_cast<std::size_t>(n));
        }
    }, "git-stderr");
    std::vector<std::string> lines;
    std::string pending;
    bool is_full = false;
    auto take = [&](std::string_view line) {
        if (!keep(line)) return;
        lines.push_back(text::utf8_lossy(line));
        is_full = lines.size() >= limit;
    };
    char buffer[kReadChunkBytes];
    while (!is_full) {
        const ssize_t n = ::read(process->stdout_pipe.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end = pending.find('\n'); end != std::string::npos && !is_full;
             end = pending.find('\n', start)) {
            take(std::string_view(pending).substr(start, end - start));
            start = end + 1;
        }
        pending.erase(0, start);
        // A line longer than any answer needs is not kept whole.
        if (pending.size() > kLineHeadBytes) pending.resize(kLineHeadBytes);
    }
    if (!is_full && !pending.empty()) take(pending);
    if (is_full) platform::killer_of(*process).kill_tree();
    process->stdout_pipe.reset();
    run.exit_code = is_full ? 0 : platform::wait_process(*process);
    if (is_full) platform::wait_process(*process);
    error_reader.join();
    run.out = join_lines(lines);
    return run;
}

std::vector<std::string> split_nul(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text::utf8_lossy(text.substr(start, end - start)));
        start = end + 1;
    }
    return out;
}

// Every file git would show (tracked, untracked, not ignored), or nothing
// when git cannot list the folder.
std::optional<std::vector<std::string>> git_file_list(const fs::path& cwd) {
    GitRun run = run_git(cwd, {"ls-files", "-z", "--cached", "--others", "--exclude-standard"});
    if (run.start_error || run.exit_code != 0) return std::nullopt;
    return split_nul(run.out);
}

// The device and inode of each of qov's credential files there now: a hard
// link under any name is the same file.
using FileId = std::pair<dev_t, ino_t>;
std::set<FileId> qov_secret_ids();

bool has_secret_id(const fs::path& file, const std::set<FileId>& secrets) {
    struct stat info {};
    return !secrets.empty() && ::stat(file.c_str(), &info) == 0 && secrets.contains({info.st_dev, info.st_ino});
}

// Leaves out lines that name one of qov's credential files, by inode; each
// file is looked at once.
class SecretLineFilter {
public:
    explicit SecretLineFilter(const fs::path& cwd) : cwd_(cwd), secrets_(qov_secret_ids()) {}
    // A "path:line:text" match.
    bool keeps(std::string_view line) { return keeps_path(std::string(line.substr(0, line.find(':')))); }
    bool keeps_path(const std::string& path) {
        if (secrets_.empty()) return true;
        auto [known, is_new] = seen_.try_emplace(path, false);
        if (is_new) known->second = has_secret_id(resolve_tool_path(path, cwd_), secrets_);
        return !known->second;
    }

private:
    fs::path cwd_;
    std::set<FileId> secrets_;
    std::map<std::string, bool> seen_;
};

std::string read_window(const fs::path& file, std::string_view shown_path, std::uint64_t offset,
                        std::optional<std::uint64_t> limit, const std::atomic<bool>* stop, turn::Outcome& outcome);

void read_tool_file(const nlohmann::json& args, const fs::path& cwd, const std::atomic<bool>* stop,
                    ReadToolResult& result) {
    const std::string path = text::text_arg(args, "path").value_or("");
    if (auto refusal = qov_secret_refusal(resolve_tool_path(path, cwd), path)) {
        result.text = *refusal;
        result.outcome = turn::Outcome::Refused;
        return;
    }
    result.text = read_window(resolve_tool_path(path, cwd), path, text::unsigned_arg(args, "offset").value_or(0),
                              text::unsigned_arg(args, "limit"), stop, result.outcome);
}

std::string list_tool_dir(const std::string& path, const fs::path& cwd, turn::Outcome& outcome) {
    std::error_code error;
    fs::directory_iterator entries(resolve_tool_path(path, cwd), error);
    if (error) {
        outcome = turn::Outcome::Failed;
        return "<error: " + error.message() + ">";
    }
    std::vector<std::string> lines;
    const std::set<FileId> secrets = qov_secret_ids();
    for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
        if (error) break;
        if (has_secret_id(it->path(), secrets)) continue;
        std::error_code type_error;
        const bool is_dir = it->is_directory(type_error);  // follows links
        lines.push_back(text::utf8_lossy(it->path().filename().string()) + (is_dir ? "/" : ""));
    }
    std::string text = join_lines(lines);
    if (text.find_first_not_of(" \t\r\n\v\f") == std::string::npos) return "<empty directory>";
    return text;
}

std::string grep_tool(const std::string& pattern, const fs::path& cwd, turn::Outcome& outcome) {
    SecretLineFilter filter(cwd);
    auto keep = [&filter](std::string_view line) { return filter.keeps(line); };
    GitRun run = run_git_lines(cwd, {"grep", "-nI", "--untracked", "-e", pattern}, kGrepLines, keep);
    if (run.start_error || run.exit_code >= 2) {
        run = run_git_lines(cwd, {"grep", "-nI", "--no-index", "-e", pattern}, kGrepLines, keep);
        if (run.start_error || run.exit_code >= 2) outcome = turn::Outcome::Failed;
        if (run.start_error)
            return "<grep unavailable: could not run git (" + *run.start_error + ") — is git on PATH?>";
        if (run.exit_code >= 2) return grep_unavailable_text(run.err);
    }
    return no_matches_or(run.out);
}

std::string find_files_tool(const std::string& pattern, const fs::path& cwd) {
    std::optional<std::vector<std::string>> files = git_file_list(cwd);
    SecretLineFilter filter(cwd);
    std::vector<std::string> kept;
    if (!files) {
        const std::string walked = walk_tool_files(cwd, pattern);
        for (std::string_view line : platform::split_at_newlines(walked))
            if (filter.keeps_path(std::string(line))) kept.emplace_back(line);
        return no_matches_or(join_lines(kept));
    }
    for (std::string& file : *files) {
        if (kept.size() == kFindFilesPaths) break;
        if (file.find(pattern) != std::string::npos && filter.keeps_path(file)) kept.push_back(std::move(file));
    }
    return no_matches_or(join_lines(kept));
}

// The tool card's title and detail; the text only for an unknown tool.
ReadToolResult read_tool_card(std::string_view name, const nlohmann::json& args) {
    if (name == "read_file") return {"Read file", text::text_arg(args, "path").value_or(""), ""};
    if (name == "list_dir") return {"List directory", text::text_arg(args, "path").value_or("."), ""};
    if (name == "grep") return {"Grep", "Grepping for `" + text::text_arg(args, "pattern").value_or("") + "`", ""};
    if (name == "find_files") return {"Find files", "`" + text::text_arg(args, "pattern").value_or("") + "`", ""};
    return {"Tool", std::string(name), "<unknown tool " + std::string(name) + ">"};
}

std::string trimmed(std::string text) { return std::string(platform::trim_ascii(text)); }

// The remote read's answer; a host ssh cannot reach, or a read or listing
// that exits non-zero (a missing file), fails the call.
void ssh_read_tool(const turn::SshTarget& ssh, std::string_view name, const nlohmann::json& args, const turn::SharedFlag& stop,
                   ReadToolResult& result) {
    const SshBounds bounds{stop.get(), kCommandTimeLimit};
    const std::string path = text::text_arg(args, "path").value_or(name == "list_dir" ? "." : "");
    std::string command;
    if (name == "read_file") {
        command = ssh_read_file_command(path, text::unsigned_arg(args, "offset").value_or(0), text::unsigned_arg(args, "limit"));
    } else if (name == "list_dir") {
        command = "ls -1Ap -- " + shell_quote(path);
    } else {
        const std::string pattern = text::text_arg(args, "pattern").value_or("");
        command = name == "grep"
                      ? "grep -rnI -- " + shell_quote(pattern) + " . 2>/dev/null | head -80"
                      : "find . -type f -name " + shell_quote("*" + pattern + "*") + " 2>/dev/null | head -100";
    }
    auto reply = ssh_call(ssh, command, std::nullopt, bounds);
    if (!reply) {
        result.outcome = turn::Outcome::Failed;
        result.text = "<error: " + reply.error() + ">";
        return;
    }
    std::string& text = reply->text;
    if (reply->exit_code != 0 && (name == "read_file" || name == "list_dir")) {
        result.outcome = turn::Outcome::Failed;
        // The remote refusal is already framed; cat's and ls's own words are not.
        result.text = text.starts_with("<error") ? trimmed(text)
                      : name == "read_file"      ? "<error reading " + path + ": " + trimmed(text) + ">"
                                                 : "<error: " + trimmed(text) + ">";
        return;
    }
    if (name == "read_file") {
        const std::uint64_t offset = text::unsigned_arg(args, "offset").value_or(0);
        result.text = empty_file_or(ssh_read_window(std::move(text), offset, text::unsigned_arg(args, "limit")));
    } else if (name == "list_dir") {
        result.text = text.find_first_not_of(" \t\r\n\v\f") == std::string::npos ? "<empty directory>" : text;
    } else {
        result.text = no_matches_or(std::move(text));
    }
}

bool is_skipped_folder(const std::string& name) {
    return name.starts_with('.') ||
           std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) != std::end(kSkippedFolders);
}

// A class "[…]" at the start of the pattern, if it is one: its length and
// whether it takes the byte.
std::optional<std::pair<std::size_t, bool>> match_class(std::string_view pattern, unsigned char byte) {
    const std::size_t close = pattern.find(']', 1);
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    std::string_view set = pattern.substr(1, close - 1);
    const bool is_negated = set.front() == '!';
    if (is_negated) set.remove_prefix(1);
    bool in_set = false;
    for (std::size_t k = 0; k < set.size();) {
        const auto low = static_cast<unsigned char>(set[k]);
        if (k + 2 < set.size() && set[k + 1] == '-') {
            in_set = in_set || (byte >= low && byte <= static_cast<unsigned char>(set[k + 2]));
            k += 3;
        } else {
            in_set = in_set || byte == low;
            ++k;
        }
    }
    return std::pair<std::size_t, bool>(close + 1, byte != '/' && in_set != is_negated);
}

std::vector<fs::path> qov_secret_files() {
    return {relay::auth_token_file(), relay::provider_keys_file()};
}

std::set<FileId> qov_secret_ids() {
    std::set<FileId> ids;
    for (const fs::path& secret : qov_secret_files())
        if (struct stat info {}; ::stat(secret.c_str(), &info) == 0) ids.insert({info.st_dev, info.st_ino});
    return ids;
}

bool is_qov_secret_file(const fs::path& file) {
    // Same inode (links, hard links) or, for a file not there yet, the same resolved path.
    if (has_secret_id(file, qov_secret_ids())) return true;
    std::error_code error;
    const fs::path target = fs::weakly_canonical(file, error);
    for (const fs::path& secret : qov_secret_files()) {
        std::error_code secret_error;
        const fs::path resolved_secret = fs::weakly_canonical(secret, secret_error);
        if (!error && !secret_error && target == resolved_secret) return true;
    }
    return false;
}

} // namespace

std::optional<std::string> qov_secret_refusal(const fs::path& file, std::string_view shown_path) {
    if (!is_qov_secret_file(file)) return std::nullopt;
    return "<error: " + std::string(shown_path) + " holds qov's own credentials; agent tools may not read or change it>";
}

fs::path resolve_tool_path(std::string_view path, const fs::path& cwd) {
    const fs::path given(path);
    if (given.is_absolute()) return given;
    return cwd / given;
}

std::string truncation_marker(std::uint64_t first, std::uint64_t last, std::optional<std::uint64_t> total,
                              std::uint64_t next) {
    return "\n…[truncated at 24KB — showing lines " + std::to_string(first) + "-" + std::to_string(last) +
           (total ? " of " + std::to_string(*total) : "") + "; call read_file again with offset=" +
           std::to_string(next) + " to continue]";
}

std::string read_line_window(std::string_view text, std::uint64_t offset, std::optional<std::uint64_t> limit) {
    LineWindow window(offset, limit);
    for (std::string_view line : platform::split_lines(text)) window.add_line(line, platform::char_count(line));
    return std::move(window).finish();
}

std::string read_file_text_window(const fs::path& file, std::string_view shown_path, std::uint64_t offset,
                                  std::optional<std::uint64_t> limit, const std::atomic<bool>* stop) {
    turn::Outcome outcome = turn::Outcome::Ok;
    return read_window(file, shown_path, offset, limit, stop, outcome);
}

namespace {
std::string read_window(const fs::path& file, std::string_view shown_path, std::uint64_t offset,
                        std::optional<std::uint64_t> limit, const std::atomic<bool>* stop, turn::Outcome& outcome) {
    auto failure = [&](std::string_view why) {
        outcome = turn::Outcome::Failed;
        return "<error reading " + std::string(shown_path) + ": " + std::string(why) + ">";
    };
    // Non-blocking, so that opening a FIFO never waits for a writer.
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return failure(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return failure(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) return failure("not a regular file");

    LineWindow window(offset, limit);
    text::Utf8Validator validator;
    std::string head;  // the current line's first bytes
    std::size_t chars = 0;
    bool ends_in_cr = false;
    bool has_open_line = false;
    std::vector<char> buffer(kReadChunkBytes);
    std::uint64_t counted_bytes = 0;  // read after the window settled
    for (;;) {
        if (stop != nullptr && stop->load()) return failure("stopped");
        const bool is_settled = window.is_settled(chars);
        if (is_settled && (counted_bytes += buffer.size()) > kLineCountBytes) {
            if (has_open_line) window.add_line(head, chars);
            return std::move(window).finish(false);
        }
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(std::strerror(errno));
        if (n == 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        // Text has no NUL: the model gets the file's size, not its bytes.
        if (!is_settled && chunk.find('\0') != std::string_view::npos)
            return "binary file, " + std::to_string(info.st_size) + " bytes";
        validator.feed(chunk);
        if (!validator.is_valid_so_far()) return failure("stream did not contain valid UTF-8");
        while (!chunk.empty()) {
            const std::size_t newline = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, newline);
            if (!piece.empty()) {
                has_open_line = true;
                if (head.size() < kLineHeadBytes) head.append(piece.substr(0, kLineHeadBytes - head.size()));
                chars += platform::char_count(piece);
                ends_in_cr = piece.back() == '\r';
            }
            if (newline == std::string_view::npos) break;
            if (ends_in_cr) {
                --chars;
                if (head.size() < kLineHeadBytes || head.back() == '\r') head.pop_back();
            }
            window.add_line(head, chars);
            head.clear();
            chars = 0;
            ends_in_cr = false;
            has_open_line = false;
            chunk.remove_prefix(newline + 1);
        }
    }
    if (!validator.is_valid_at_end()) return failure("stream did not contain valid UTF-8");
    if (has_open_line) window.add_line(head, chars);
    return empty_file_or(std::move(window).finish());
}
} // namespace

std::string grep_unavailable_text(std::string_view git_stderr) {
    std::string reason(platform::trim_ascii(text::utf8_lossy(git_stderr)));
    if (reason.empty()) reason = "git exited non-zero";
    return "<grep unavailable: " + reason + " — is this a git repository with git on PATH?>";
}

namespace {
ReadToolResult exec_local_read_tool(std::string_view name, const nlohmann::json& args, const fs::path& cwd,
                                    const std::atomic<bool>* stop) {
    ReadToolResult result = read_tool_card(name, args);
    if (name == "read_file") read_tool_file(args, cwd, stop, result);
    else if (name == "list_dir") result.text = list_tool_dir(text::text_arg(args, "path").value_or("."), cwd, result.outcome);
    else if (name == "grep") result.text = grep_tool(text::text_arg(args, "pattern").value_or(""), cwd, result.outcome);
    else if (name == "find_files") result.text = find_files_tool(text::text_arg(args, "pattern").value_or(""), cwd);
    return result;
}
} // namespace

ReadToolResult exec_read_tool(std::string_view name, const nlohmann::json& args, const fs::path& cwd) {
    return exec_local_read_tool(name, args, cwd, nullptr);
}

ReadToolResult exec_read_tool(std::string_view name, const nlohmann::json& args, const fs::path& cwd,
                              const std::optional<turn::SshTarget>& ssh, const turn::SharedFlag& stop) {
    if (!ssh) return exec_local_read_tool(name, args, cwd, stop.get());
    ReadToolResult result = read_tool_card(name, args);
    if (result.title == "Tool") return result;
    if (name == "read_file" || name == "list_dir") result.detail = ssh->host + ":" + result.detail;
    ssh_read_tool(*ssh, name, args, stop, result);
    return result;
}

std::string ssh_read_file_command(std::string_view path, std::uint64_t offset, std::optional<std::uint64_t> limit) {
    const std::string quoted = shell_quote(path);
    // A device or FIFO there would stream or hang; a missing file is left to cat's own words.
    const std::string refusal = "if [ -e " + quoted + " ] && [ ! -f " + quoted + " ]; then printf %s " +
                                shell_quote("<error reading " + std::string(path) + ": not a regular file>") +
                                "; exit 1; fi; ";
    // A NUL in the first read makes it a binary file, whose bytes are not
    // sent; that read succeeds, as it does locally.
    const std::string binary = "if [ \"$(head -c " + std::to_string(kReadChunkBytes) + " -- " + quoted +
                               " | tr -dc '\\000' | wc -c)\" -gt 0 ]; then printf 'binary file, %s bytes' $(wc -c < " +
                               quoted + "); exit 0; fi; ";
    if (offset == 0 && !limit) return refusal + binary + "cat -- " + quoted;
    const std::string last = limit ? std::to_string(offset + *limit) : "$";
    return refusal + binary + "sed -n '" + std::to_string(offset + 1) + "," + last + "p' -- " + quoted;
}

std::string ssh_read_window(std::string answer, std::uint64_t offset, std::optional<std::uint64_t> limit) {
    if (answer.starts_with("<ssh")) return answer;
    const std::uint64_t lines = platform::split_lines(answer).size();
    std::uint64_t next = offset + lines;
    if (platform::char_count(answer) < kSshOutputChars) {
        if (!limit || lines < *limit) return answer;
    } else if (answer.ends_with('\n')) {
        // Cut on a line end: every line is whole.
    } else if (lines >= 2) {
        answer.resize(answer.rfind('\n') + 1);
        next = offset + lines - 1;
    } else {
        next = offset + 1;
    }
    return answer + truncation_marker(offset, std::max(offset, next - 1), std::nullopt, next);
}

bool glob_match(std::string_view pattern, std::string_view path) {
    // The pattern as steps; the match runs them as a set of live steps over
    // the path, one byte at a time, so the cost is path × pattern whatever
    // the stars (no backtracking).
    // "**/" is two steps: at a folder boundary (where it may end) and inside a
    // folder name (where it may not).
    enum class Kind : std::uint8_t { Byte, AnyByte, Class, Star, AnyPath, FolderStart, FolderInside };
    struct Step {
        Kind kind;
        std::string_view text;  // the byte, or the whole "[…]"
    };
    std::vector<Step> steps;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::string_view rest = pattern.substr(at);
        if (rest.starts_with("**/")) {
            steps.push_back({Kind::FolderStart, rest.substr(0, 3)});
            steps.push_back({Kind::FolderInside, rest.substr(0, 3)});
            at += 3;
        } else if (rest.starts_with("**")) {
            steps.push_back({Kind::AnyPath, rest.substr(0, 2)});
            at += 2;
        } else if (rest.front() == '*') {
            steps.push_back({Kind::Star, rest.substr(0, 1)});
            ++at;
        } else if (rest.front() == '?') {
            steps.push_back({Kind::AnyByte, rest.substr(0, 1)});
            ++at;
        } else if (auto taken = rest.front() == '[' ? match_class(rest, 0) : std::nullopt) {
            steps.push_back({Kind::Class, rest.substr(0, taken->first)});
            at += taken->first;
        } else {
            steps.push_back({Kind::Byte, rest.substr(0, 1)});
            ++at;
        }
    }
    const std::size_t n = steps.size();
    auto close = [&](std::vector<char>& live) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!live[i]) continue;
            const Kind kind = steps[i].kind;
            if (kind == Kind::Star || kind == Kind::AnyPath) live[i + 1] = 1;
            if (kind == Kind::FolderStart) live[i + 2] = 1;
        }
    };
    std::vector<char> live(n + 1, 0);
    std::vector<char> next(n + 1, 0);
    live[0] = 1;
    close(live);
    for (const char c : path) {
        std::fill(next.begin(), next.end(), 0);
        const auto byte = static_cast<unsigned char>(c);
        for (std::size_t i = 0; i < n; ++i) {
            if (!live[i]) continue;
            const Step& step = steps[i];
            switch (step.kind) {
            case Kind::Byte: next[i + 1] |= step.text.front() == c; break;
            case Kind::AnyByte: next[i + 1] |= c != '/'; break;
            case Kind::Class: next[i + 1] |= match_class(step.text, byte)->second; break;
            case Kind::Star: next[i] |= c != '/'; break;
            case Kind::AnyPath: next[i] = 1; break;
            case Kind::FolderStart: next[c == '/' ? i : i + 1] = 1; break;
            case Kind::FolderInside: next[c == '/' ? i - 1 : i] = 1; break;
            }
        }
        close(next);
        live.swap(next);
    }
    return live[n] != 0;
}

std::string walk_tool_files(const fs::path& cwd, std::string_view filter) {
    struct Folder {
        fs::path path;
        std::string relative;  // "" for the working directory itself
        int depth;
    };
    std::deque<Folder> queue{{cwd, "", 0}};
    std::vector<std::string> found;
    std::size_t folders_taken = 0;
    while (!queue.empty() && found.size() < kFindFilesPaths && folders_taken < kWalkFolders) {
        Folder folder = std::move(queue.front());
        queue.pop_front();
        ++folders_taken;
        std::error_code error;
        fs::directory_iterator entries(folder.path, error);
        if (error) continue;
        for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
            if (error) break;
            std::error_code status_error;
            const fs::file_status status = it->symlink_status(status_error);
            if (status_error) continue;
            const std::string name = it->path().filename().string();
            const std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
            if (fs::is_directory(status)) {
                if (folder.depth + 1 <= kWalkDepth && !is_skipped_folder(name))
                    queue.push_back({it->path(), relative, folder.depth + 1});
                continue;
            }
            if (found.size() >= kFindFilesPaths) continue;
            std::string shown = text::utf8_lossy(relative);
            if (filter.empty() || shown.find(filter) != std::string::npos) found.push_back(std::move(shown));
        }
    }
    std::sort(found.begin(), found.end());
    return join_lines(found);
}

std::string exec_glob(const fs::path& cwd, std::string_view pattern_arg) {
    const std::string_view space = " \t\r\n\v\f";
    const std::size_t begin = pattern_arg.find_first_not_of(space);
    if (begin == std::string_view::npos) return "<error: pattern must not be empty>";
    const std::string_view pattern = pattern_arg.substr(begin, pattern_arg.find_last_not_of(space) - begin + 1);

    std::vector<std::string> files;
    if (auto listed = git_file_list(cwd)) {
        files = std::move(*listed);
    } else {
        const std::string listing = walk_tool_files(cwd, "");  // the lines below are views into it
        for (std::string_view line : platform::split_lines(listing)) files.emplace_back(line);
    }
    const bool matches_names = pattern.find('/') == std::string_view::npos;
    std::vector<std::string> kept;
    for (std::string& file : files) {
        const std::size_t slash = file.rfind('/');
        const std::string_view name = slash == std::string::npos ? std::string_view(file) : std::string_view(file).substr(slash + 1);
        if (glob_match(pattern, file) || (matches_names && glob_match(pattern, name))) kept.push_back(std::move(file));
    }
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    if (kept.empty()) return "<no matches>";
    const std::size_t more = kept.size() > kGlobShown ? kept.size() - kGlobShown : 0;
    kept.resize(std::min(kept.size(), kGlobShown));
    std::string text = join_lines(kept);
    if (more > 0) text += "\n…" + std::to_string(more) + " more (showing 200)";
    return text;
}

} // namespace qov::agent::tools
