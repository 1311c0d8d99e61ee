// tests/shell/interactive_kind_test.cpp
#include "shell/src/interactive_kind.hpp"

#include <gtest/gtest.h>

namespace qov::shell {
namespace {

struct KindCase {
    const char* line;
    // Empty when the line starts nothing that needs interactive handling; otherwise a full-screen
    // program, a harness or an ssh target.
    std::optional<InteractiveKind> kind;
};

// Builds the expected target in the order user, host, options, so that the table rows stay short.
SshTarget ssh(std::string user, std::string host, std::vector<std::string> options) {
    return SshTarget{std::move(user), std::move(host), std::move(options)};
}

// Leading assignments and wrappers such as sudo, env and command are skipped before the program
// name is matched, with case mattering. For ssh, `-p 2222 u@h1 uptime -a` gives user u, host h1
// and the options -p, 2222 and -a: the remote command word is left out, but a later option is
// still collected. An option that needs a value takes the next word even if it starts with a dash,
// and is dropped when no word follows.
TEST(ClassifyInteractive, CommandLines) {
    const KindCase cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"FOO=1 env sudo", std::nullopt},
        {"FOO=1 BAR=2 vim notes.txt", FullScreen{}},
        {"sudo env TERM=xterm htop", FullScreen{}},
        {"command less log.txt", FullScreen{}},
        {"/usr/bin/vim a.txt", FullScreen{}},
        {"vim.exe", std::nullopt},
        {"Vim", std::nullopt},
        {"C:\\tools\\vim", std::nullopt},
        {"vim/", std::nullopt},
        {"-x=1 vim", std::nullopt},
        {"\u00a0lazydocker\u3000", FullScreen{}},
        {"ls -la", std::nullopt},
        {"gh copilot suggest", HarnessKind::Copilot},
        {"gh pr list", std::nullopt},
        {"gh pr list --label copilot", HarnessKind::Copilot},
        {"claude --resume", HarnessKind::ClaudeCode},
        {"claude-code", std::nullopt},
        {"codex", HarnessKind::Codex},
        {"gemini -p hi", HarnessKind::Gemini},
        {"ssh", ssh("", "", {})},
        {"ssh -p 2222 u@h1 uptime -a", ssh("u", "h1", {"-p", "2222", "-a"})},
        {"ssh -o ForwardAgent=yes -v h1", ssh("", "h1", {"-o", "ForwardAgent=yes", "-v"})},
        {"ssh h1 -p", ssh("", "h1", {})},
        {"ssh -p -v h1", ssh("", "h1", {"-p", "-v"})},
        {"ssh x@y@z", ssh("x", "y@z", {})},
        {"ssh @h1", ssh("", "h1", {})},
        {"sudo ssh -l u h1", ssh("", "h1", {"-l", "u"})},
        {"ssh -p2222 -oServerAliveInterval=30 h1", ssh("", "h1", {"-p2222", "-oServerAliveInterval=30"})},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Compares the whole value, so for ssh the options must match in order as well.
        EXPECT_EQ(classify_interactive(c.line), c.kind);
    }
}

TEST(ClassifyInteractive, DisplayNames) {
    EXPECT_EQ(harness_display_name(HarnessKind::ClaudeCode), "Claude Code");
    EXPECT_EQ(harness_display_name(HarnessKind::Amp), "AMP");
}

} // namespace
} // namespace qov::shell
