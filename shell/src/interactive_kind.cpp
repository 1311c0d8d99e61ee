// shell/src/interactive_kind.cpp
#include "shell/src/interactive_kind.hpp"

#include <algorithm>
#include <array>

#include "platform/src/text.hpp"

namespace qov::shell {
namespace {

struct HarnessName {
    std::string_view program;
    HarnessKind kind;
    std::string_view display;
};

// Each row ties a program name to its kind and display text. Both classify_interactive and
// harness_display_name search this table, so a kind without a row would never match by name and
// would display as empty text.
constexpr std::array<HarnessName, 7> kHarnesses{{
    {"codex", HarnessKind::Codex, "Codex"},
    {"claude", HarnessKind::ClaudeCode, "Claude Code"},
    {"opencode", HarnessKind::OpenCode, "OpenCode"},
    {"copilot", HarnessKind::Copilot, "Copilot"},
    {"amp", HarnessKind::Amp, "AMP"},
    {"droid", HarnessKind::Droid, "Droid"},
    {"gemini", HarnessKind::Gemini, "Gemini"},
}};

constexpr std::array<std::string_view, 16> kFullScreenPrograms{
    "vi",  "vim", "nvim", "nano",  "less",   "more",    "htop",       "btop",
    "tmux", "top", "man", "k9s", "emacs", "ranger", "lazygit", "lazydocker",
};

// ssh options whose value is the next word.
constexpr std::array<std::string_view, 10> kSshValueOptions{"-p", "-i", "-l", "-o", "-F",
                                                            "-J", "-W", "-D", "-L", "-R"};

// Words that may stand before the real program. An assignment such as FOO=1 counts, while the dash
// test keeps an option like --color=auto from passing as one.
bool is_prefix_word(std::string_view word) {
    bool assignment = word.find('=') != std::string_view::npos && !word.starts_with('-');
    return assignment || word == "env" || word == "sudo" || word == "command";
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view word) {
    return std::find(table.begin(), table.end(), word) != table.end();
}

SshTarget parse_ssh(const std::vector<std::string_view>& words, std::size_t after) {
    SshTarget target;
    std::optional<std::string_view> pending;
    bool target_seen = false;
    for (std::size_t i = after; i < words.size(); ++i) {
        std::string_view word = words[i];
        // The word after a value option is taken as its value before any other test, so it is not
        // mistaken for the host: "-p 2222 box" stores "-p" and "2222" as two entries, then reads
        // box as the host.
        if (pending) {
            target.options.emplace_back(*pending);
            target.options.emplace_back(word);
            pending.reset();
        } else if (word.starts_with('-')) {
            // Only an exact match waits for a value. "-p2222" already carries its own and is
            // stored as one entry.
            if (contains(kSshValueOptions, word)) {
                pending = word;
            } else {
                target.options.emplace_back(word);
            }
        } else if (!target_seen) {
            // The first bare word is the destination; later bare words do not replace it.
            target_seen = true;
            std::size_t at = word.find('@');
            if (at == std::string_view::npos) {
                target.host = word;
            } else {
                // "dev@box" gives user dev and host box. Without an @ the user stays empty.
                target.user = word.substr(0, at);
                target.host = word.substr(at + 1);
            }
        }
    }
    return target;
}

} // namespace

std::optional<InteractiveKind> classify_interactive(std::string_view command_line) {
    std::vector<std::string_view> words = platform::split_unicode_words(command_line);
    std::size_t program = 0;
    while (program < words.size() && is_prefix_word(words[program])) ++program;
    // An empty line, or one of prefixes alone, names no program. This check also keeps the index
    // below in range.
    if (program == words.size()) return std::nullopt;

    std::string_view word = words[program];
    // Only the last path component is compared, so /usr/bin/vim matches vim. A word ending in a
    // slash leaves nothing to match.
    std::size_t slash = word.rfind('/');
    std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
    if (base.empty()) return std::nullopt;

    for (const HarnessName& harness : kHarnesses) {
        if (base == harness.program) return InteractiveKind{harness.kind};
    }
    // gh counts only when "copilot" occurs somewhere in the line; otherwise it is a plain command.
    if (base == "gh") {
        if (command_line.find("copilot") != std::string_view::npos) return InteractiveKind{HarnessKind::Copilot};
        return std::nullopt;
    }
    // The target holds its own strings, so the result does not depend on the words it was parsed
    // from.
    if (base == "ssh") return InteractiveKind{parse_ssh(words, program + 1)};
    if (contains(kFullScreenPrograms, base)) return InteractiveKind{FullScreen{}};
    return std::nullopt;
}

std::string_view harness_display_name(HarnessKind kind) {
    for (const HarnessName& harness : kHarnesses) {
        if (harness.kind == kind) return harness.display;
    }
    return {};
}

} // namespace qov::shell
