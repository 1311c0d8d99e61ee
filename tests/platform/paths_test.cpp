// tests/platform/paths_test.cpp
#include "platform/src/paths.hpp"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

struct PathPair {
    const char* a;
    const char* b;
    bool same;
};

TEST(SamePath, ComparesComponentsAfterLexicalNormalisation) {
    // The rows cover what lexical comparison may ignore (repeated or trailing slashes, "." and
    // "..") and what it may not, such as "/home/dev" against "/home/devops", where a plain prefix
    // test would go wrong.
    const PathPair cases[] = {
        {"/home/dev/src", "/home/dev/src", true},
        {"/home/dev/src/", "/home/dev/src", true},
        {"/home/dev/src///", "/home/dev/src", true},
        {"/home//dev/./src", "/home/dev/src", true},
        {"/home/dev/x/../src", "/home/dev/src", true},
        {"/", "/", true},
        {"/", "//", true},
        {"a/b", "a/b/", true},
        {"./a", "a", true},
        {"", "", true},
        {"/home/dev/src", "/home/dev/Src", false},   // bytes, not case-folded
        {"/home/dev/src", "/home/dev/src2", false},
        {"/home/dev", "/home/devops", false},
        {"a/b", "/a/b", false},                      // relative never equals absolute
        {"/home/dev/src", "/home/dev", false},
        {"/", "", false},
    };
    for (const PathPair& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << '"' << c.a << "\" vs \"" << c.b << '"';
        // The swapped call makes sure that the answer does not depend on the order of the
        // arguments.
        EXPECT_EQ(same_path(c.b, c.a), c.same) << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// The kernel resolves /proc/self to the caller's own numbered folder, so a comparison that
// followed links would find these two equal.
TEST(SamePath, ResolvesNoSymbolicLink) {
    // /proc/self links elsewhere; written differently it is a different path.
    EXPECT_FALSE(same_path("/proc/self", "/proc/" + std::to_string(::getpid())));
}

TEST(SamePath, KeepsNonUtf8BytesAsTheyAre) {
    // A lone e9 byte is not valid UTF-8. It must match itself, yet not c3 a9, the UTF-8 form of
    // the letter that e9 stands for in Latin-1.
    EXPECT_TRUE(same_path("/tmp/caf\xe9/", "/tmp/caf\xe9"));
    EXPECT_FALSE(same_path("/tmp/caf\xe9", "/tmp/caf\xc3\xa9"));
}

} // namespace
} // namespace qov::platform
