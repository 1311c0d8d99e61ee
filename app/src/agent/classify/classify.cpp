// app/src/agent/classify/classify.cpp
#include "app/src/agent/classify/classify.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <vector>

#include <filesystem>

#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/text.hpp"
#include "shell/src/base_env.hpp"

namespace qov::agent::classify {

namespace {

// Decides whether a typed line is a request for the agent or a shell command. classify_as_prompt
// trims the line, obeys a leading "!" or a closing "?", then weighs the share of English words,
// the first word and any shell syntax, in that order; the first rule that fits decides. The first
// word is looked up in the fixed lists and in the set of program names on PATH, which
// path_commands builds once and shares. The overloads that take the names as an argument do the
// work, and the others pass in that shared set.
constexpr std::array<std::string_view, 71> kShellWords = {
    "cd",      "ls",      "ll",      "la",       "pwd",     "cat",      "echo",       "export",  "source",
    "alias",   "unalias", "grep",    "find",     "sed",     "awk",      "curl",       "wget",    "git",
    "cargo",   "npm",     "npx",     "pnpm",     "yarn",    "node",     "python",     "python3", "pip",
    "pip3",    "go",      "rustc",   "make",     "cmake",   "docker",   "kubectl",    "ssh",     "scp",
    "rsync",   "tar",     "zip",     "unzip",    "chmod",   "chown",    "mkdir",      "rmdir",   "rm",
    "cp",      "mv",      "touch",   "head",     "tail",    "less",     "more",       "man",     "which",
    "whereis", "ps",      "top",     "htop",     "kill",    "killall",  "sudo",       "apt",     "dnf",
    "pacman",  "brew",    "systemctl", "journalctl", "env", "printenv", "history",    "clear"};

// Entries must be lower-case ASCII letters, since words are lowered and checked for a to z before
// the lookup. The array size has to grow with the list: a size too large would leave empty entries
// at the end. Some words, such as "find", "make" and "which", are also shell words;
// is_command_word settles those.
constexpr std::array<std::string_view, 159> kEnglishWords = {
    "the",     "a",        "an",        "is",        "are",      "was",       "were",      "be",       "been",
    "do",      "does",     "did",       "will",      "would",    "can",       "could",     "should",   "shall",
    "may",     "might",    "must",      "have",      "has",      "had",       "what",      "which",    "who",
    "whom",    "whose",    "when",      "where",     "why",      "how",       "this",      "that",     "these",
    "those",   "there",    "here",      "and",       "or",       "but",       "not",       "no",       "yes",
    "if",      "then",     "else",      "for",       "to",       "of",        "in",        "on",       "at",
    "by",      "with",     "from",      "into",      "about",    "please",    "me",        "my",       "our",
    "your",    "their",    "his",       "her",       "its",      "we",        "you",       "they",     "it",
    "i",       "explain",  "show",      "tell",      "find",     "write",     "create",    "make",     "build",
    "fix",     "debug",    "help",      "add",       "remove",   "delete",    "update",    "change",   "refactor",
    "optimize", "improve", "review",    "summarize", "describe", "list",      "generate",  "implement", "convert",
    "translate", "check",  "test",      "run",       "stop",     "start",     "install",   "search",   "look",
    "code",    "codebase", "file",      "files",     "function", "project",   "repo",      "repository", "stack",
    "tech",    "error",    "bug",       "issue",     "problem",  "work",      "working",   "use",      "using",
    "all",     "any",      "some",      "new",       "old",      "best",      "way",       "thing",    "things",
    "up",      "down",     "out",       "over",      "again",    "more",      "less",      "very",     "just",
    "like",    "want",     "need",      "get",       "give",     "go",        "going",     "see",      "know",
    "think",   "long",     "good",      "bad",       "wrong",    "right"};

// Checked in this order; any one suffices.
constexpr std::array<std::string_view, 13> kShellSyntax = {"|",   "&&", "||", ">",  "<",  ";", "$(",
                                                           "`",   "~/", "./", "../", "*", "--"};

template <std::size_t N>
bool is_listed(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The words are views into `text`, which must outlive them. Runs of spaces give no empty words.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_ascii_space(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !is_ascii_space(text[at])) ++at;
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

std::string lower_word(std::string_view word) {
    // The cast matters where char is signed: there a byte of a UTF-8 sequence is negative and
    // would pass as ASCII.
    const bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return platform::lower_unicode(word);
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The English list is all ASCII, so a word of other letters is never in it.
bool is_english_word(std::string_view word) {
    const std::string lower = lower_word(word);
    // One other character rules the word out, so "bug," and "don't" do not count as English and
    // lower the share.
    const bool letters = std::all_of(lower.begin(), lower.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    return letters && !lower.empty() && is_listed(lower, kEnglishWords);
}

} // namespace

// Cuts the list at each colon: "/a::/b" gives "/a", "" and "/b". The empty piece, which shells
// take as the current folder, is skipped, as is a folder that cannot be listed. Entries go in by
// file name alone, with no test that they can be executed, and a name found in several folders is
// kept once.
CommandNames command_names_in_path(std::string_view path) {
    CommandNames names;
    while (true) {
        const std::size_t colon = path.find(':');
        const std::string_view piece = path.substr(0, colon);
        std::error_code error;
        std::filesystem::directory_iterator it(std::filesystem::path(std::string(piece)), error);
        if (!piece.empty() && !error) {
            for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
                if (error) break;
                names.insert(text::utf8_lossy(it->path().filename().string()));
            }
        }
        if (colon == std::string_view::npos) return names;
        path.remove_prefix(colon + 1);
    }
}

const CommandNames& path_commands() {
    // The static is initialised by the first caller, while other threads that arrive meanwhile
    // wait for it. That call lists every PATH folder; later ones only return the reference, so
    // programs installed afterwards are not seen.
    static const CommandNames names = [] {
        if (std::optional<std::string> captured = shell::captured_path()) return command_names_in_path(*captured);
        const char* own = std::getenv("PATH");
        // A string_view must not be built from a null pointer, which getenv returns when PATH is
        // unset.
        return command_names_in_path(own ? own : "");
    }();
    return names;
}

// Linux folders on PATH hold "yes", "test", "install" and the like; such a
// word starts a request unless it is one of the shell words.
bool is_command_word(std::string_view word, const CommandNames& commands) {
    // The shell list has to come first: "find" and "make" are in both lists and count as commands,
    // while "test" and "yes" are only in the English one and do not.
    if (is_listed(word, kShellWords)) return true;
    if (is_listed(word, kEnglishWords)) return false;
    return commands.contains(std::string(word));
}

bool is_command_word(std::string_view word) { return is_command_word(word, path_commands()); }

bool has_shell_syntax(std::string_view text) {
    // Looks for the marks anywhere in the text, inside quotes or words too, so "--all" matches by
    // its "--".
    return std::any_of(kShellSyntax.begin(), kShellSyntax.end(),
                       [&](std::string_view mark) { return text.find(mark) != std::string_view::npos; });
}

bool classify_as_prompt(std::string_view text, const CommandNames& commands) {
    text = platform::trim_unicode(text);
    if (text.empty()) return true;
    // Stands before the question mark rule, so "!ls ?" still goes to the shell.
    if (text.starts_with('!')) return false;
    if (text.ends_with('?')) return true;
    const std::vector<std::string_view> words = split_words(text);
    // Trimmed text that is not empty holds at least one word, so front() is valid. Lowering lets
    // "Git" match "git".
    const std::string first = lower_word(words.front());
    // A single word skips the share of English: "ls" runs as a command, "yes" and "hello" go to
    // the agent unless, for "hello", PATH has a program of that name.
    if (words.size() == 1) return !is_command_word(first, commands);

    const std::size_t english =
        static_cast<std::size_t>(std::count_if(words.begin(), words.end(), is_english_word));
    // With two or three words all must be English: two of three give 10 against 12. Three of four
    // pass with 15 against 12, as do three of five with 15 against 15.
    const std::size_t total = words.size();
    // ratio ≥ 0.8 for two or three words, ≥ 0.6 from four on, in whole numbers
    const bool mostly_english = total <= 3 ? english * 5 >= total * 4 : english * 5 >= total * 3;
    // Comes before the command test, so "find the bug" is a request although "find" is a shell
    // word.
    if (mostly_english) return true;
    // A line that opens with a command is taken as one when it has shell syntax or fewer than four
    // words. "git status" runs; "git rebase the feature branch" has five words and no syntax, so
    // it goes to the agent.
    if (is_command_word(first, commands)) return !(has_shell_syntax(text) || total < 4);
    return true;
}

bool classify_as_prompt(std::string_view text) { return classify_as_prompt(text, path_commands()); }

} // namespace qov::agent::classify
