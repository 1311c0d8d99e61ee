// tests/app/agent/relay/ghost_suggest_test.cpp
// Ghost suggestions asked of a scripted relay on loopback, with a clock the
// test moves.
#include "app/src/history/ghost_suggest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/src/agent/relay/suggest.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using namespace std::chrono_literals;

// Drives the ghost suggestion poller against a scripted relay, with a manual clock for the typing
// pause and real time for the network. A request takes two polls of the same text: the first
// starts the pause, and one made more than 600 ms of manual time later sends it. The answer
// arrives asynchronously, so a test calls settle before it expects a suggestion. Answers and
// misses gather in one state object for the length of a test, which is why later request counts
// build on earlier ones.
class Ghost : public test::RelayTest {
protected:
    platform::ManualClock clock;
    // Takes the clock declared above it; members are initialised in declaration order, so the
    // clock has to stay first.
    history::GhostSuggestState state{clock, request_suggestion};
    std::vector<shell::Block> blocks = std::vector<shell::Block>(10);
    Ghost() {
        for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].command = "cmd " + std::to_string(i);
    }
    std::optional<std::string> poll(std::string_view text, bool enabled = true) {
        return history::poll_ghost_suggestion(state, enabled, text, "/work/dir", blocks);
    }
    std::size_t asked() { return relay.requests_to("/v1/suggest").size(); }
    // Polls until the request in flight has been answered and taken.
    void settle(std::string_view text) {
        // The limit runs on real time, because the manual clock stands still while the relay
        // answers. With nothing in flight the first round returns at once, so the request must
        // have been started before.
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            poll(text);
            {
                std::lock_guard lock(state.mutex);
                if (!state.in_flight) return;
            }
            std::this_thread::sleep_for(5ms);
        }
        FAIL() << "no answer arrived";
    }
    void suggest(const std::string& suggestion) {
        relay.on("POST", "/v1/suggest", {.body = nlohmann::json{{"suggestion", suggestion}}.dump()});
    }
};

TEST_F(Ghost, AsksOnceAfterAPauseAndKeepsTheAnswerWhileTypingAlongIt) {
    suggest("git checkout main");
    EXPECT_EQ(poll("git ch"), std::nullopt);
    clock.advance(600ms);
    EXPECT_EQ(poll("git ch"), std::nullopt);
    EXPECT_EQ(asked(), 0u) << "600 ms of stillness is not enough";
    // This makes 601 ms in all; the pause must be longer than 600 ms, not equal to it.
    clock.advance(1ms);
    EXPECT_EQ(poll("git ch"), std::nullopt);
    ASSERT_EQ(relay.await_requests_to("/v1/suggest", 1).size(), 1u);
    const auto request = relay.requests_to("/v1/suggest")[0];
    // Of the ten blocks only the eight latest are sent, newest first, so "cmd 1" and "cmd 0" are
    // missing.
    EXPECT_EQ(request.body, R"({"cwd":"/work/dir","partial":"git ch","recent":["cmd 9","cmd 8","cmd 7","cmd 6","cmd 5","cmd 4","cmd 3","cmd 2"]})");
    settle("git ch");
    EXPECT_EQ(poll("git ch"), "git checkout main");
    EXPECT_EQ(poll("git chec"), "git checkout main") << "typing along the answer keeps it";
    EXPECT_EQ(poll("git checkout main"), std::nullopt) << "nothing beyond the text";
    EXPECT_EQ(poll("git cx"), std::nullopt) << "off its path";
    clock.advance(2s);
    poll("git ch");
    EXPECT_EQ(asked(), 1u) << "an answered text is not asked again";
    EXPECT_EQ(poll("ls", true), std::nullopt);
    EXPECT_EQ(poll("  ls  "), std::nullopt);
    clock.advance(2s);
    poll("  ls  ");
    EXPECT_EQ(asked(), 1u) << "two bytes after trimming are never asked";
}

TEST_F(Ghost, TypingOnWhileInFlightAsksTheNewTextAtTheNextPause) {
    // Hold keeps the reply open after its body until release() is called, so the first request
    // stays in flight while the text changes.
    relay.on("POST", "/v1/suggest", {.lines = {{R"({"suggestion":"make test"})"}}, .end = test::StreamEnd::Hold});
    poll("mak");
    clock.advance(700ms);
    poll("mak");
    ASSERT_EQ(relay.await_requests_to("/v1/suggest", 1).size(), 1u);
    poll("make");  // typed on and paused while the first is out
    clock.advance(700ms);
    poll("make");
    // A real wait, so that a second request sent by mistake would have time to reach the relay and
    // be counted.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(asked(), 1u) << "none while one is in flight";
    relay.release();
    settle("make");
    EXPECT_EQ(poll("make"), "make test");
    suggest("make install");
    poll("make i");
    clock.advance(700ms);
    poll("make i");
    ASSERT_EQ(relay.await_requests_to("/v1/suggest", 2).size(), 2u);
    settle("make i");
    EXPECT_EQ(poll("make i"), "make install");
}

TEST_F(Ghost, MissesAreRememberedAndControlCharactersNeverShow) {
    relay.on("POST", "/v1/suggest", {.status = 500, .body = "no"});
    // One whole cycle: start the pause, pass it with 700 ms, send, and wait for the result.
    const auto ask = [&](const std::string& text) {
        poll(text);
        clock.advance(700ms);
        poll(text);
        settle(text);
    };
    ask("echo 0");
    EXPECT_EQ(asked(), 1u);
    clock.advance(1s);
    poll("echo 0");
    EXPECT_EQ(asked(), 1u) << "a miss is not asked again";
    // With "echo 0" this makes 33 misses, one more than are remembered, so the oldest drops out
    // and the next ask for it is request 34.
    for (int i = 1; i <= 32; ++i) ask("echo " + std::to_string(i));
    EXPECT_EQ(asked(), 33u);
    ask("echo 0");
    EXPECT_EQ(asked(), 34u) << "after 32 further misses it may be asked again";

    suggest("rm -rf build\nrm -rf /");
    ask("rm -rf");
    EXPECT_EQ(poll("rm -rf"), std::nullopt) << "a line feed beyond the text is no suggestion";
    EXPECT_EQ(poll("rm -rf build"), std::nullopt);

    suggest("never");
    poll("disabled", false);
    clock.advance(2s);
    poll("disabled", false);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(relay.requests_to("/v1/suggest").size(), 35u) << "ai_ghost off sends nothing";
}

TEST_F(Ghost, ASlowRelayIsAMissAfterSixSeconds) {
    // The JSON lacks its closing brace and the stream is held, so the request cannot complete and
    // only the time limit ends it.
    relay.on("POST", "/v1/suggest", {.lines = {{R"({"suggestion":"late")"}}, .end = test::StreamEnd::Hold});
    const auto started = std::chrono::steady_clock::now();
    poll("slow one");
    clock.advance(700ms);
    poll("slow one");
    settle("slow one");
    relay.release();
    // Measured in real time, with a second of slack below the six.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 5s);
    std::lock_guard lock(state.mutex);
    ASSERT_EQ(state.misses.size(), 1u);
    EXPECT_EQ(state.misses.front(), "slow one");
}

} // namespace
} // namespace qov::agent::relay
