// tests/app/records/conversation_test.cpp
#include "app/src/records/conversation.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/app/records/read_error.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::records {
namespace {

// Checks how saved conversations and adopted-file lists are read from JSON and written back.
// Accepted documents are compared as whole records with values built by the helpers, which layer
// on each other from with_defaults through with_worker to full. Rejected documents are compared by
// error text, with is_read_error also requiring a position after it. The golden tests read
// fixtures from the folder beside this source file and expect the writer to give back the same
// bytes.
const std::filesystem::path kConversationFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

// Fields other than these two keep the defaults of SavedConversation, so a row that expects this
// record also pins what the reader fills in for absent keys.
SavedConversation with_defaults(std::string title, std::uint64_t created) {
    SavedConversation c;
    c.title = std::move(title);
    c.created_epoch = created;
    return c;
}

// The worker's values stand in the order pane, name, harness, model, task, which is also the order
// of its array form in the documents below.
SavedConversation with_worker() {
    SavedConversation c = with_defaults("t", 1);
    c.worker_panes = {SavedWorker{3, "w", "qov", "m", "do it"}};
    return c;
}

// The rows that use this pass an empty prompt and status, the values the reader must supply when a
// document leaves those two out of its plan.
SavedConversation with_plan(SavedPlan plan) {
    SavedConversation c = with_defaults("t", 1);
    c.plan = std::move(plan);
    return c;
}

// Must stay in step with both the "every key" row and the eleven-value array row, which spell out
// the same record in two forms. The host is left at its default, and the row that needs one sets
// it on top.
SavedConversation full() {
    SavedConversation c = with_worker();
    c.source = ConversationSource::Remote;
    c.cwd = "/w";
    // This is 2^64 - 1, the largest value of the field; a reader that went through a double or a
    // signed integer would not return it exactly.
    c.updated_at = 18446744073709551615u;
    c.orchestrator = true;
    c.owner_uid = "u";
    c.plan_mode = true;
    c.plan = SavedPlan{"p", "m", "q", "completed"};
    c.items = {ChatItem{ChatItem::User{"hi"}}};
    return c;
}

// The text is a view, which is enough because the rows point at string literals; the name only
// labels a failure through SCOPED_TRACE.
struct GoodConversation {
    const char* name;
    std::string_view text;
    SavedConversation expected;
};

// An object may list its keys in any order and carry unknown ones, while the array form goes by
// position. The host is the twelfth position and may be left off, so eleven values are a complete
// document. Rows with the same expected record show that two spellings mean the same, for example
// a plan of null and no plan key at all.
const GoodConversation kGoodConversations[] = {
    {"three required keys, any order", R"({"items": [], "created_epoch": 5, "title": "a"})", with_defaults("a", 5)},
    {"every key",
     R"({"title": "t", "created_epoch": 1, "source": "remote", "cwd": "/w", "updated_at": 18446744073709551615,
         "orchestrator": true, "worker_panes": [{"pane": 3, "name": "w", "harness": "qov", "model": "m", "task": "do it"}],
         "owner_uid": "u", "plan_mode": true, "plan": {"title": "p", "markdown": "m", "prompt": "q", "status": "completed"},
         "items": [{"User": "hi"}]})",
     full()},
    {"array form with all eleven values",
     R"(["t", 1, "remote", "/w", 18446744073709551615, true, [[3, "w", "qov", "m", "do it"]], "u", true,
         ["p", "m", "q", "completed"], [{"User": "hi"}]])",
     full()},
    {"unknown keys skipped at every level, deep values included",
     R"({"title": "t", "later": {"a": [1, {"b": [null, true, "x"]}], "c": -2.5e3}, "created_epoch": 1,
         "worker_panes": [{"pane": 3, "name": "w", "extra": [[[]]], "harness": "qov", "model": "m", "task": "do it"}],
         "items": []})",
     with_worker()},
    {"plan null is no plan", R"({"title": "t", "created_epoch": 1, "plan": null, "items": []})", with_defaults("t", 1)},
    {"plan without prompt and status", R"({"title": "t", "created_epoch": 1, "plan": {"markdown": "m", "title": "p", "x": 1}, "items": []})",
     with_plan(SavedPlan{"p", "m", "", ""})},
    {"plan in the short array form", R"({"title": "t", "created_epoch": 1, "plan": ["p", "m"], "items": []})",
     with_plan(SavedPlan{"p", "m", "", ""})},
    {"source as an object with null", R"({"title": "t", "created_epoch": 1, "source": {"remote": null}, "items": []})",
     [] { auto c = with_defaults("t", 1); c.source = ConversationSource::Remote; return c; }()},
    {"the host the tools ran on",
     R"({"title": "t", "created_epoch": 1, "source": "remote", "items": [],
         "host": {"destination": "root@10.0.0.5", "options": ["-p", "2222", "-i", "/k"]}})",
     [] {
         // The lambda is called on the spot, since the row needs a single expression and this
         // record takes several assignments.
         auto c = with_defaults("t", 1);
         c.source = ConversationSource::Remote;
         c.host = SavedHost{"root@10.0.0.5", {"-p", "2222", "-i", "/k"}};
         return c;
     }()},
    {"a host without options, in the array form",
     R"(["t", 1, "remote", "/w", 18446744073709551615, true, [[3, "w", "qov", "m", "do it"]], "u", true,
         ["p", "m", "q", "completed"], [{"User": "hi"}], ["h"]])",
     [] {
         // The document is the eleven-value array with a twelfth value, ["h"], so the expected
         // record is full() plus a host. That inner array stops after the destination, and the
         // options then read as an empty list.
         auto c = full();
         c.host = SavedHost{"h", {}};
         return c;
     }()},
    {"white space after the document", "{\"title\": \"t\", \"created_epoch\": 1, \"items\": []} \r\n\t\n",
     with_defaults("t", 1)},
};

TEST(SavedConversation, ReadsDocuments) {
    for (const GoodConversation& c : kGoodConversations) {
        SCOPED_TRACE(c.name);
        const auto read = parse_saved_conversation(c.text);
        // The assertion has to come before *read, as there is no record to compare after a
        // failure. It also ends the test, so rows after a failing one are not run.
        ASSERT_TRUE(read.ok()) << read.error().detail;
        EXPECT_EQ(*read, c.expected);
    }
}

// The error is the message without its position; is_read_error matches it as a prefix and wants
// only " at line L column C" after it.
struct BadConversation {
    const char* name;
    std::string_view text;
    std::string_view error;
};

// Missing keys are reported in declaration order, not in document order: {"items": []} lacks both
// title and created_epoch, and title is named. A known key given twice fails even when the values
// agree, whereas unknown keys are skipped. Arrays fail differently by length: ten values stop
// before items and give "invalid length 10", while a thirteenth value gives "trailing characters".
// The length text speaks of 12 elements although eleven are accepted, because it counts the
// optional host.
const BadConversation kBadConversations[] = {
    {"items missing", R"({"title": "t", "created_epoch": 1, "source": "app", "cwd": "", "updated_at": 0,
         "orchestrator": false, "worker_panes": [], "owner_uid": "", "plan_mode": false, "plan": null})",
     "missing field `items`"},
    {"first missing key in declaration order", R"({"items": []})", "missing field `title`"},
    {"created_epoch before items", R"({"title": "t"})", "missing field `created_epoch`"},
    {"same key twice with equal values", R"({"title": "t", "title": "t", "created_epoch": 1, "items": []})",
     "duplicate field `title`"},
    {"source in another case", R"({"title": "t", "created_epoch": 1, "source": "App", "items": []})",
     "unknown variant `App`, expected one of `app`, `orchestrator`, `worker`, `remote`"},
    {"source as an object with a value", R"({"title": "t", "created_epoch": 1, "source": {"app": 1}, "items": []})",
     "invalid type: integer `1`, expected unit"},
    {"fractional epoch", R"({"title": "t", "created_epoch": 1.5, "items": []})",
     "invalid type: floating point `1.5`, expected u64"},
    {"exponent epoch", R"({"title": "t", "created_epoch": 1e3, "items": []})",
     "invalid type: floating point `1000.0`, expected u64"},
    {"negative epoch", R"({"title": "t", "created_epoch": -1, "items": []})",
     "invalid value: integer `-1`, expected u64"},
    {"null epoch", R"({"title": "t", "created_epoch": null, "items": []})", "invalid type: null, expected u64"},
    {"null cwd", R"({"title": "t", "created_epoch": 1, "cwd": null, "items": []})",
     "invalid type: null, expected a string"},
    {"flag as text", R"({"title": "t", "created_epoch": 1, "orchestrator": "true", "items": []})",
     "invalid type: string \"true\", expected a boolean"},
    {"workers as an object", R"({"title": "t", "created_epoch": 1, "worker_panes": {}, "items": []})",
     "invalid type: map, expected a sequence"},
    {"worker without model", R"({"title": "t", "created_epoch": 1,
         "worker_panes": [{"pane": 3, "name": "w", "harness": "qov", "task": "x"}], "items": []})",
     "missing field `model`"},
    {"worker array one short", R"({"title": "t", "created_epoch": 1, "worker_panes": [[3, "w", "qov", "m"]], "items": []})",
     "invalid length 4, expected struct SavedWorker with 5 elements"},
    {"plan without markdown", R"({"title": "t", "created_epoch": 1, "plan": {"title": "p"}, "items": []})",
     "missing field `markdown`"},
    {"plan array stops before markdown", R"({"title": "t", "created_epoch": 1, "plan": ["p"], "items": []})",
     "invalid length 1, expected struct SavedPlan with 4 elements"},
    {"plan as text", R"({"title": "t", "created_epoch": 1, "plan": "p", "items": []})",
     "invalid type: string \"p\", expected struct SavedPlan"},
    {"document as text", R"("t")", "invalid type: string \"t\", expected struct SavedConversation"},
    {"array form without items", R"(["t", 1, "app", "", 0, false, [], "", false, null])",
     "invalid length 10, expected struct SavedConversation with 12 elements"},
    {"array form with a thirteenth value", R"(["t", 1, "app", "", 0, false, [], "", false, null, [], null, 0])",
     "trailing characters"},
    {"host without its destination", R"({"title": "t", "created_epoch": 1, "items": [], "host": {"options": []}})",
     "missing field `destination`"},
    {"a second document", R"({"title": "t", "created_epoch": 1, "items": []} {})", "trailing characters"},
    {"bad item fails the document", R"({"title": "t", "created_epoch": 1, "items": [{"User": "a"}, {"User": 1}]})",
     "invalid type: integer `1`, expected a string"},
};

TEST(SavedConversation, RejectsDocumentsWithTheFirstFault) {
    for (const BadConversation& c : kBadConversations) {
        SCOPED_TRACE(c.name);
        const auto read = parse_saved_conversation(c.text);
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(test::is_read_error(read.error(), c.error));
    }
}

// The brackets sit under the unknown key x, so the limit must also hold while a value is being
// skipped, not only while one is stored.
TEST(SavedConversation, RejectsNestingPastTheLimit) {
    // Builds that many empty arrays inside each other; deep(2) puts [[]] under x. The surrounding
    // object adds one more level.
    const auto deep = [](int levels) {
        return R"({"title": "t", "created_epoch": 1, "x": )" + std::string(levels, '[') + std::string(levels, ']') +
               R"(, "items": []})";
    };
    // 126 arrays and the object make 127 levels, which must be accepted; 200 arrays make 201,
    // which must not. The exact limit between the two is not pinned here.
    EXPECT_TRUE(parse_saved_conversation(deep(126)).ok());
    EXPECT_FALSE(parse_saved_conversation(deep(200)).ok());
}

TEST(SavedConversation, WritesEveryKeyOfAMinimalDocument) {
    // The keys come in reverse order and the optional ones are absent, so the fixture fixes both
    // the writer's own key order and the text of each default.
    const auto read = parse_saved_conversation(R"({"created_epoch": 0, "items": [], "title": ""})");
    ASSERT_TRUE(read.ok()) << read.error().detail;
    EXPECT_EQ(serialize_saved_conversation(*read), qov::test::read_file(kConversationFixtures / "conversation_empty.json"));
}

// The fixture must hold one item of each kind in the order of the variant's alternatives. After a
// kind is added to ChatItem::Value, this test fails until the fixture gains a matching item in the
// right place.
TEST(SavedConversation, GoldenDocumentWithEveryItemKindRoundTrips) {
    const std::string golden = qov::test::read_file(kConversationFixtures / "conversation_all_items.json");
    const auto read = parse_saved_conversation(golden);
    ASSERT_TRUE(read.ok()) << read.error().detail;
    ASSERT_EQ(read->items.size(), std::variant_size_v<ChatItem::Value>);
    // Item i must hold alternative i. Together with the size check above, this proves that no kind
    // is missing or present twice.
    for (std::size_t i = 0; i < read->items.size(); ++i) EXPECT_EQ(read->items[i].value.index(), i);
    EXPECT_EQ(serialize_saved_conversation(*read), golden);
    const auto again = parse_saved_conversation(serialize_saved_conversation(*read));
    ASSERT_TRUE(again.ok()) << again.error().detail;
    // Equal bytes alone would not show that the written text can be read again, so the record is
    // compared as well.
    EXPECT_EQ(*again, *read);
}

// The third flag decides only when the first two are false: (true, false, true) gives Orchestrator
// and (false, true, true) gives Worker. With no flag set the source is App.
TEST(SavedConversation, RolesAndPlanStatusTexts) {
    EXPECT_EQ(conversation_source_for(true, false, true), ConversationSource::Orchestrator);
    EXPECT_EQ(conversation_source_for(false, true, true), ConversationSource::Worker);
    EXPECT_EQ(conversation_source_for(false, false, true), ConversationSource::Remote);
    EXPECT_EQ(conversation_source_for(false, false, false), ConversationSource::App);
    EXPECT_EQ(plan_status_from_text("in_progress"), PlanStatus::InProgress);
    // An empty status, or one in another case such as "Completed", falls back to Abandoned instead
    // of failing. The source key is stricter, as the table above rejects "App".
    EXPECT_EQ(plan_status_from_text(""), PlanStatus::Abandoned);
    EXPECT_EQ(plan_status_from_text("Completed"), PlanStatus::Abandoned);
}

TEST(AdoptedFiles, ReadsAndWritesTheList) {
    const std::string golden = qov::test::read_file(kConversationFixtures / "adopted_files.json");
    const auto read = parse_adopted_files(golden);
    ASSERT_TRUE(read.ok()) << read.error().detail;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0], (AdoptedFile{"a.json", "a-adopted.json"}));
    EXPECT_EQ(serialize_adopted_files(*read), golden);
    // An empty list stays on one line, with no line break between the brackets.
    EXPECT_EQ(serialize_adopted_files({}), "[]");

    // One list may mix both forms. The object has its keys reversed and an unknown key to skip,
    // while the array is read by position as from, then to.
    const auto skipped = parse_adopted_files(R"([{"to": "b", "at": {"x": 1}, "from": "a"}, ["c", "d"]])");
    ASSERT_TRUE(skipped.ok()) << skipped.error().detail;
    EXPECT_EQ(*skipped, (std::vector<AdoptedFile>{{"a", "b"}, {"c", "d"}}));

    const auto missing = parse_adopted_files(R"([{"from": "a"}])");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(test::is_read_error(missing.error(), "missing field `to`"));
    // A single object is not taken as a list of one, even though it would be a valid entry inside
    // a list.
    const auto object = parse_adopted_files(R"({"from": "a", "to": "b"})");
    ASSERT_FALSE(object.ok());
    EXPECT_TRUE(test::is_read_error(object.error(), "invalid type: map, expected a sequence"));
}

} // namespace
} // namespace qov::records
