// tests/app/agent/relay/wire_message_test.cpp
#include "app/src/agent/relay/wire_message.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qov::agent::relay {
namespace {

// Every message is compared with its exact text, so a renamed key or a changed escape fails here.
// Keys come out in alphabetical order, and content is written even when it is empty.
TEST(WireMessage, GoldenTexts) {
    struct Case {
        const char* name;
        WireMessage message;
        const char* text;
    };
    // Absent parts leave no key, while a call id that is present but empty is written as "". Tool
    // arguments stay a JSON string, so their quotes are escaped. The invalid byte becomes U+FFFD;
    // its literal is split because the hex escape would otherwise swallow the b after it.
    const Case cases[] = {
        {"assistant asking for a tool",
         {.role = "assistant", .tool_calls = {{"c1", "read_file", R"({"path":"a"})"}}},
         R"({"content":"","role":"assistant","tool_calls":[{"arguments":"{\"path\":\"a\"}","id":"c1","name":"read_file"}]})"},
        {"tool answer", {.role = "tool", .content = "ok", .tool_call_id = "c1"},
         R"({"content":"ok","role":"tool","tool_call_id":"c1"})"},
        {"present empty call id", {.role = "tool", .tool_call_id = ""}, R"({"content":"","role":"tool","tool_call_id":""})"},
        {"images and files",
         {.role = "user", .content = "see", .images = {{"image/png", "iVBO"}}, .files = {{"application/pdf", "JVBE", "a.pdf"}}},
         R"({"content":"see","files":[{"data_b64":"JVBE","media_type":"application/pdf","name":"a.pdf"}],)"
         R"("images":[{"data_b64":"iVBO","media_type":"image/png"}],"role":"user"})"},
        {"bad UTF-8 replaced", {.role = "user", .content = "a\xff" "b\n\"é"}, "{\"content\":\"a\xef\xbf\xbd" "b\\n\\\"é\",\"role\":\"user\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relay_json_text(serialize_wire_message(c.message)), c.text);
    }
    // A list becomes a JSON array in the order given.
    EXPECT_EQ(relay_json_text(serialize_wire_messages({{.role = "system"}, {.role = "user", .content = "hi"}})),
              R"([{"content":"","role":"system"},{"content":"hi","role":"user"}])");
}

} // namespace
} // namespace qov::agent::relay
