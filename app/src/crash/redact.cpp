// app/src/crash/redact.cpp
#include <array>
#include <memory>

#include <re2/re2.h>

#include "app/src/crash/crash_report.hpp"

namespace qov::crash {
namespace {

constexpr std::string_view kRedacted = "[REDACTED]";

// Whitespace in the Unicode sense: RE2's \s is ASCII only, \p{Z} adds the
// separators (no-break space and friends).
#define QOV_WS "[\\s\\p{Z}]"
#define QOV_NON_WS "[^\\s\\p{Z}]"

// A value in double or single quotes, escapes included, runs to its closing
// quote on the same line.
#define QOV_QUOTED "\"(?:[^\"\\\\\n]|\\\\.)*\"|'(?:[^'\\\\\n]|\\\\.)*'"

// In this order; each works on the previous one's result. Only the first
// ignores case. It lets a quote close the name (JSON's "password":"x"),
// takes an authorization scheme word before the value along with it, so
// "Authorization: Bearer x" keeps no x, and a quoted value whole, spaces and
// all. Vendor prefixes are the vendors' published ones; "qov_" is the relay's
// session-token prefix.
constexpr std::array<const char*, 8> kPatterns = {
    "(?i)(?:api[_-]?key|secret|password|token|bearer|authorization|private[_-]?key)[\"']?" QOV_WS
    "*[=:]" QOV_WS "*(?:(?:bearer|basic|token)" QOV_WS "+)?(?:" QOV_QUOTED "|" QOV_NON_WS "+)",
    "sk-ant-[A-Za-z0-9_-]{16,}",
    "sk-(?:proj|svcacct|admin)-[A-Za-z0-9_-]{16,}|sk-[A-Za-z0-9]{16,}",
    "ghp_[A-Za-z0-9]{20,}",
    "AIza[A-Za-z0-9_-]{20,}",
    "qov_[A-Za-z0-9._-]{10,}",
    "-----BEGIN [A-Z ]*PRIVATE KEY-----",
    "[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}",
};

#undef QOV_QUOTED
#undef QOV_WS
#undef QOV_NON_WS

using CompiledPatterns = std::array<std::unique_ptr<const re2::RE2>, kPatterns.size()>;

const CompiledPatterns& compiled_patterns() {
    static const CompiledPatterns patterns = [] {
        CompiledPatterns compiled;
        for (std::size_t i = 0; i < kPatterns.size(); ++i) compiled[i] = std::make_unique<const re2::RE2>(kPatterns[i]);
        return compiled;
    }();
    return patterns;
}

} // namespace

std::string redact_secrets(std::string_view text) {
    std::string result(text);
    for (const auto& pattern : compiled_patterns()) re2::RE2::GlobalReplace(&result, *pattern, kRedacted);
    return result;
}

} // namespace qov::crash
