// tests/app/records/settings_test.cpp
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/src/records/settings.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::records {
namespace {

using Change = std::function<void(QovSettings&)>;

// A document and either the record it reads as (defaults changed by
// `change`) or the bare error text.
struct SettingsCase {
    const char* name;
    std::string document;
    // Sets only what the document changes from default_settings(). Error rows leave it empty, and
    // calling an empty std::function throws, so the test must deal with those rows first.
    Change change;
    // Null marks a document that must read; otherwise the exact text, without the position.
    const char* error = nullptr;
};

// Gives `depth` arrays inside one another, so nested(2) is `[[]]`. The enclosing object of a row
// adds one level: nested(127) makes 128 in all, which reads, and nested(128) makes 129, which is
// refused. A negative depth would turn into a huge length and throw.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const SettingsCase kSettingsCases[] = {
    {"empty object is the default record", "{}", [](QovSettings&) {}},
    {"one key, the rest defaulted", R"({"theme": "light"})", [](QovSettings& s) { s.theme = Theme::Light; }},
    {"unknown key with a deep value is skipped",
     R"({"old": {"a": [1, {"b": [null, true, "x\"y"]}], "c": -2.5e3}, "zoom": 2})",
     [](QovSettings& s) { s.zoom = 2.0f; }},
    {"integer for a float", R"({"font_size": 30})", [](QovSettings& s) { s.font_size = 30.0f; }},
    {"enumeration as a one-key object with null", R"({"perm_edits": {"agent_decides": null}})",
     [](QovSettings& s) { s.perm_edits = PermissionMode::AgentDecides; }},
    {"float beyond the 32-bit range saturates", R"({"notif_toast_secs": 1e39})",
     [](QovSettings& s) { s.notif_toast_secs = std::numeric_limits<float>::max(); }},
    {"max_blocks below the pane's limit is kept", R"({"max_blocks": 50})", [](QovSettings& s) { s.max_blocks = 50; }},
    {"escaped key and text", R"({"tools_v\u0069ew": "dr\u00efve\n"})", [](QovSettings& s) { s.tools_view = "dr\xc3\xafve\n"; }},
    {"short array form", R"(["system", 1.5])", [](QovSettings& s) { s.theme = Theme::System; s.zoom = 1.5f; }},
    {"trailing white space", "{}\n \t\r\n", [](QovSettings&) {}},
    {"unknown value nested 128 deep", R"({"x": )" + nested(127) + "}", [](QovSettings&) {}},

    {"repeated key, even with the same value", R"({"theme": "dark", "theme": "dark"})", {}, "duplicate field `theme`"},
    {"enumeration in another case", R"({"theme": "Dark"})", {}, "unknown variant `Dark`, expected one of `dark`, `light`, `system`"},
    {"two-text enumeration", R"({"perm_commands": "ask"})", {}, "unknown variant `ask`, expected `always_ask` or `agent_decides`"},
    {"enumeration object with a value", R"({"theme": {"dark": 1}})", {}, "invalid type: integer `1`, expected unit"},
    {"enumeration null", R"({"theme": null})", {}, "invalid type: null, expected variant identifier"},
    {"string for a float", R"({"zoom": "big"})", {}, "invalid type: string \"big\", expected f32"},
    {"number for a flag", R"({"tools_open": 1})", {}, "invalid type: integer `1`, expected a boolean"},
    {"null for a text", R"({"tools_view": null})", {}, "invalid type: null, expected a string"},
    {"null for a float", R"({"zoom": null})", {}, "invalid type: null, expected f32"},
    {"negative count", R"({"max_blocks": -1})", {}, "invalid value: integer `-1`, expected u64"},
    {"fractional count", R"({"max_blocks": 5.5})", {}, "invalid type: floating point `5.5`, expected u64"},
    {"count beyond 64 bits", R"({"max_blocks": 18446744073709551616})", {},
     "invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {"not a record", R"("dark")", {}, "invalid type: string \"dark\", expected struct QovSettings"},
    {"second document", "{} {}", {}, "trailing characters"},
    {"nesting 129 deep", R"({"x": )" + nested(128) + "}", {}, "recursion limit exceeded"},
    {"unterminated", R"({"theme": "dark")", {}, "EOF while parsing an object"},
    {"trailing comma", R"({"theme": "dark",})", {}, "trailing comma"},
};

TEST(Settings, ReadsDocumentsOrFails) {
    for (const SettingsCase& c : kSettingsCases) {
        SCOPED_TRACE(c.name);
        const ReadResult<QovSettings> read = settings_from_json(c.document);
        if (c.error != nullptr) {
            // The streamed value is evaluated only when the read succeeded against expectation,
            // which is the one case where value() exists; it then shows what was read.
            ASSERT_FALSE(read.ok()) << settings_to_json(read.value());
            EXPECT_EQ(read.error().text, c.error);
            EXPECT_GT(read.error().line, 0u) << "a position accompanies the error";
            // Skips the empty `change` of an error row.
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error().message();
        // Comparing the whole record, and not just the changed field, also catches a key that
        // disturbs another setting.
        QovSettings want = default_settings();
        c.change(want);
        EXPECT_EQ(read.value(), want);
    }
}

TEST(Settings, ArrayFormLimits) {
    // Holds the 23 entries of a complete record without the closing bracket, so the same text can
    // be closed as it is or given one entry too many. The last two entries differ, so a reader
    // that slips by one place would leave perm_commands at always_ask.
    std::string full = "[\"light\", 1.0, 15, true, false, false, false, \"\", true, true, true, true, true, "
                       "\"auto\", \"auto\", 5000, 6, true, true, true, false, \"always_ask\", \"agent_decides\"";
    const ReadResult<QovSettings> read = settings_from_json(full + "]");
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->theme, Theme::Light);
    EXPECT_EQ(read->perm_commands, PermissionMode::AgentDecides);
    const ReadResult<QovSettings> longer = settings_from_json(full + ", true]");
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error().text, "trailing characters");
}

TEST(Settings, ErrorPositionsFollowTheLineAndColumn) {
    const ReadResult<QovSettings> read = settings_from_json("{\n  \"zoom\": true\n}");
    ASSERT_FALSE(read.ok());
    // The column is that of the last character of the bad value: in `  "zoom": true` the word
    // starts at column 11 and ends at 14. message() is the bare text plus this position.
    EXPECT_EQ(read.error().message(), "invalid type: boolean `true`, expected f32 at line 2 column 14");
}

TEST(Settings, WritesEveryKeyInOrder) {
    QovSettings settings = default_settings();
    settings.theme = Theme::Light;
    settings.tools_view = "a\"b\\c\x01";
    settings.font_size = 30.0f;
    // JSON has no NaN, so the writer puts null in its place.
    settings.zoom = std::numeric_limits<float>::quiet_NaN();
    const std::string text = settings_to_json(settings);
    // One search covers three things: the keys follow each other in this order, the indent is two
    // spaces, and a whole float keeps its fraction as 30.0.
    EXPECT_NE(text.find("\n  \"theme\": \"light\",\n  \"zoom\": null,\n  \"font_size\": 30.0,\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"tools_view\": \"a\\\"b\\\\c\\u0001\","), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
    // null for a float does not read back: the next load takes the defaults.
    EXPECT_FALSE(settings_from_json(text).ok());
}

TEST(Settings, DefaultRecordMatchesTheGoldenFile) {
    const std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path() / "fixtures/default_settings.json";
    const std::string expected = qov::test::read_file(golden);
    ASSERT_FALSE(expected.empty());
    // The texts must match exactly, so a changed default, a new key or another key order needs a
    // new golden file too.
    EXPECT_EQ(settings_to_json(default_settings()), expected);
    const ReadResult<QovSettings> read = settings_from_json(expected);
    ASSERT_TRUE(read.ok()) << read.error().message();
    // Writing the record again shows that nothing was lost or altered by reading it.
    EXPECT_EQ(settings_to_json(read.value()), expected);
}

} // namespace
} // namespace qov::records
