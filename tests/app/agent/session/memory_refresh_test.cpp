// tests/app/agent/session/memory_refresh_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/session/memory_refresh.hpp"

#include <gtest/gtest.h>

#include "app/src/agent/relay/relay.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::session {
namespace {

// Each test runs one memory poll against scripted relay answers and then reads what it sent into a
// turn-event channel. The first read of the list becomes a batch of recalled rows, and a second
// read after a wait becomes a count of new notes. The wait is passed in as a callback, so the
// tests record or ignore it and never sleep. The poll has returned before the channel is drained,
// so try_recv coming back empty means there are no more events.
class Memory : public test::RelayTest {};

std::string notes_body(int count) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 1; i <= count; ++i) items.push_back({{"id", std::to_string(i)}, {"note", "note " + std::to_string(i)}});
    return nlohmann::json{{"items", items}}.dump();
}

TEST_F(Memory, RefreshWorker) {
    const std::string path = "/v1/memory/list?project_id=" + relay::resolve_project_id(temp.path()) + "&limit=200";
    struct Case {
        int first, second;
        std::vector<std::string> events;
    };
    // Rows arrive newest first and stop at six: nine notes give 9 down to 4, and the growth to
    // eleven gives "added 2". An empty first list sends no rows event, and an unchanged second
    // list sends no added event.
    const Case kCases[] = {
        {9, 11, {"rows note 9,note 8,note 7,note 6,note 5,note 4", "added 2"}},
        {0, 3, {"added 3"}},
        {4, 4, {"rows note 4,note 3,note 2,note 1"}},
    };
    for (const Case& c : kCases) {
        relay.on_sequence("GET", path, {{.body = notes_body(c.first)}, {.body = notes_body(c.second)}});
        auto [sender, receiver] = platform::make_channel<turn::TurnEvent>();
        std::vector<std::chrono::milliseconds> waits;
        poll_project_memory(temp.path(), sender, [&](std::chrono::milliseconds ms) { waits.push_back(ms); });
        std::vector<std::string> events;
        while (auto e = receiver.try_recv()) {
            if (auto* rows = e->get_if<turn::TurnEvent::MemoriesLoaded>()) {
                std::string text = "rows ";
                // "rows " is five characters long, so the comma is skipped only before the first
                // row.
                for (const auto& row : rows->rows) text += (text.size() > 5 ? "," : "") + row.text;
                events.push_back(text);
            }
            if (auto* added = e->get_if<turn::TurnEvent::MemoriesAdded>()) events.push_back("added " + std::to_string(added->count));
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::seconds(3)}));
    }
}

// A score the relay gives a note reaches the recalled rows as a percentage.
TEST_F(Memory, RefreshedRowsCarryTheMatchScore) {
    const std::string path = "/v1/memory/list?project_id=" + relay::resolve_project_id(temp.path()) + "&limit=200";
    relay.on("GET", path, {.body = R"({"items":[{"id":"1","note":"a","score":0.87},{"id":"2","note":"b"}]})"});
    auto [sender, receiver] = platform::make_channel<turn::TurnEvent>();
    poll_project_memory(temp.path(), sender, [](std::chrono::milliseconds) {});
    auto event = receiver.try_recv();
    ASSERT_TRUE(event);
    const auto* rows = event->get_if<turn::TurnEvent::MemoriesLoaded>();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 2u);
    // The relay listed "b" second, so it comes first here; having no score, it reads 0, while 0.87
    // becomes 87.
    EXPECT_EQ(rows->rows[0].text, "b");
    EXPECT_EQ(rows->rows[0].score, 0);
    EXPECT_EQ(rows->rows[1].score, 87);
}

} // namespace
} // namespace qov::agent::session
