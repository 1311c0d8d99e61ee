#include "app/src/crash/crash_report.hpp"

#include <gtest/gtest.h>

namespace qov::crash {
namespace {

TEST(Redaction, Patterns) {
    struct Case {
        const char* name;
        std::string_view input, expected;
    };
    const Case cases[] = {
        {"no match", "plain text, nothing here", "plain text, nothing here"},
        {"assignment swallows the comma", "password=hunter2, then more", "[REDACTED] then more"},
        {"any case, either separator", "API-KEY : abc", "[REDACTED]"},
        {"name inside a longer word", "my_token=xyz", "my_[REDACTED]"},
        {"across a line break", "secret:\n  value", "[REDACTED]"},
        {"anthropic key", "k sk-ant-abcdefghijklmnop0123 x", "k [REDACTED] x"},
        {"openai key", "sk-abcdefghijklmnop1234", "[REDACTED]"},
        {"github token", "ghp_abcdefghijklmnopqrstu1", "[REDACTED]"},
        {"google key", "AIzaabcdefghijklmnopqrst_-", "[REDACTED]"},
        {"relay token", "qov_abc.def-123", "[REDACTED]"},
        {"pem marker only", "-----BEGIN RSA PRIVATE KEY-----\nMIIE", "[REDACTED]\nMIIE"},
        {"e-mail", "mail a.b+c@example.co.uk now", "mail [REDACTED] now"},
        {"short keys stay", "sk-short ghp_short", "sk-short ghp_short"},
        {"scheme word goes with the value", "Authorization: Bearer abc123 next", "[REDACTED] next"},
        {"basic and token schemes", "authorization=Basic dXNlcg== token: Token t0k", "[REDACTED] [REDACTED]"},
        {"project-scoped openai key", "key sk-proj-Ab_cd-EFghijklmnop12 x", "key [REDACTED] x"},
        {"service-account openai key", "sk-svcacct-abcdefghijklmnop_-12", "[REDACTED]"},
        {"json member: a quote closes the name", "{\"password\":\"hunter2\"}", "{\"[REDACTED]}"},
        {"quoted value runs to its closing quote", "password = \"hunter 2\" after", "[REDACTED] after"},
        {"single quotes and an escaped quote", "{\"api_key\": 'x \\' y', \"n\": 1}", "{\"[REDACTED], \"n\": 1}"},
        {"an unclosed quote ends at white space", "password=\"open quote", "[REDACTED] quote"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact_secrets(c.input), c.expected);
    }
}

} // namespace
} // namespace qov::crash
