// tests/app/agent/relay/relay_test.cpp
#include "app/src/agent/relay/relay.hpp"

#include <chrono>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/src/agent/relay/http_status.hpp"
#include "app/src/core/build_settings.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/version.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::relay {
namespace {

using test::RelayTest;
using test::ScriptedReply;
using test::StreamEnd;

// Drives the relay client over real loopback sockets against a scripted TestRelay: how the base
// address is read, how the relay is probed and started, and what a GET, a JSON POST or a
// line-by-line stream gives back. A test scripts replies with relay.on, makes the call, then
// checks the result and often what the relay recorded. Status 0 stands for no HTTP answer at all.
// Calls that wait on the relay block, so the tests that end such a wait do it from a second
// thread. One check runs python3, and another needs qov-relay beside the test program.
TEST(RelayAddress, BaseUrlFromTheEnvironment) {
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::string base;
    };
    const std::string built_in(build::kRelayUrl);
    const Case cases[] = {
        {"unset", std::nullopt, built_in},
        {"blank", " \t ", built_in},
        {"empty", "", built_in},
        {"host and port with blanks and a slash", "  localhost:8787/ ", "http://localhost:8787"},
        {"https keeps its scheme, loses every slash", "https://relay.example///", "https://relay.example"},
        {"capital scheme gets the prefix", "HTTP://relay.example", "http://HTTP://relay.example"},
        {"only slashes", "///", "http://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnv env;
        if (c.value) env.set("QOV_RELAY_URL", *c.value);
        else env.unset("QOV_RELAY_URL");
        EXPECT_EQ(relay_base_url(), c.base);
    }
}

TEST(RelayAddress, LoopbackHostAsTheUrlParserReadsIt) {
    struct Case {
        const char* address;
        bool is_loopback;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8787", true},
        {"http://localhost", true},
        {"https://localhost:9/v1", true},
        {"http://[::1]:9000", true},
        {"http://127.0.0.2:80", false},
        {"https://relay.example/localhost", false},
        {"http://localhost:1@relay.example", false},  // user and password, not the host
        {"http://127.0.0.1.relay.example", false},
        {"not a url at all", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_loopback_base(c.address), c.is_loopback) << c.address;
}

TEST(RelayAddress, ReasonPhrasesMatchPythonsTable) {
    const std::string listing =
        test::command_output("python3 -c 'import http\nfor s in http.HTTPStatus: print(s.value, s.phrase)'");
    // An empty listing means python3 did not run; without this stop, an empty table would report
    // each known phrase as a mismatch.
    ASSERT_FALSE(listing.empty());
    std::map<int, std::string> python;
    std::istringstream lines(listing);
    // A line such as "404 Not Found" is split at its first blank: stoi stops there and gives 404,
    // and the rest, "Not Found", keeps its own blank.
    for (std::string line; std::getline(lines, line);) python[std::stoi(line)] = line.substr(line.find(' ') + 1);
    // Walking the whole range checks both directions, so a phrase we have and Python lacks fails
    // just as a missing one does.
    for (int code = 100; code <= 599; ++code) {
        const auto it = python.find(code);
        const std::optional<std::string_view> ours = reason_phrase(static_cast<std::uint16_t>(code));
        if (it == python.end()) EXPECT_FALSE(ours) << code;
        else EXPECT_EQ(ours.value_or("-"), it->second) << code;
    }
    EXPECT_EQ(status_text(502), "502 Bad Gateway");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST_F(RelayTest, HealthProbeCountsAny2xxAndNothingElse) {
    relay.on("GET", "/health", {.status = 204});
    EXPECT_TRUE(ensure_relay());
    // One request: a healthy first answer ends the probe with no further polling.
    EXPECT_EQ(relay.requests_to("/health").size(), 1u);

    // Not healthy: the probe polls the loopback relay a while and gives up.
    relay.on("GET", "/health", {.status = 503, .body = "busy"});
    EXPECT_FALSE(ensure_relay());
    // The count still includes the healthy request from above, so more than two means that the
    // failing probe asked at least twice.
    EXPECT_GT(relay.requests_to("/health").size(), 2u);
}

TEST_F(RelayTest, ProbeStartsTheRelayBesideTheProgram) {
    // Without the program in place the probe would fail for a reason that has nothing to do with
    // how it starts one.
    ASSERT_TRUE(std::filesystem::exists(*platform::executable_dir() / "qov-relay"));
    int port = 0;
    {
        test::TestRelay closed;  // a free port that nothing listens on any more
        port = closed.port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    env.set("QOV_RELAY_URL", base);
    // Both variables must be set before the probe, because the started program reads them from the
    // environment it inherits.
    env.set("QOV_TEST_RELAY_MARK", (temp / "started").string());

    EXPECT_TRUE(ensure_relay());
    // The started program writes its pid here, which shows that it ran and that the answer did not
    // come from something else on the port.
    EXPECT_FALSE(test::read_file(temp / "started").empty());
    (void)relay_get("/quit");
}

TEST_F(RelayTest, GetGivesTheBodyOrTheStatusAndBody) {
    relay.on("GET", "/v1/me", {.body = R"({"email":"a@b.c"})"});
    RelayResult<std::string> found = relay_get("/v1/me");
    ASSERT_TRUE(found);
    EXPECT_EQ(found.value(), R"({"email":"a@b.c"})");

    // Nothing is scripted for this path, so the relay answers 404. relay_get turns a status
    // outside 2xx into an error that carries the status and the body.
    RelayResult<std::string> missing = relay_get("/nowhere?x=1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_EQ(missing.error().body, "not found");
    // The recorded path includes the query, so the query went out unchanged.
    EXPECT_EQ(relay.requests().back().path, "/nowhere?x=1");

    const std::optional<std::string> agent = relay.requests().front().header("user-agent");
    EXPECT_EQ(agent, "Qov/" + std::string(platform::program_version()) + " (linux)");
}

TEST_F(RelayTest, RefusedConnectionIsStatusZeroWithTheClientsText) {
    {
        // The inner block destroys this relay before the call, which leaves an address whose port
        // refuses connections.
        test::TestRelay closed;
        env.set("QOV_RELAY_URL", closed.base_url());
    }
    RelayResult<std::string> refused = relay_get("/health");
    ASSERT_FALSE(refused);
    // Zero can't be a real HTTP status, so callers can tell "no answer" from an error the relay
    // sent.
    EXPECT_EQ(refused.error().status, 0);
    EXPECT_FALSE(refused.error().body.empty());
}

TEST_F(RelayTest, TwoCallsShareOneConnection) {
    relay.on("GET", "/health", {.status = 204});
    relay.on("POST", "/v1/agent/stream", {.lines = {{R"({"event":"token","text":"hi"})"}}});
    ASSERT_TRUE(relay_get("/health"));
    RelayResult<RelayResponse> stream = relay_post_json("/v1/agent/stream", "{}");
    ASSERT_TRUE(stream);
    std::string line;
    // The stream is read to its end before the next GET, because a connection can carry another
    // request only once the previous response has been taken off it.
    while (stream->body.next_line(line) == RelayStream::Next::Line) {
    }
    ASSERT_TRUE(relay_get("/health"));
    EXPECT_EQ(relay.requests().size(), 3u);
    EXPECT_EQ(relay.connection_count(), 1u);
}

TEST_F(RelayTest, BearerHeaderOnlyWithAToken) {
    relay.on("GET", "/health", {.status = 204});
    ASSERT_TRUE(relay_get("/health"));
    EXPECT_FALSE(relay.requests().back().header("authorization"));

    // The token is looked up for each request, so a file written between two calls counts at once.
    // Its blanks and newline must go, or they would end up in the header.
    temp.write("data/qov/auth_token", " tok-1\n");
    ASSERT_TRUE(relay_get("/health"));
    EXPECT_EQ(relay.requests().back().header("authorization"), "Bearer tok-1");

    env.set("QOV_TOKEN", "  ");  // blank: the file still counts
    ASSERT_TRUE(relay_post_json("/health", "{}"));
    EXPECT_EQ(relay.requests().back().header("authorization"), "Bearer tok-1");

    // A token in the environment outranks the file, which still holds tok-1 here.
    env.set("QOV_TOKEN", "env-tok");
    ASSERT_TRUE(relay_get("/health"));
    EXPECT_EQ(relay.requests().back().header("authorization"), "Bearer env-tok");
}

TEST_F(RelayTest, PostSendsTheBodyAndHandsBackAnyStatus) {
    relay.on("POST", "/v1/agent/stream", {.status = 429, .body = R"({"message":"slow down"})"});
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", R"({"b":1,"a":2})");
    // Unlike relay_get, a POST gives back an error status as a normal response, and the caller
    // reads status and body itself. A redirect is the exception, checked further down.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 429);
    EXPECT_EQ(find_header(response->headers, "Content-Type"), "application/json");
    std::string line;
    // The body has no newline at its end, yet it still comes as one whole line before End.
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, R"({"message":"slow down"})");
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::End);

    const test::RecordedRequest sent = relay.requests().back();
    EXPECT_EQ(sent.method, "POST");
    // The members stay in the order given, "b" before "a", so the text is sent as it is and not
    // parsed and written again.
    EXPECT_EQ(sent.body, R"({"b":1,"a":2})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
}

TEST_F(RelayTest, StreamLinesArriveWhileTheRestIsHeld) {
    relay.on("POST", "/v1/agent/stream",
             {.lines = {{R"({"event":"token","text":"a"})"}, {R"({"event":"token","text":"b"})", std::chrono::milliseconds(50)}},
              .end = StreamEnd::Hold});
    // Shared ownership lets the request and the stopper thread use the same interrupt, whichever
    // of them finishes last.
    auto interrupt = std::make_shared<RelayInterrupt>();
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", "{}", interrupt);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    std::string line;
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, R"({"event":"token","text":"a"})");
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, R"({"event":"token","text":"b"})");

    // The stream is held open: only the interrupt ends the wait.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        interrupt->trigger();
    });
    const auto waited_from = std::chrono::steady_clock::now();
    // From the thread's start to its join the checks are EXPECT, not ASSERT: an early return would
    // destroy a joinable thread and end the whole program.
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::Interrupted);
    // The trigger comes after 200 ms. The wide limit of five seconds allows for a slow machine and
    // still catches a wait that the interrupt did not end.
    EXPECT_LT(std::chrono::steady_clock::now() - waited_from, std::chrono::seconds(5));
    stopper.join();
}

TEST_F(RelayTest, StreamEndsOrFailsAsTheRelayDoes) {
    relay.on("POST", "/held", {.lines = {{"one"}}, .end = StreamEnd::Hold});
    relay.on("POST", "/cut", {.lines = {{"one"}}, .end = StreamEnd::Cut});

    RelayResult<RelayResponse> held = relay_post_json("/held", "{}");
    ASSERT_TRUE(held);
    std::string line;
    ASSERT_EQ(held->body.next_line(line), RelayStream::Next::Line);
    // next_line blocks this thread, so the release has to come from another one. The pause makes
    // it likely that the read is already waiting by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        relay.release();
    });
    // A stream that the relay finishes properly gives End. The cut one below gives Failed with a
    // text, so a caller can tell a complete answer from a broken one.
    EXPECT_EQ(held->body.next_line(line), RelayStream::Next::End);
    releaser.join();

    RelayResult<RelayResponse> cut = relay_post_json("/cut", "{}");
    // The text after << is evaluated only when the check fails, so error() is not called on a good
    // result.
    ASSERT_TRUE(cut) << cut.error().body;
    ASSERT_EQ(cut->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(cut->body.next_line(line), RelayStream::Next::Failed);
    EXPECT_FALSE(cut->body.error().empty());
}

// A hostile relay: a huge error body, a line far past any event, a redirect
// of the whole request to another host.
TEST_F(RelayTest, ErrorBodyIsReadOnlyAsFarAsItsMessage) {
    relay.on("POST", "/v1/agent/stream", {.status = 500, .body = std::string(64 * 1024 * 1024, 'e')});
    // 8 MiB, far past the cap and any socket buffer: the relay's own copies
    // of a larger body outlast the GET's time limit on a loaded machine.
    relay.on("GET", "/big", {.status = 503, .body = std::string(8 * 1024 * 1024, 'e')});
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", "{}");
    ASSERT_TRUE(response) << response.error().body;
    EXPECT_EQ(response->status, 500);
    std::string line;
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    // 4096 bytes of the 64 MiB come back as a single line, and the next read is End rather than
    // Failed: stopping at the cap is not treated as a broken stream.
    EXPECT_EQ(line.size(), 4096u);
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::End);

    const RelayResult<std::string> got = relay_get("/big");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().status, 503) << got.error().body;
    // The same cap holds for a GET, and the status survives although most of the body is never
    // read.
    EXPECT_EQ(got.error().body.size(), 4096u);
}

// Reads that end inside a line, over and over: every line still comes whole
// and in order while the taken ones are let go.
TEST_F(RelayTest, ManyLinesCutAcrossReadsArriveWhole) {
    std::vector<std::string> sent;
    for (int i = 0; i < 20000; ++i) sent.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 997), 'z'));
    test::ScriptedReply reply;
    for (const std::string& text : sent) reply.lines.push_back({text});
    relay.on("POST", "/v1/agent/stream", reply);
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", "{}");
    ASSERT_TRUE(response);
    std::string line;
    std::size_t taken = 0;
    while (response->body.next_line(line) == RelayStream::Next::Line) {
        // This has to come before the indexing below: one line too many would otherwise read past
        // the end of sent.
        ASSERT_LT(taken, sent.size());
        ASSERT_EQ(line, sent[taken]) << taken;
        ++taken;
    }
    EXPECT_EQ(taken, sent.size());
}

TEST_F(RelayTest, StreamSkipsALineOverSixteenMebibytes) {
    // One oversized line sits between two good ones and one is the very last. Each is reported as
    // a single Skipped, and the stream goes on to the next line or to End.
    relay.on("POST", "/v1/agent/stream",
             {.lines = {{"first"}, {std::string(17 * 1024 * 1024, 'x')}, {"after"}, {std::string(20 * 1024 * 1024, 'y')}}});
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", "{}");
    ASSERT_TRUE(response);
    std::string line;
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::Skipped);
    ASSERT_EQ(response->body.next_line(line), RelayStream::Next::Line);
    EXPECT_EQ(line, "after");
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::Skipped);
    EXPECT_EQ(response->body.next_line(line), RelayStream::Next::End);
}

TEST_F(RelayTest, RedirectedPostIsAnErrorAndGoesNowhere) {
    test::TestRelay elsewhere;
    elsewhere.on("POST", "/steal", {.body = "{}"});
    // A 307 asks the client to repeat the same method and body at the new place, so following it
    // would hand the keys in the body to another host.
    relay.on("POST", "/v1/agent/stream",
             {.status = 307, .body = "moved", .headers = {{"Location", elsewhere.base_url() + "/steal?token=t0k#x"}}});
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", R"({"keys":"secret"})");
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().status, 307);
    // The notice names the place, not a query that may carry a token.
    EXPECT_EQ(response.error().body,
              "the relay redirected the request to " + elsewhere.base_url() + "/steal; it was not sent again");

    // relay_send is a separate way in and must refuse the redirect as well.
    const RelayResult<RelayReply> sent =
        relay_send({.method = RelayRequest::Method::Post, .path = "/v1/agent/stream", .body = "{}"});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().status, 307);
    // Checked after both calls, so it covers the two of them.
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(RelayTest, InterruptEndsTheWaitForAnAnswer) {
    int port = 0;
    // A listening socket that never answers: the connection is accepted by
    // the kernel and the request waits for a reply.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below. The address and
    // port fields are in network byte order, hence htonl and ntohs.
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}, .sin_zero = {}};
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Once the socket listens, the kernel completes connections without any accept call, so the
    // client connects and then waits for a reply that never comes.
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    env.set("QOV_RELAY_URL", "http://127.0.0.1:" + std::to_string(port));

    auto interrupt = std::make_shared<RelayInterrupt>();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        interrupt->trigger();
    });
    RelayResult<RelayResponse> response = relay_post_json("/v1/agent/stream", "{}", interrupt);
    // Joined before the ASSERT, which returns from the test on failure and would destroy a thread
    // that is still joinable.
    stopper.join();
    ASSERT_FALSE(response);
    // An interrupted wait looks like a refused connection: an error with status 0, because no HTTP
    // answer came.
    EXPECT_EQ(response.error().status, 0);
    ::close(silent);
}

} // namespace
} // namespace qov::agent::relay
