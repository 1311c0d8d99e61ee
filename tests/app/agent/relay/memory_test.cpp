// tests/app/agent/relay/memory_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/relay/memory.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/relay/relay.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

// Checks the shared memory calls against scripted replies: the exact paths and bodies they send,
// and how replies, malformed ones included, turn into texts, items and outcomes. Each test scripts
// a path before calling, then reads the last recorded request where the body matters. The
// remaining tests need no relay and cover the helpers for scores, preview lines and ages.
class Memory : public test::RelayTest {};

TEST_F(Memory, RecallTexts) {
    struct Case {
        test::ScriptedReply reply;
        std::string text;
    };
    // Entries that are not strings are skipped and not counted, so three entries give "2 notes". A
    // body that is not JSON reads like an empty list, while an error status is reported, with a
    // placeholder when the code has no standard name.
    const Case kCases[] = {
        {{.body = R"({"notes":["a",3,"b"]})"}, "Shared project memory (2 notes):\n- a\n- b"},
        {{.body = R"({"notes":["only"]})"}, "Shared project memory (1 notes):\n- only"},
        {{.body = R"({"notes":[]})"}, "<no shared project notes yet>"},
        {{.body = "not json"}, "<no shared project notes yet>"},
        {{.status = 500, .body = "x"}, "<memory error: 500 Internal Server Error>"},
        {{.status = 599, .body = "x"}, "<memory error: <unknown status code>>"},
    };
    for (const Case& c : kCases) {
        // The slash in the project id must arrive as %2F, or the scripted path would not match.
        relay.on("GET", "/v1/memory/recall?project_id=owner%2Frepo", c.reply);
        EXPECT_EQ(recall_memories("owner/repo"), c.text);
    }
    relay.on("POST", "/v1/memory/remember", {.body = "{}"});
    EXPECT_EQ(remember_memory("p", "gpt-5", "use tabs"), "<saved to shared project memory>");
    EXPECT_EQ(relay.requests_to("/v1/memory/remember").back().body,
              R"({"author":"gpt-5","note":"use tabs","project_id":"p"})");
}

TEST_F(Memory, Unreachable) {
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");
    EXPECT_TRUE(recall_memories("p").starts_with("<memory unreachable: "));
    // list_memories turns a failure into an empty list; fetch_memories and export_memories keep
    // the two apart.
    EXPECT_TRUE(list_memories("p").empty());
    EXPECT_FALSE(fetch_memories("p"));
    EXPECT_FALSE(export_memories("p")) << "a failed list is no empty export";
}

// A fraction up to 1 or a percentage up to 100; anything else is no score
// and keeps the note.
TEST(MemoryScore, ReadAsAPercentage) {
    // 0.87 becomes 87 and 1 counts as a fraction, giving 100, while 42 is taken as it stands.
    // 0.004 is 0.4 percent and ends as 0. Numbers out of range and values of other types also give
    // 0.
    const std::pair<const char*, int> kCases[] = {
        {R"(0.87)", 87}, {R"(1)", 100}, {R"(0.004)", 0}, {R"(42)", 42}, {R"(100)", 100}, {R"(100.5)", 0},
        {R"(-0.5)", 0},  {R"(0)", 0},   {R"("90")", 0},  {R"(null)", 0}, {R"(true)", 0},
    };
    for (const auto& [score, percent] : kCases) {
        const auto item = memory_item_from_json(nlohmann::json::parse(std::string(R"({"note":"n","score":)") + score + "}"));
        ASSERT_TRUE(item) << score;
        EXPECT_EQ(item->score, percent) << score;
    }
}

TEST_F(Memory, ListItemsInBothFormsAndExport) {
    // Of seven entries three survive: the empty object with all defaults, "m1", and the
    // five-element array, whose absent trailing fields keep their defaults. Dropped are the
    // numeric id, the array of eight elements, the object that repeats a key and the bare string.
    relay.on("GET", "/v1/memory/list?project_id=p&limit=200",
             {.body = R"({"items":[{"id":7,"note":"x"},{},{"id":"m1","note":"kept","score":3,"created_at":5,"pinned":true},)"
                      R"(["m2","p","arr note","me",9],["a","b","c","d",1,false,"t","extra"],)"
                      R"({"id":"d","id":"twice"},"text"]})"});
    auto items = list_memories("p");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], MemoryItem{});
    EXPECT_EQ(items[1], (MemoryItem{"m1", "", "kept", "", 5, true, "", 3}));
    EXPECT_EQ(items[2], (MemoryItem{"m2", "p", "arr note", "me", 9, false, ""}));

    auto file = export_memories("p");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, convo::account_dir() / "memories_export.jsonl");
    EXPECT_EQ(file->count, 3u);
    // One JSON object per line with its keys in alphabetical order. The score is left out,
    // although "m1" has one.
    EXPECT_EQ(test::read_file(file->path),
              "{\"author\":\"\",\"created_at\":0,\"id\":\"\",\"mem_type\":\"\",\"note\":\"\",\"pinned\":false,\"project_id\":\"\"}\n"
              "{\"author\":\"\",\"created_at\":5,\"id\":\"m1\",\"mem_type\":\"\",\"note\":\"kept\",\"pinned\":true,\"project_id\":\"\"}\n"
              "{\"author\":\"me\",\"created_at\":9,\"id\":\"m2\",\"mem_type\":\"\",\"note\":\"arr note\",\"pinned\":false,\"project_id\":\"p\"}\n");
    relay.on("GET", "/v1/memory/list?project_id=p&limit=200", {.body = R"({"items":[]})"});
    // An empty list still succeeds and replaces the earlier export with an empty file.
    EXPECT_EQ(export_memories("p"), (MemoryExport{file->path, 0}));
    EXPECT_EQ(test::read_file(file->path), "");
}

TEST_F(Memory, UpdateAndDelete) {
    // The # has to be escaped, since in a URL it would start a fragment and cut the id to "a".
    relay.on("PATCH", "/v1/memory/a%23b", {.body = "{}"});
    // Fields without a value are left out of the body, so this update sends an empty object.
    EXPECT_TRUE(update_memory("a#b", std::nullopt, std::nullopt));
    EXPECT_EQ(relay.requests_to("/v1/memory/a%23b").back().body, "{}");
    EXPECT_TRUE(update_memory("a#b", "new", true));
    EXPECT_EQ(relay.requests_to("/v1/memory/a%23b").back().body, R"({"content":"new","pinned":true})");
    EXPECT_FALSE(update_memory("other", "x", std::nullopt));

    relay.on("POST", "/v1/memory/delete", {.body = R"({"deleted":3,"client_action":"delete_conversations"})"});
    EXPECT_EQ(delete_memory("m1"), (DeleteOutcome{3, true}));
    EXPECT_EQ(relay.requests_to("/v1/memory/delete").back().body, R"({"id":"m1"})");
    relay.on("POST", "/v1/memory/delete", {.body = R"({"deleted":-1})"});
    // A negative count is read as 0, and without client_action the second member stays false.
    EXPECT_EQ(delete_all_memories(), (DeleteOutcome{0, false}));
    EXPECT_EQ(relay.requests_to("/v1/memory/delete").back().body, R"({"all":true})");
    relay.on("POST", "/v1/memory/delete", {.status = 404, .body = "{}"});
    EXPECT_FALSE(delete_memory("m1"));
}

TEST(MemoryText, PreviewLine) {
    EXPECT_EQ(preview_line("  a \n  b  ", 80), "a b");
    EXPECT_EQ(preview_line(std::string(80, 'x'), 80), std::string(80, 'x'));
    // Cutting at 80 characters would leave a space at the end; it is removed before the ellipsis.
    EXPECT_EQ(preview_line(std::string(79, 'x') + " " + std::string(20, 'y'), 80), std::string(79, 'x') + "…");
    std::string wide;
    for (int i = 0; i < 100; ++i) wide += "é";
    // Each "é" takes two bytes in UTF-8, so 80 characters are 160 bytes.
    EXPECT_EQ(preview_line(wide, 80), wide.substr(0, 160) + "…");  // characters, not bytes
}

TEST(MemoryText, RelativeAge) {
    const std::int64_t now = 2'000'000'000;
    struct Case {
        std::int64_t ago;
        const char* text;
    };
    // The pairs sit on the unit boundaries: 1,209,599 s is one second short of 14 days and still
    // reads as 13 days. A time in the future counts as just now.
    const Case kCases[] = {{59, "just now"},       {60, "1 min ago"},       {119, "1 min ago"},   {120, "2 mins ago"},
                           {3'600, "1 hr ago"},    {86'400, "1 day ago"},   {1'209'599, "13 days ago"},
                           {1'209'600, "2 weeks ago"}, {-10, "just now"}};
    for (const Case& c : kCases) EXPECT_EQ(relative_age_at(static_cast<std::uint64_t>(now - c.ago), now), c.text) << c.ago;
    EXPECT_EQ(relative_age_at(0, now), "");
    // 2^63 does not fit a signed 64-bit integer, and like 0 it gives an empty text.
    EXPECT_EQ(relative_age_at(std::uint64_t{1} << 63, now), "");
}

} // namespace
} // namespace qov::agent::relay
