/*
 * Checks the panel's width rule and the content of the release notes as plain values, with no
 * window drawn. The notes are compared entry by entry with two parallel tables, one of list sizes
 * and one of versions, so an index has to mean the same release in all three.
 */
#include "app/src/palette/whats_new.hpp"

#include <string>

#include <gtest/gtest.h>

#include "platform/src/version.hpp"

namespace qov::palette {
namespace {

TEST(WhatsNew, WidthFollowsTheScreenUpTo360) {
    EXPECT_FLOAT_EQ(whats_new_width(600), 252);
    EXPECT_FLOAT_EQ(whats_new_width(858), 360);
    EXPECT_FLOAT_EQ(whats_new_width(2000), 360);
}

TEST(WhatsNew, TheRunningVersionFirstThenEarlierReleases) {
    const auto& notes = release_notes();
    struct Count { std::size_t features, improvements, fixes; };
    const Count kCounts[] = {{2, 2, 1}, {1, 1, 0}, {2, 1, 0}, {1, 3, 0}, {1, 1, 0}, {5, 0, 0}};
    // The version table keeps a pointer into this string, so it must be a named object that lives
    // until the loop ends.
    const std::string running = "v" + std::string(platform::program_version());
    const char* kVersions[] = {running.c_str(), "v0.1.7", "v0.1.6", "v0.1.5", "v0.1.1", "v0.1.0"};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(kVersions[i]);
        EXPECT_EQ(notes[i].version, kVersions[i]);
        EXPECT_EQ(notes[i].features.size(), kCounts[i].features);
        EXPECT_EQ(notes[i].improvements.size(), kCounts[i].improvements);
        EXPECT_EQ(notes[i].fixes.size(), kCounts[i].fixes);
        for (auto* list : {&notes[i].features, &notes[i].improvements, &notes[i].fixes})
            for (std::string_view item : *list) EXPECT_NE(item.find(" — "), std::string_view::npos) << item;
    }
}

} // namespace
} // namespace qov::palette
