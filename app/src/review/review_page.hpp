// app/src/review/review_page.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <variant>

#include "platform/src/process.hpp"

namespace qov::review {

// Placeholder until the code-review page is built: what opening and closing
// it needs. Dropping the page closes it.

struct ReviewPage {
    std::filesystem::path root;
    std::optional<std::filesystem::path> open_file;  // shown in the editor
    std::uint32_t jump_line = 0;
};

// The two ways finding or opening a repository fails.
struct GitMissing {};
struct NotARepository {
    std::filesystem::path directory;
};

using RepoRootResult = std::variant<std::filesystem::path, GitMissing, NotARepository>;
using ReviewPageResult = std::variant<ReviewPage, GitMissing, NotARepository>;

inline constexpr std::chrono::seconds kGitTimeout{10};

// git -C <dir> rev-parse --show-toplevel, trimmed.
inline RepoRootResult repo_root(const std::filesystem::path& directory) {
    platform::SpawnOptions options{.argv = {"git", "-C", directory.string(), "rev-parse", "--show-toplevel"},
                                   .stdin_mode = platform::StdioMode::Null,
                                   .stdout_mode = platform::StdioMode::Pipe,
                                   .stderr_mode = platform::StdioMode::Pipe};
    auto run = platform::run_captured(options, kGitTimeout);
    if (!run) return GitMissing{};
    std::string out = run->out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (run->exit_code != 0 || out.empty()) return NotARepository{directory};
    return std::filesystem::path(out);
}

// The real page loads the changed files; here it only remembers its root.
inline ReviewPageResult new_review_page(const std::filesystem::path& root, bool is_git) {
    if (!is_git) return NotARepository{root};
    ReviewPage page;
    page.root = root;
    return page;
}

// Shows a file in the page's editor, scrolled to a line.
inline void open_review_file(ReviewPage& page, const std::filesystem::path& path, std::uint32_t line) {
    page.open_file = path;
    page.jump_line = line;
}

} // namespace qov::review
