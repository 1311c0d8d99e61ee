// app/src/tools/search_in_files.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::tools {

// Search in files: `rg` over a folder, `git grep` when rg cannot start.
// Worker threads only; nothing here touches shared state.

// One matching line: the path as the program printed it, relative to the
// searched folder without leading "./"; the line trimmed and cut to 160
// characters; its 1-based number.
struct SearchHit {
    std::string path;
    std::string text;
    std::uint64_t line = 0;
    bool operator==(const SearchHit&) const = default;
};

// The programs' output is read as it comes; past this many lines the search
// ends and the program's process group is killed.
inline constexpr std::size_t kMaxSearchLines = 500;
inline constexpr std::size_t kMaxHitChars = 160;

// Program names, looked up in PATH; tests put stand-ins here.
struct SearchPrograms {
    std::string rg = "rg";
    std::string git = "git";
};

// The argument vectors (program first). rg prints "path NUL line:text",
// git with -z "path NUL line NUL text": a path ends at its NUL, so names
// holding ":" or non-ASCII bytes come back whole.
std::vector<std::string> rg_arguments(const SearchPrograms& programs, const std::string& pattern, bool match_case,
                                      bool regex);
std::vector<std::string> git_grep_arguments(const SearchPrograms& programs, const std::filesystem::path& dir,
                                            const std::string& pattern, bool match_case, bool regex,
                                            std::string_view extra_flag);

// One output line (without its line end) to a hit; none when it lacks a
// path, a decimal line number or the separators.
std::optional<SearchHit> parse_search_line(std::string_view line);

// Blocking. `wanted` is asked while output streams; once it answers false
// (a newer search took over) the program is killed and nothing is returned.
// rg exiting 0, 1 or 2 (an unreadable file) keeps what it printed; a
// pattern rg rejects prints nothing. Every failure is an empty list.
std::vector<SearchHit> run_file_search(const std::filesystem::path& dir, const std::string& pattern, bool match_case,
                                       bool regex, const std::function<bool()>& wanted = {},
                                       const SearchPrograms& programs = {});

} // namespace qov::tools
