/*
 * Checks how a path is shortened with a tilde, where the home folder is found and how a duration
 * is written. The first two read environment variables, so each case sets HOME and USERPROFILE
 * through ScopedEnv, makes the call and gets the old values back when the iteration ends. They
 * rank the variables differently: tilde_path prefers HOME and accepts a home that does not exist,
 * while home_dir prefers USERPROFILE and wants an existing folder.
 */
#include "shell/src/path_text.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

// Sets or unsets one variable for a scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before the change, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        apply(value);
    }
    ~ScopedEnv() { apply(old_); }
    // A copy would put the old value back a second time, at the wrong moment.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) ::setenv(name_, value->c_str(), 1);
        else ::unsetenv(name_);
    }
    // Not copied, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Empty means the variable was unset, which is restored as unset and not as an empty string.
    std::optional<std::string> old_;
};

TEST(PathText, TildePath) {
    struct Case {
        const char* name;
        std::optional<std::string> home, profile;
        const char* path;
        const char* shown;
    };
    const Case cases[] = {
        {"folder under home", "/home/dev", std::nullopt, "/home/dev/src", "~/src"},
        {"home itself", "/home/dev", std::nullopt, "/home/dev", "~"},
        {"a longer folder name is not home", "/home/dev", std::nullopt, "/home/devops", "/home/devops"},
        {"home given with a trailing slash", "/home/dev/", std::nullopt, "/home/dev/src", "~/src"},
        {"home only in the middle", "/home/dev", std::nullopt, "/srv/home/dev", "/srv/home/dev"},
        {"case matters", "/home/dev", std::nullopt, "/home/Dev/src", "/home/Dev/src"},
        {"home need not exist", "/no/such/home", std::nullopt, "/no/such/home/a", "~/a"},
        {"HOME unset falls back to USERPROFILE", std::nullopt, "/home/dev", "/home/dev", "~"},
        {"HOME wins over USERPROFILE", "/home/a", "/home/b", "/home/b/x", "/home/b/x"},
        {"empty HOME turns it off", "", "/home/dev", "/home/dev/src", "/home/dev/src"},
        {"root as home abbreviates nothing", "/", std::nullopt, "/etc", "/etc"},
        {"HOME not UTF-8 counts as unset", "/home/\xff", "/home/dev", "/home/dev/x", "~/x"},
        {"neither set", std::nullopt, std::nullopt, "/home/dev", "/home/dev"},
        {"empty path", "/home/dev", std::nullopt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv home("HOME", c.home), profile("USERPROFILE", c.profile);
        EXPECT_EQ(tilde_path(c.path), c.shown);
    }
}

// Only an unset HOME leads to the password database; a HOME that names a missing folder or a file
// gives no result.
TEST(PathText, HomeDirTakesTheFirstExistingFolder) {
    test::TempDir real;
    const std::string existing = real.path().string();
    const std::string missing = existing + "/missing";
    const std::string file = real.write("file", "x").string();
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    std::optional<std::string> passwd_home;
    // The real account's home may be missing on a build machine, and then the expected result is
    // none.
    if (std::filesystem::is_directory(entry->pw_dir)) passwd_home = entry->pw_dir;
    struct Case {
        const char* name;
        std::optional<std::string> profile, home, expected;
    };
    const Case cases[] = {
        {"USERPROFILE first", existing, "/", existing},
        {"missing USERPROFILE falls to HOME", missing, existing, existing},
        {"a file is no home", file, missing, std::nullopt},
        {"HOME unset: the password database's home", std::nullopt, std::nullopt, passwd_home},
        {"empty values are skipped", "", existing, existing},
        {"nothing usable", std::nullopt, missing, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv profile("USERPROFILE", c.profile), home("HOME", c.home);
        const auto dir = home_dir();
        EXPECT_EQ(dir.has_value(), c.expected.has_value());
        // Guards the dereferences, since the check above does not stop the test when only one side
        // has a value.
        if (dir && c.expected) {
            EXPECT_EQ(dir->string(), *c.expected);
        }
    }
}

// Precision drops as the time grows, and rounding comes before the unit is chosen: 9995 ms becomes
// 10.0s and 59950 ms becomes 1m0s, never 60.0s. Minutes don't turn into hours, so 3661999 ms
// rounds to 3662 s and reads 61m2s.
TEST(PathText, FormatElapsed) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0.000s"},        {13, "0.013s"},      {999, "0.999s"},     {1000, "1.00s"},   {1234, "1.23s"},
        {1235, "1.24s"},      {9994, "9.99s"},     {9995, "10.0s"},     {12345, "12.3s"},  {12350, "12.4s"},
        {59949, "59.9s"},     {59950, "1m0s"},     {60000, "1m0s"},     {65000, "1m5s"},   {125000, "2m5s"},
        {3'600'000, "60m0s"}, {3'661'999, "61m2s"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(format_elapsed(ms), text) << ms;
}

} // namespace
} // namespace qov::shell
