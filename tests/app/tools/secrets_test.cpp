// tests/app/tools/secrets_test.cpp
#include "app/src/tools/secrets.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace qov::tools {
namespace {
namespace fs = std::filesystem;

// A stand-in `op` first on PATH: it prints the reference it was given for
// one vault and fails for any other.
class Secrets : public test::TempDirTest {
protected:
    void SetUp() override {
        const fs::path op = temp.write("bin/op", "#!/bin/sh\n[ \"$1\" = read ] || exit 9\n"
                                                 "case \"$2\" in op://good/*) printf '  %s\\n' \"$2\";; *) exit 1;; esac\n");
        fs::permissions(op, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", ((temp / "bin").string() + ":" + saved_path_).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", saved_path_.c_str(), 1); }

private:
    std::string saved_path_;
};

TEST_F(Secrets, LoadResolvesBySourceAndNamesWhatFailed) {
    const records::EnvSet set{"", "", {
        {" USER_NAME ", "ada", "literal", ""},
        {"GREETING", "echo hello; echo", "command", ""},
        {"TOKEN", "op://good/item'; touch pwned; '", "1password", ""},
        {"BROKEN", "op://other/item", "1password", ""},
        {"FAILS", "exit 3", "command", ""},
        {"   ", "skipped", "literal", ""},
    }};
    const LoadedVariables loaded = resolve_env_set(set, &resolve_secret_reference);
    EXPECT_EQ(loaded.pairs, (std::vector<std::pair<std::string, std::string>>{
                                {"USER_NAME", "ada"}, {"GREETING", "hello"}, {"TOKEN", "op://good/item'; touch pwned; '"}}));
    EXPECT_FALSE(fs::exists("pwned")) << "a reference is one argument, never shell text";
    EXPECT_EQ(loaded_variables_text(loaded),
              "3 variables loaded into session; could not resolve BROKEN (1password), FAILS (command)");
}

TEST(SecretsAbsent, AMissingPasswordToolIsNamed) {
    const records::EnvSet set{"", "", {{"PW", "site", "lastpass", ""}}};
    const char* saved = std::getenv("PATH");
    const std::string path = saved ? saved : "";
    ::setenv("PATH", "/nonexistent", 1);
    const LoadedVariables loaded = resolve_env_set(set, &resolve_secret_reference);
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(loaded.pairs.empty());
    EXPECT_EQ(loaded_variables_text(loaded), "0 variables loaded into session; could not resolve PW (lastpass)");
}

} // namespace
} // namespace qov::tools
