// tests/app/agent/relay/gzip_test.cpp
#include "app/src/agent/relay/gzip.hpp"

#include <gtest/gtest.h>

#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

// Checks gzip_compress and gunzip against each other and against Python's gzip module, which would
// expose an error that both directions share. gunzip takes an upper bound for the output and
// returns no value for input it refuses.
TEST(Gzip, RoundTripsAndPythonReadsIt) {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "line " + std::to_string(i) + " ✓\n";
    const std::string compressed = gzip_compress(bytes, 6);
    ASSERT_GE(compressed.size(), 10u);
    EXPECT_EQ(compressed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(gunzip(compressed, bytes.size()), bytes);
    EXPECT_FALSE(gunzip(compressed, bytes.size() - 1)) << "one byte over the bound";

    test::TempDir temp;
    const std::filesystem::path file = temp.write("c.gz", compressed);
    EXPECT_EQ(test::command_output("python3 -c 'import gzip,sys; sys.stdout.buffer.write(gzip.open(sys.argv[1]).read())' " +
                                   file.string()),
              bytes);
}

TEST(Gzip, RefusesWhatIsNotOneWholeMember) {
    const std::string compressed = gzip_compress("{\"a\": 1}", 6);
    EXPECT_FALSE(gunzip("plain text", 100));
    // A gzip member ends in an eight-byte checksum and length; three of those bytes remain here.
    EXPECT_FALSE(gunzip(compressed.substr(0, compressed.size() - 5), 100)) << "cut short";
    EXPECT_FALSE(gunzip("", 100));
    // A compressed empty text yields an empty string, unlike empty input, which yields no value.
    EXPECT_EQ(gunzip(gzip_compress("", 6), 100), "");
}

} // namespace
} // namespace qov::agent::relay
