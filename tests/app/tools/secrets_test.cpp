// tests/app/tools/secrets_test.cpp
#include "app/src/tools/secrets.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// PATH replaced for one test and put back after it.
class PathGuard {
public:
    explicit PathGuard(const std::string& path) {
        const char* old = std::getenv("PATH");
        // Copied, because the setenv that follows may invalidate the pointer from getenv.
        saved_ = old ? old : "";
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathGuard() { ::setenv("PATH", saved_.c_str(), 1); }
    // A copy would put PATH back a second time, perhaps in the middle of another test.
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    std::string saved_;
};

TEST(Secrets, StripSingleQuotes) {
    // With the quotes gone, a value cannot close a single-quoted word in a shell command; the rest
    // stays as it is.
    EXPECT_EQ(strip_single_quotes("x'; touch pwned; '"), "x; touch pwned; ");
    EXPECT_EQ(strip_single_quotes("  op://v/i  "), "  op://v/i  ") << "surrounding spaces stay";
    EXPECT_EQ(strip_single_quotes("''"), "");
}

TEST(Secrets, CommandsRunUnderShAndOnlyASuccessGivesAValue) {
    // An empty string means that the command succeeded without output, nullopt that it failed.
    // Whitespace around the output is trimmed.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"printf '  two words \\n'", "two words"},
        {"echo oops >&2", ""},                       // stderr only, status 0: empty, not a failure
        {"echo printed; exit 1", std::nullopt},      // printed, then failed
        {"exit 3", std::nullopt},
        {"echo 'quoted' \"too\"", "quoted too"},    // the value is the shell's, quotes and all
    };
    for (const auto& [command, want] : cases)
        EXPECT_EQ(resolve_secret_reference({"V", command, "command", ""}), want) << command;
    // Sources compare exactly: anything else is the literal value.
    EXPECT_EQ(resolve_secret_reference({"V", " v ", "Literal", ""}), " v ");
    EXPECT_EQ(resolve_secret_reference({"V", "op://x", "1Password", ""}), "op://x");
}

TEST(Secrets, ACommandThatNeverEndsIsStoppedAtTheBound) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(resolve_secret_reference({"V", "sleep 600", "command", ""}, std::chrono::milliseconds(300)), std::nullopt);
    // Wide enough for a loaded machine and still far from the 600 s the command would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A stand-in `op` first on PATH writes each argument on a line of its own.
TEST(Secrets, OnePasswordGetsTheReferenceAsOneArgumentWithoutQuotes) {
    test::TempDir temp;
    const fs::path op = temp.write("bin/op", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$OP_LOG\"; done\n"
                                             "printf ' secret-value \\n'\n");
    fs::permissions(op, fs::perms::owner_all);
    const fs::path log = temp / "argv";
    ::setenv("OP_LOG", log.c_str(), 1);
    PathGuard path((temp / "bin").string() + ":/usr/bin:/bin");
    const fs::path pwned = temp / "pwned";
    // Pasted into a single-quoted shell word, this would close the quote and run touch. The file
    // it would create is the evidence looked for below.
    const std::string reference = "x'; touch " + pwned.string() + "; '";
    EXPECT_EQ(resolve_secret_reference({"T", reference, "1password", ""}), "secret-value");
    // Two lines mean two arguments: "read" and the whole reference, with its spaces and semicolons
    // but without the quotes.
    EXPECT_EQ(test::read_file(log), "read\nx; touch " + pwned.string() + "; \n");
    EXPECT_FALSE(fs::exists(pwned)) << "nothing but op ran";
    // Removed so that its absence after the loop shows that op was not called again.
    fs::remove(log);
    for (const char* source : {"1password", "lastpass"}) {
        EXPECT_EQ(resolve_secret_reference({"T", "--session=x", source, ""}), std::nullopt) << source;
        // This starts with a quote and turns into "-o" only once the quotes are stripped, so the
        // test for a leading dash has to come after the stripping.
        EXPECT_EQ(resolve_secret_reference({"T", "'-o'", source, ""}), std::nullopt) << "quotes removed first";
    }
    EXPECT_FALSE(fs::exists(log)) << "an option-like reference never reaches the tool";
    ::unsetenv("OP_LOG");
}

TEST(Secrets, MissingOrLoggedOutPasswordToolsFail) {
    test::TempDir home;
    {
        // The inner scope puts PATH back before the rest of the test looks for lpass.
        PathGuard path("/nonexistent");
        EXPECT_EQ(resolve_secret_reference({"T", "op://v/i", "1password", ""}), std::nullopt) << "op absent";
    }
    // The real LastPass client, with a home of its own where nobody logged in.
    if (!fs::exists("/usr/bin/lpass")) GTEST_SKIP() << "lastpass-cli is not installed";
    const char* old_home = std::getenv("HOME");
    const std::string saved = old_home ? old_home : "";
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(resolve_secret_reference({"P", "site", "lastpass", ""}), std::nullopt);
    ::setenv("HOME", saved.c_str(), 1);
}

TEST(Secrets, LoadPairsSkipBlankNamesAndNameWhatFailed) {
    // Covers a name with spaces around it, a command that works, one that fails, a blank name, and
    // a variable with neither value nor source.
    const std::vector<records::EnvVar> vars = {
        {" USER_NAME ", "ada", "literal", ""},
        {"GREETING", "echo hello", "command", ""},
        {"FAILS", "exit 3", "command", ""},
        {"   ", "skipped", "literal", ""},
        {"PATHISH", "", "", ""},
    };
    const ResolvedEnv loaded = resolve_env_pairs(vars);
    // Names are trimmed and the order is kept. An empty value still counts as loaded, while the
    // failed command gives no pair at all, not an empty one.
    EXPECT_EQ(loaded.pairs, (Pairs{{"USER_NAME", "ada"}, {"GREETING", "hello"}, {"PATHISH", ""}}));
    EXPECT_EQ(loaded.failed, (std::vector<std::string>{"FAILS (command)"}));
    // The number counts the pairs, so the failed variable is named but not counted.
    EXPECT_EQ(loaded_variables_text(loaded), "3 variables loaded into session; could not resolve FAILS (command)");
    EXPECT_EQ(loaded_variables_text(resolve_env_pairs({{"A", "1", "literal", ""}})), "1 variable loaded into session");
    // A blank name is skipped even when its value would resolve.
    EXPECT_TRUE(resolve_env_pairs({{" ", "1", "literal", ""}}).pairs.empty());
}

} // namespace
} // namespace qov::tools
