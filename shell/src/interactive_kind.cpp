// shell/src/interactive_kind.cpp
#include "shell/src/interactive_kind.hpp"

#include <algorithm>
#include <array>

#include <utf8proc.h>

namespace qov::shell {
namespace {

struct HarnessName {
    std::string_view program;
    HarnessKind kind;
    std::string_view display;
};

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

// White space as Unicode defines it: the separators and the ASCII and
// NEL control blanks. Bytes that are not UTF-8 count as letters.
std::size_t space_length(std::string_view text, std::size_t at) {
    utf8proc_int32_t cp = 0;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at);
    const utf8proc_ssize_t len = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - at), &cp);
    if (len <= 0) return 0;
    const utf8proc_category_t category = utf8proc_category(cp);
    const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || category == UTF8PROC_CATEGORY_ZS ||
                       category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP;
    return space ? static_cast<std::size_t>(len) : 0;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = std::string_view::npos;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t len = space_length(text, at);
        if (len > 0) {
            if (word_start != std::string_view::npos) words.push_back(text.substr(word_start, at - word_start));
            word_start = std::string_view::npos;
            at += len;
        } else {
            if (word_start == std::string_view::npos) word_start = at;
            ++at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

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
        if (pending) {
            target.options.emplace_back(*pending);
            target.options.emplace_back(word);
            pending.reset();
        } else if (word.starts_with('-')) {
            if (contains(kSshValueOptions, word)) {
                pending = word;
            } else {
                target.options.emplace_back(word);
            }
        } else if (!target_seen) {
            target_seen = true;
            std::size_t at = word.find('@');
            if (at == std::string_view::npos) {
                target.host = word;
            } else {
                target.user = word.substr(0, at);
                target.host = word.substr(at + 1);
            }
        }
    }
    return target;
}

} // namespace

std::optional<InteractiveKind> classify_interactive(std::string_view command_line) {
    std::vector<std::string_view> words = split_words(command_line);
    std::size_t program = 0;
    while (program < words.size() && is_prefix_word(words[program])) ++program;
    if (program == words.size()) return std::nullopt;

    std::string_view word = words[program];
    std::size_t slash = word.rfind('/');
    std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
    if (base.empty()) return std::nullopt;

    for (const HarnessName& harness : kHarnesses) {
        if (base == harness.program) return InteractiveKind{harness.kind};
    }
    if (base == "gh") {
        if (command_line.find("copilot") != std::string_view::npos) return InteractiveKind{HarnessKind::Copilot};
        return std::nullopt;
    }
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
