// tests/app/agent/tools/web_tools_test.cpp
#include "app/src/agent/tools/web_tools.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "tests/app/agent/relay/relay_fixture.hpp"

namespace qov::agent::tools {
namespace {

using WebTools = test::RelayTest;

// The two forms differ on the space. The query form writes it as +, so a literal + has to become
// %2B or "A+B" would read back as "A B"; the URL form writes it as %20. Both work byte by byte,
// which is why é, two bytes in UTF-8, yields two escapes.
TEST(WebToolsEncoding, QueryAndUrlForms) {
    EXPECT_EQ(percent_encode_query("async task book"), "async+task+book");
    EXPECT_EQ(percent_encode_query("A+B & C"), "A%2BB+%26+C");
    EXPECT_EQ(percent_encode_query("é"), "%C3%A9");
    EXPECT_EQ(percent_encode_query("-._~Az09"), "-._~Az09");
    // The explicit length keeps the leading NUL; a view built from the bare literal would stop
    // there and be empty.
    EXPECT_EQ(percent_encode_query(std::string_view("\0\xff", 2)), "%00%FF");
    EXPECT_EQ(percent_encode_url("https://docs.site.example/a b?x=1"),
              "https%3A%2F%2Fdocs.site.example%2Fa%20b%3Fx%3D1");
}

TEST_F(WebTools, SearchReplies) {
    struct Case {
        const char* name;
        test::ScriptedReply reply;
        std::string text;
    };
    // The last line of the body counts, so "second" wins, and pretty JSON, whose last line is a
    // lone brace, has no results. An empty results string is an answer of its own, not a missing
    // one. On an error status a message that is not blank is shown as sent; otherwise 401 and 403
    // ask for a sign-in and 503 names its status.
    const Case kCases[] = {
        {"last of two lines", {.body = "{\"results\":\"first\"}\n{\"results\":\"second\"}"}, "second"},
        {"final line break", {.body = "{\"results\":\"one\"}\r\n"}, "one"},
        {"pretty JSON", {.body = "{\n  \"results\": \"x\"\n}"}, "<web_search: no results>"},
        {"empty results", {.body = R"({"results":""})"}, ""},
        {"results not a string", {.body = R"({"results":[1]})"}, "<web_search: no results>"},
        {"empty body", {.body = ""}, "<web_search: no results>"},
        {"503 message", {.status = 503, .body = R"({"message":"search backend down"})"},
         "<web_search unavailable: search backend down>"},
        {"blank message", {.status = 503, .body = R"({"message":"  "})"},
         "<web_search unavailable: relay returned HTTP 503>"},
        {"401 without JSON", {.status = 401, .body = "nope", .content_type = "text/plain"},
         "<web_search unavailable: sign in to Qov to use web search>"},
        {"403", {.status = 403, .body = "{}"}, "<web_search unavailable: sign in to Qov to use web search>"},
        {"401 message kept untrimmed", {.status = 401, .body = R"({"message":" quota used "})"},
         "<web_search unavailable:  quota used >"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        relay.on("GET", "/v1/web_search?q=rust+async", c.reply);
        EXPECT_EQ(exec_web_search("rust async").text, c.text);
    }
}

TEST_F(WebTools, FetchSendsEncodedUrlWithSessionToken) {
    env.set("QOV_TOKEN", "tok-1");
    // The whole target travels as one parameter value, so its own colon, slashes and space must be
    // escaped.
    relay.on("GET", "/v1/web_fetch?url=https%3A%2F%2Fa.example%2Fx%20y", {.body = R"({"text":"page body"})"});
    EXPECT_EQ(exec_web_fetch("https://a.example/x y").text, "page body");
    EXPECT_EQ(relay.requests_to("/v1/web_fetch?url=https%3A%2F%2Fa.example%2Fx%20y").at(0).header("authorization"),
              "Bearer tok-1");

    // An empty URL is still sent; the answer comes from the reply, which has no text field.
    relay.on("GET", "/v1/web_fetch?url=", {.body = "{}"});
    EXPECT_EQ(exec_web_fetch("").text, "<web_fetch: empty response>");
    relay.on("GET", "/v1/web_fetch?url=x", {.status = 401, .body = ""});
    EXPECT_EQ(exec_web_fetch("x").text, "<web_fetch unavailable: sign in to Qov to fetch web pages>");
    relay.on("GET", "/v1/web_fetch?url=y", {.status = 500, .body = R"({"message":"fetch failed"})"});
    EXPECT_EQ(exec_web_fetch("y").text, "<web_fetch unavailable: fetch failed>");
}

TEST_F(WebTools, NoTokenSendsNoAuthorization) {
    relay.on("GET", "/v1/web_search?q=", {.body = R"({"results":"r"})"});
    EXPECT_EQ(exec_web_search("").text, "r");
    EXPECT_FALSE(relay.requests_to("/v1/web_search?q=").at(0).header("authorization"));
}

TEST_F(WebTools, RelayDown) {
    env.set("QOV_RELAY_URL", "http://127.0.0.1:1");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_web_search("q").text, "<web_search unavailable: cannot reach the Qov relay>");
    EXPECT_EQ(exec_web_fetch("u").text, "<web_fetch unavailable: cannot reach the Qov relay>");
    // The limit covers both calls together, so slow retries fail here even when the texts are
    // right.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

} // namespace
} // namespace qov::agent::tools
