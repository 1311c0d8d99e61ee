// tests/app/records/chat_item_test.cpp
#include "app/src/records/chat_item.hpp"

#include <string>

#include <gtest/gtest.h>

#include "app/src/records/conversation.hpp"
#include "tests/app/records/read_error.hpp"

namespace qov::records {
namespace {

// Items are read and written only inside a conversation document.
std::string document(std::string_view item) {
    // The item is pasted in as it stands, without escaping, so a case can also supply something
    // that is no item at all: 5 becomes "items": [5].
    return R"({"title": "", "created_epoch": 0, "items": [)" + std::string(item) + "]}";
}

// Goes through the whole conversation reader and hands its error back unchanged, which lets the
// tables below check the exact message an item causes.
Result<ChatItem> read_item(std::string_view item) {
    auto read = parse_saved_conversation(document(item));
    if (!read) return read.error();
    // A wrong count is recorded but does not stop the helper; at(0) then throws on an empty list
    // instead of reading past its end.
    EXPECT_EQ(read->items.size(), 1u);
    return std::move(read->items.at(0));
}

// Mirrors the numbers in the usage case of the table below. Fields not set here keep their
// defaults, so comparing with it also checks that absent optional keys leave those defaults in
// place.
UsageView required_usage() {
    UsageView usage;
    usage.tool_calls = 1;
    usage.model = "m";
    usage.context_used_pct = 42.0f;
    usage.files_changed = 2;
    usage.commands_executed = 3;
    usage.time_to_first_token_ms = 4;
    usage.total_ms = 5;
    return usage;
}

// Pairs one JSON item with the complete value it must become. The whole item is compared, so a
// field the JSON omits is checked against its default too.
struct GoodCase {
    const char* name;
    std::string_view item;
    ChatItem expected;
};

// Payloads come either as an object with named keys or as an array in field order. Trailing array
// values can be left out only where the field allows it: ["t", "d", "Denied"] is a Tool with empty
// output. Unit variants may be a plain name or an object holding null. Numbers are tried at the
// edges of their types, and -2147483647 - 1 spells the lowest int because 2147483648 alone does
// not fit one. Task states 7 and 255 fall back to Pending, while diff line kinds keep their raw
// number.
const GoodCase kGood[] = {
    {"tool without output", R"({"Tool": {"title": "Read", "detail": "a.txt", "status": "Running"}})",
     {ChatItem::Tool{"Read", "a.txt", ToolStatus::Running, ""}}},
    {"tool status as an object with null", R"({"Tool": {"title": "t", "detail": "d", "status": {"Ok": null}, "output": "o"}})",
     {ChatItem::Tool{"t", "d", ToolStatus::Ok, "o"}}},
    {"tool in the array form with three values", R"({"Tool": ["t", "d", "Denied"]})",
     {ChatItem::Tool{"t", "d", ToolStatus::Denied, ""}}},
    {"a failed tool", R"({"Tool": ["t", "d", "Failed"]})", {ChatItem::Tool{"t", "d", ToolStatus::Failed, ""}}},
    {"a refused tool", R"({"Tool": {"title": "t", "detail": "d", "status": "Refused"}})",
     {ChatItem::Tool{"t", "d", ToolStatus::Refused, ""}}},
    {"approval without kind and decision", R"({"Approval": {"command": "ls"}})", {ChatItem::Approval{"ls", "command", {}}}},
    {"approval keeps a free-text kind", R"({"Approval": ["rm x", "Edit", true]})", {ChatItem::Approval{"rm x", "Edit", true}}},
    {"question with only its text", R"({"Question": {"question": "Why?"}})", {ChatItem::Question{"Why?", {}, {}, {}}}},
    {"question in the short array form", R"({"Question": ["Why?", ["a"]]})", {ChatItem::Question{"Why?", {"a"}, {}, {}}}},
    {"assistant with only text and done", R"({"Assistant": {"done": false, "text": "hi"}})",
     {ChatItem::Assistant{.text = "hi"}}},
    {"assistant array form up to feedback", R"({"Assistant": ["hi", "th", true, null, false]})",
     {ChatItem::Assistant{.text = "hi", .thinking = "th", .done = true, .feedback = false}}},
    {"assistant usage with only the required keys and an integer percentage",
     R"({"Assistant": {"text": "", "done": true, "think_secs": 2, "usage": {"tool_calls": 1, "model": "m",
         "context_used_pct": 42, "files_changed": 2, "commands_executed": 3, "time_to_first_token_ms": 4, "total_ms": 5}}})",
     {ChatItem::Assistant{.done = true, .usage = required_usage(), .think_secs = 2.0f}}},
    {"shell array form with a null exit", R"({"Shell": ["make", "", null]})", {ChatItem::Shell{"make", "", {}}}},
    {"shell exit at the signed limit", R"({"Shell": {"command": "c", "output": "o", "exit": -2147483648}})",
     {ChatItem::Shell{"c", "o", -2147483647 - 1}}},
    {"task states, unknown ones as pending", R"({"Tasks": {"items": [[7, "a"], [1, "b"], [2, "c"], [255, "d"]]}})",
     {ChatItem::Tasks{{{TaskState::Pending, "a"}, {TaskState::InProgress, "b"}, {TaskState::Done, "c"}, {TaskState::Pending, "d"}}}}},
    {"diff line kinds", R"({"Diff": {"path": "p", "adds": 4294967295, "dels": 0, "lines": [[-1, "x"], [127, "y"], [-128, "z"]]}})",
     {ChatItem::Diff{"p", 4294967295u, 0, {{-1, "x"}, {127, "y"}, {-128, "z"}}}}},
    {"thumbnail with empty data", R"({"Images": {"thumbs": [["image/png", ""]]}})", {ChatItem::Images{{{"image/png", ""}}}}},
    {"pdf without backend", R"({"Pdf": {"path": "a.pdf"}})", {ChatItem::Pdf{"a.pdf", ""}}},
    {"worker note kind as an object", R"({"WorkerNote": {"name": "w", "kind": {"failed": null}, "detail": "x"}})",
     {ChatItem::WorkerNote{"w", WorkerNoteKind::Failed, "x"}}},
    {"undeclared keys of a later version are skipped", R"({"Pdf": {"path": "a.pdf", "pages": [1, {"x": []}], "backend": "b"}})",
     {ChatItem::Pdf{"a.pdf", "b"}}},
};

TEST(ChatItem, ReadsItems) {
    for (const GoodCase& c : kGood) {
        // Adds the case name to a failure, which would otherwise point at the same line for each
        // row.
        SCOPED_TRACE(c.name);
        const auto read = read_item(c.item);
        // Ends the test at the first item that cannot be read, since there is no value to compare;
        // a mere difference below lets the remaining cases run.
        ASSERT_TRUE(read.ok()) << read.error().detail;
        EXPECT_EQ(*read, c.expected);
    }
}

// Holds an item that must be refused and the message expected for it.
struct BadCase {
    const char* name;
    std::string_view item;
    std::string_view error;
};

// These texts are matched as written, so adding or renaming a variant means updating the lists of
// accepted names. The array form can be stricter than the object form: {"command": "ls"} is a
// valid Approval, but ["ls"] is not, because the decision at index 2 must be present even if null.
// A number outside its type is an invalid value, as 256 for u8, whereas 1.5 is an invalid type. A
// pair that is too short reports its length; a third element is found only after the pair is
// complete and counts as trailing characters. Case matters: "Ok" but "started".
const BadCase kBad[] = {
    {"tool without status", R"({"Tool": {"title": "t", "detail": "d"}})", "missing field `status`"},
    {"payload key twice", R"({"Tool": {"title": "t", "detail": "d", "status": "Ok", "detail": "d"}})",
     "duplicate field `detail`"},
    {"status in lower case", R"({"Tool": {"title": "t", "detail": "d", "status": "ok"}})",
     "unknown variant `ok`, expected one of `Running`, `Ok`, `Denied`, `Failed`, `Refused`"},
    {"status object with a value", R"({"Tool": {"title": "t", "detail": "d", "status": {"Ok": true}}})",
     "invalid type: boolean `true`, expected unit"},
    {"assistant without done", R"({"Assistant": {"text": "hi"}})", "missing field `done`"},
    {"assistant array ending before usage", R"({"Assistant": ["hi", "", true]})",
     "invalid length 3, expected struct variant ChatItem::Assistant with 6 elements"},
    {"feedback as a number", R"({"Assistant": {"text": "", "done": true, "feedback": 1}})",
     "invalid type: integer `1`, expected a boolean"},
    {"usage without model", R"({"Assistant": {"text": "", "done": true, "usage": {"tool_calls": 1,
         "context_used_pct": 1, "files_changed": 2, "commands_executed": 3, "time_to_first_token_ms": 4, "total_ms": 5}}})",
     "missing field `model`"},
    {"shell array with two values", R"({"Shell": ["make", ""]})",
     "invalid length 2, expected struct variant ChatItem::Shell with 3 elements"},
    {"exit past the signed range", R"({"Shell": {"command": "c", "output": "o", "exit": 2147483648}})",
     "invalid value: integer `2147483648`, expected i32"},
    // The count is the index of the first field that had to be there.
    {"approval array without decision", R"({"Approval": ["ls"]})",
     "invalid length 2, expected struct variant ChatItem::Approval with 5 elements"},
    {"decision as text", R"({"Approval": {"command": "ls", "decided": "yes"}})",
     "invalid type: string \"yes\", expected a boolean"},
    {"images as an empty array", R"({"Images": []})", "invalid length 0, expected struct variant ChatItem::Images with 1 element"},
    {"tool payload as text", R"({"Tool": "x"})", "invalid type: string \"x\", expected struct variant ChatItem::Tool"},
    {"user payload null", R"({"User": null})", "invalid type: null, expected a string"},
    {"task state 256", R"({"Tasks": {"items": [[256, "a"]]}})", "invalid value: integer `256`, expected u8"},
    {"task state -1", R"({"Tasks": {"items": [[-1, "a"]]}})", "invalid value: integer `-1`, expected u8"},
    {"task state 1.5", R"({"Tasks": {"items": [[1.5, "a"]]}})", "invalid type: floating point `1.5`, expected u8"},
    {"task as an object", R"({"Tasks": {"items": [{"text": "a", "state": 1}]}})",
     "invalid type: map, expected a tuple of size 2"},
    {"diff kind 128", R"({"Diff": {"path": "p", "adds": 0, "dels": 0, "lines": [[128, "x"]]}})",
     "invalid value: integer `128`, expected i8"},
    {"negative adds", R"({"Diff": {"path": "p", "adds": -1, "dels": 0, "lines": []}})",
     "invalid value: integer `-1`, expected u32"},
    {"thumbnail with one element", R"({"Images": {"thumbs": [["image/png"]]}})", "invalid length 1, expected a tuple of size 2"},
    {"thumbnail with three elements", R"({"Images": {"thumbs": [["image/png", "", ""]]}})", "trailing characters"},
    {"variant name in lower case", R"({"tool": {"title": "t", "detail": "d", "status": "Ok"}})",
     "unknown variant `tool`, expected one of `User`, `Images`, `Assistant`, `Tasks`, `Tool`, `Shell`, `Question`, "
     "`Approval`, `Diff`, `Pdf`, `Notice`, `WorkerNote`"},
    {"worker note kind capitalised", R"({"WorkerNote": {"name": "w", "kind": "Started", "detail": ""}})",
     "unknown variant `Started`, expected one of `started`, `working`, `complete`, `blocked`, `resumed`, `failed`"},
    {"a variant name alone", R"("Notice")", "invalid type: unit variant, expected newtype variant"},
    {"a struct variant name alone", R"("Tool")", "invalid type: unit variant, expected struct variant"},
};

TEST(ChatItem, RejectsItemsWithOneText) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.name);
        const auto read = read_item(c.item);
        // Has to stop here on an accepted item, because the next line reads an error that would
        // not exist.
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(test::is_read_error(read.error(), c.error));
    }
}

TEST(ChatItem, RejectsItemsThatAreNoTaggedObject) {
    // A second key after the variant, or a value that is no object, is a
    // syntax fault of the reader; only its failure matters.
    for (std::string_view item : {R"({"User": "a", "Notice": "b"})", "5", "[]", "null", "true"}) {
        // These cases have no name, so the item itself labels a failure.
        SCOPED_TRACE(item);
        EXPECT_FALSE(read_item(item).ok());
    }
}

TEST(ChatItem, WritesEveryFieldAndKeepsRawValues) {
    SavedConversation c;
    // is_usage_open is set to true, away from the closed state expected after reading, so losing
    // it in the file can be noticed.
    c.items = {ChatItem{ChatItem::Assistant{.text = "a", .is_usage_open = true}},
               ChatItem{ChatItem::Tasks{{{TaskState::Pending, "x"}}}}};
    const std::string text = serialize_saved_conversation(c);
    // The fragment includes line breaks and indentation, so reindenting this literal breaks the
    // match. It fixes the key order and shows that unset optionals are written as null rather than
    // dropped, which the array form's rules on missing values do not require of objects.
    EXPECT_NE(text.find(R"("Assistant": {
        "text": "a",
        "thinking": "",
        "done": false,
        "usage": null,
        "feedback": null,
        "think_secs": 0.0
      })"),
              std::string::npos)
        << text;
    // A task is written as a pair with the number of its state first, the same shape the reader
    // accepts; Pending is 0.
    EXPECT_NE(text.find(R"("items": [
          [
            0,
            "x"
          ]
        ])"),
              std::string::npos)
        << text;
    // View state is not written, so the read-back item starts closed.
    const auto back = parse_saved_conversation(text);
    ASSERT_TRUE(back.ok()) << back.error().detail;
    EXPECT_FALSE(std::get<ChatItem::Assistant>(back->items[0].value).is_usage_open);
    // The two items differ in is_usage_open, true before and false after, so this holds only
    // because equality leaves that field out.
    EXPECT_EQ(back->items, c.items);
}

TEST(ChatItem, ThinkingTimeBeyondFloatRangeStillRoundTrips) {
    // A value past the 32-bit range must not be written as null, which would
    // make the saved conversation unreadable.
    const auto read = parse_saved_conversation(document(R"({"Assistant": {"text": "", "done": true, "think_secs": 1e39}})"));
    // 1e39 is a valid JSON number but lies above the largest float, about 3.40e38, so the
    // conversion to think_secs cannot keep it exactly.
    ASSERT_TRUE(read.ok()) << read.error().detail;
    // The second read is the real check: JSON has no notation for infinity, so the writer has to
    // put out some number that the reader takes back.
    const auto again = parse_saved_conversation(serialize_saved_conversation(*read));
    ASSERT_TRUE(again.ok()) << again.error().detail;
    // The bound sits just under the largest float, so a value capped at that maximum passes, while
    // one reset to zero or cut to something small does not.
    EXPECT_GT(std::get<ChatItem::Assistant>(again->items.at(0).value).think_secs, 3.4e38f);
}

} // namespace
} // namespace qov::records
