/*
 * Builds a temporary tree of fake browsers and runs the lookup over a table of environments, each
 * paired with the path it must give or with nothing. The environment is handed in as a value, so
 * the developer's own PATH and HOME do not affect the result.
 */
#include "platform/src/browser_discovery.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::platform {
namespace {

std::filesystem::path executable(const test::TempDir& temp, const char* relative) {
    const auto path = temp.write(relative, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(BrowserDiscovery, CandidatesAlongPathAndTheVariable) {
    test::TempDir temp;
    const auto chromium = executable(temp, "bin2/chromium");
    executable(temp, "bin1/google-chrome");
    // The lookup must pass over this file and settle on bin2/chromium. That bin1/google-chrome is
    // not chosen instead, though its folder comes first, shows that the order of names outranks
    // the order of folders.
    temp.write("bin1/chromium", "not executable");
    executable(temp, "home/tools/edge");
    // The doubled colon leaves an empty PATH entry between the two folders, which must not end the
    // search.
    const std::string path = (temp / "bin1").string() + "::" + (temp / "bin2").string();
    struct Case {
        const char* name;
        BrowserLookupEnv env;
        std::optional<std::filesystem::path> found;
    };
    // Each environment lists the browser variable, HOME, USERPROFILE and PATH, in that order;
    // nullopt means unset, which differs from a blank value.
    const Case cases[] = {
        {"first candidate that is executable", {std::nullopt, {}, {}, path}, chromium},
        {"variable names a missing file", {"/nowhere/chrome", {}, {}, path}, std::nullopt},
        {"blank variable finds nothing", {"   ", {}, {}, path}, std::nullopt},
        {"bare name along PATH", {" google-chrome ", {}, {}, path}, temp / "bin1/google-chrome"},
        {"home expanded", {"~/tools/edge", (temp / "home").string(), {}, path}, temp / "home/tools/edge"},
        {"USERPROFILE without HOME", {"~/tools/edge", std::nullopt, (temp / "home").string(), path}, temp / "home/tools/edge"},
        {"no PATH", {std::nullopt, {}, {}, std::nullopt}, std::nullopt},
        {"a folder is no browser", {(temp / "bin1").string(), {}, {}, path}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_browser_in(c.env), c.found) << c.name;
}

} // namespace
} // namespace qov::platform
