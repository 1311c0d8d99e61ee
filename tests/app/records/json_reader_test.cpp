// tests/app/records/json_reader_test.cpp
#include "app/src/records/json_reader.hpp"

#include <gtest/gtest.h>

#include "app/src/records/settings.hpp"

namespace qov::records {
namespace {

// A value quoted in an error text keeps 200 characters; a longer one is cut on
// a character boundary and marked.
TEST(QuotedValues, AreCutAt200Characters) {
    struct Case {
        const char* name;
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"short", "dark", "dark"},
        {"exactly 200", std::string(200, 'x'), std::string(200, 'x')},
        {"201 cut", std::string(201, 'x'), std::string(200, 'x') + "…"},
        {"a two-byte character at the cut", std::string(199, 'x') + "éé", std::string(199, 'x') + "é…"},
        {"four-byte characters count once", "😀" + std::string(1000, 'x'), "😀" + std::string(199, 'x') + "…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quoted_value(c.text), c.quoted);
    }
    std::string escaped;
    for (int i = 0; i < 200; ++i) escaped += "\\\"";
    EXPECT_EQ(describe_string(std::string(300, '"')), "string \"" + escaped + "…\"")
        << "escapes are applied to the 200 characters kept";
}

// A 10 MB string in a settings file gives a message of a few hundred bytes,
// for a value of the wrong type and for an unknown enumeration text.
TEST(QuotedValues, KeepReaderMessagesShort) {
    const std::string huge(10'000'000, 'q');
    const ReadResult<QovSettings> wrong_type = settings_from_json("{\"zoom\": \"" + huge + "\"}");
    ASSERT_FALSE(wrong_type.ok());
    EXPECT_EQ(wrong_type.error().text, "invalid type: string \"" + std::string(200, 'q') + "…\", expected f32");

    const ReadResult<QovSettings> unknown = settings_from_json("{\"theme\": \"" + huge + "\"}");
    ASSERT_FALSE(unknown.ok());
    EXPECT_TRUE(unknown.error().text.starts_with("unknown variant `" + std::string(200, 'q') + "…`, expected "))
        << unknown.error().text.substr(0, 300);
    EXPECT_LT(unknown.error().text.size(), 400u);
}

} // namespace
} // namespace qov::records
