// tests/app/records/tab_settings_test.cpp
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "app/src/records/tab_settings.hpp"

namespace qov::records {
namespace {

// The record a document without any key reads as: two keys take their own
// defaults, not the record default.
TabSettings empty_document_record() {
    // Starts from the defaults in the record itself, where these two fields are true and branch,
    // then puts in the values that a missing key gives.
    TabSettings s;
    s.use_vertical_tabs = false;
    s.compact_subtitle = TabInfo::WorkingDirectory;
    return s;
}

struct Case {
    const char* name;
    std::string document;
    std::function<void(TabSettings&)> change;  // applied to empty_document_record()
    // Null marks a document that must read; otherwise the exact text of the error, without its
    // position.
    const char* error = nullptr;
};

// Keys left out take the per-key defaults in the array form as well: `[true, "tabs"]` sets two
// fields and still leaves compact_subtitle at the working directory. The object form of an
// enumeration needs exactly one known key with null as its value; no key or a second key gives
// `expected value`. Seven entries fill the record, so an eighth is a trailing character. In the
// last row the object adds one level to 128 arrays, which makes 129.
const Case kCases[] = {
    {"empty object takes the per-key defaults", "{}", [](TabSettings&) {}},
    {"same text in both info keys", R"({"primary_info": "working_directory", "compact_subtitle": "working_directory"})",
     [](TabSettings& s) { s.primary_info = TabInfo::WorkingDirectory; }},
    {"unknown key with a deep value is skipped", R"({"width": [{"a": {"b": [1, 2.5, null]}}], "density": "expanded"})",
     [](TabSettings& s) { s.density = Density::Expanded; }},
    {"enumeration object with null", R"({"view_as": {"tabs": null}})", [](TabSettings& s) { s.view_as = ViewAs::Tabs; }},
    {"short array form", R"([true, "tabs"])", [](TabSettings& s) { s.use_vertical_tabs = true; s.view_as = ViewAs::Tabs; }},
    {"full array form", R"([true, "panes", "summary", "compact", "branch", "command", false])",
     [](TabSettings& s) {
         // The entries for view_as and density repeat the defaults, `panes` and `compact`, so only
         // the other five fields need setting.
         s.use_vertical_tabs = true;
         s.tab_item = TabItem::Summary;
         s.primary_info = TabInfo::Branch;
         s.compact_subtitle = TabInfo::Command;
         s.show_details_on_hover = false;
     }},

    {"capitalised density", R"({"density": "Compact"})", {}, "unknown variant `Compact`, expected `compact` or `expanded`"},
    {"three-text enumeration", R"({"primary_info": "cwd"})", {},
     "unknown variant `cwd`, expected one of `command`, `working_directory`, `branch`"},
    {"enumeration object with a value", R"({"view_as": {"tabs": "x"}})", {}, "invalid type: string \"x\", expected unit"},
    {"enumeration object with two keys", R"({"view_as": {"tabs": null, "panes": null}})", {}, "expected value"},
    {"enumeration object with an unknown key", R"({"view_as": {"rows": null}})", {},
     "unknown variant `rows`, expected `panes` or `tabs`"},
    {"enumeration object without a key", R"({"view_as": {}})", {}, "expected value"},
    {"enumeration as a number", R"({"density": 0})", {}, "invalid type: integer `0`, expected variant identifier"},
    {"repeated key", R"({"density": "compact", "density": "compact"})", {}, "duplicate field `density`"},
    {"string for a flag", R"({"use_vertical_tabs": "true"})", {}, "invalid type: string \"true\", expected a boolean"},
    {"array longer than the record", R"([true, "panes", "summary", "compact", "branch", "command", false, 1])", {},
     "trailing characters"},
    {"not a record", "true", {}, "invalid type: boolean `true`, expected struct TabSettings"},
    {"second document", "{}\n[]", {}, "trailing characters"},
    {"nesting 129 deep", R"({"x": )" + std::string(128, '[') + std::string(128, ']') + "}", {}, "recursion limit exceeded"},
};

TEST(TabSettings, ReadsDocumentsOrFails) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ReadResult<TabSettings> read = tab_settings_from_json(c.document);
        // Error rows have no `change`, and calling an empty std::function throws, so they must
        // leave the loop body before the comparison with a record.
        if (c.error != nullptr) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().text, c.error);
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error().message();
        // Built anew for each row, so that one row's change cannot carry over into the next.
        TabSettings want = empty_document_record();
        c.change(want);
        EXPECT_EQ(read.value(), want);
    }
}

TEST(TabSettings, RecordDefaultRoundTripsThroughTheWriter) {
    // Made without reading a document, so use_vertical_tabs is true and compact_subtitle is
    // branch, unlike the record that `{}` gives.
    const TabSettings record_default;
    const std::string text = tab_settings_to_json(record_default);
    // Fixes the whole layout: key order, an indent of two spaces and no line break after the
    // closing brace.
    EXPECT_EQ(text,
              "{\n"
              "  \"use_vertical_tabs\": true,\n"
              "  \"view_as\": \"panes\",\n"
              "  \"tab_item\": \"focused_session\",\n"
              "  \"density\": \"compact\",\n"
              "  \"primary_info\": \"command\",\n"
              "  \"compact_subtitle\": \"branch\",\n"
              "  \"show_details_on_hover\": true\n"
              "}");
    const ReadResult<TabSettings> read = tab_settings_from_json(text);
    ASSERT_TRUE(read.ok()) << read.error().message();
    // Holds only because the writer leaves no key out. If it dropped use_vertical_tabs or
    // compact_subtitle for being at the record default, the reader would fill in its own per-key
    // default and the two records would differ.
    EXPECT_EQ(read.value(), record_default);
}

} // namespace
} // namespace qov::records
