// tests/app/records/usage_test.cpp
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/src/records/usage.hpp"

namespace qov::records {
namespace {

// The members stand without braces and the last has no comma after it, so text put in front of
// them has to bring its own ", ". Keys left out here, such as `prompt_tokens` and `legs`, may be
// absent from a document and then read as zero.
constexpr const char* kRequired =
    R"("tool_calls": 3, "model": "m1", "context_used_pct": 42, "files_changed": 1, )"
    R"("commands_executed": 2, "time_to_first_token_ms": 900, "total_ms": 5000)";

// `more` goes in front, so its members are read before the required ones: `"legs": -1, ` gives
// `{"legs": -1, "tool_calls": 3, ...}`. In the repeated-key case it is therefore the `model` of
// kRequired that is the duplicate.
std::string with_required(const std::string& more) { return "{" + more + kRequired + "}"; }

// These values repeat kRequired by hand, so a change to one needs the same change to the other.
// Fields not set here keep their defaults, which the documents rely on when they leave those keys
// out. 42 has an exact float form, so comparing records with == is sound.
UsageView required_only() {
    UsageView u;
    u.tool_calls = 3;
    u.model = "m1";
    u.context_used_pct = 42.0f;
    u.files_changed = 1;
    u.commands_executed = 2;
    u.time_to_first_token_ms = 900;
    u.total_ms = 5000;
    return u;
}

// `prompt_tokens` comes last with a default, so that a row can leave it out when it expects an
// error or a zero count.
struct UsageCase {
    const char* name;
    std::string document;
    const char* error;  // nullptr: reads as required_only() with `prompt_tokens` below
    std::uint32_t prompt_tokens = 0;
};

// 4294967295 is 2^32 - 1 and must fit, while one more has to be refused instead of wrapping to 0.
// `{"tool_calls": 1}` gets past the first required key, so the error names the next one, `model`.
// In the short array the five elements fill the four token and leg counts and `route_reason`; the
// sixth field, `tool_calls`, is required, so the reader reports length 5.
const UsageCase kUsageCases[] = {
    {"required keys only", with_required(""), nullptr},
    {"unknown key with a deep value", with_required(R"("extra": {"a": [[{}], {"b": null}]}, )"), nullptr},
    {"largest 32-bit count", with_required(R"("prompt_tokens": 4294967295, )"), nullptr, 4294967295u},
    {"missing model", R"({"tool_calls": 1})", "missing field `model`"},
    {"first missing key in order", "{}", "missing field `tool_calls`"},
    {"count above 32 bits", with_required(R"("prompt_tokens": 4294967296, )"),
     "invalid value: integer `4294967296`, expected u32"},
    {"negative count", with_required(R"("legs": -1, )"), "invalid value: integer `-1`, expected u32"},
    {"fractional count", with_required(R"("legs": 1.5, )"), "invalid type: floating point `1.5`, expected u32"},
    {"null count", with_required(R"("legs": null, )"), "invalid type: null, expected u32"},
    {"null text", with_required(R"("route_reason": null, )"), "invalid type: null, expected a string"},
    {"repeated key", with_required(R"("model": "m1", )"), "duplicate field `model`"},
    {"short array form reaching a required field", R"([1, 2, 3, 4, "why"])",
     "invalid length 5, expected struct UsageView with 14 elements"},
    {"second value after the record", with_required("") + " {}", "trailing characters"},
    {"string instead of the record", R"("usage")", "invalid type: string \"usage\", expected struct UsageView"},
};

TEST(Usage, ReadsDocumentsOrFails) {
    for (const UsageCase& c : kUsageCases) {
        SCOPED_TRACE(c.name);
        const ReadResult<UsageView> read = read_json<UsageView>(c.document);
        if (c.error != nullptr) {
            // An ASSERT ends the whole test, not just this case: calling error() or value() on the
            // wrong kind of result would make no sense. The trace names the case that stopped it.
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().text, c.error);
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error().message();
        // The whole record is compared, so the unknown-key case also shows that the skipped value
        // did not spill into a known field.
        UsageView want = required_only();
        want.prompt_tokens = c.prompt_tokens;
        EXPECT_EQ(read.value(), want);
    }
}

TEST(Usage, ArrayFormAndLargeTimes) {
    // An array gives the fields by position, all fourteen in the order write_json uses below. The
    // last two are 2^64 - 1 and 2^32: times take 64 bits, whereas the counts stop at 32.
    const ReadResult<UsageView> read =
        read_json<UsageView>(R"([1, 2, 3, 4, "r", 5, "m", 0.5, 6, 7, 8, 9, 18446744073709551615, 4294967296])");
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->route_reason, "r");
    EXPECT_EQ(read->time_to_first_token_ms, 18446744073709551615u);
    EXPECT_EQ(read->total_ms, 4294967296u);
}

// A holder with an optional usage, as a transcript item holds one.
struct Answer {
    std::optional<UsageView> usage;
};
// The description is built on the first call and shared by reference afterwards. With
// null_if_missing, a null and an absent key both read as an empty optional, and an empty optional
// is written as null.
inline const auto& describe(Tag<Answer>) {
    static const auto d = record<Answer>("Answer", null_if_missing("usage", &Answer::usage));
    return d;
}

TEST(Usage, NestedOptionalUsage) {
    EXPECT_FALSE(read_json<Answer>(R"({"usage": null})")->usage.has_value());
    EXPECT_FALSE(read_json<Answer>("{}")->usage.has_value());
    // Null is allowed for the usage as a whole but not for a count inside it, so this has to fail
    // and not quietly give an empty usage.
    const ReadResult<Answer> null_inside = read_json<Answer>(R"({"usage": {"legs": null}})");
    ASSERT_FALSE(null_inside.ok());
    EXPECT_EQ(null_inside.error().text, "invalid type: null, expected u32");

    Answer answer{required_only()};
    answer.usage->route_reason = "cheap";
    const std::string text = write_json(answer);
    // Fields left at zero are written too, and the float keeps its decimal point as 42.0. The text
    // ends at the closing brace without a newline.
    EXPECT_EQ(text,
              "{\n"
              "  \"usage\": {\n"
              "    \"prompt_tokens\": 0,\n"
              "    \"completion_tokens\": 0,\n"
              "    \"cached_tokens\": 0,\n"
              "    \"legs\": 0,\n"
              "    \"route_reason\": \"cheap\",\n"
              "    \"tool_calls\": 3,\n"
              "    \"model\": \"m1\",\n"
              "    \"context_used_pct\": 42.0,\n"
              "    \"files_changed\": 1,\n"
              "    \"diff_adds\": 0,\n"
              "    \"diff_dels\": 0,\n"
              "    \"commands_executed\": 2,\n"
              "    \"time_to_first_token_ms\": 900,\n"
              "    \"total_ms\": 5000\n"
              "  }\n"
              "}");
    const ReadResult<Answer> back = read_json<Answer>(text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    // Two optionals are compared, so an empty usage read back would fail here as well.
    EXPECT_EQ(back->usage, answer.usage);
    EXPECT_EQ(write_json(Answer{}), "{\n  \"usage\": null\n}");
}

} // namespace
} // namespace qov::records
