// app/src/crash/crash_report.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qov::crash {

// One crash report: where, on which thread and what happened. The message is
// redacted when the report is written.
struct CrashFacts {
    std::string location;  // "{file}:{line}"
    std::string thread;    // "unnamed" when the thread has none
    std::string message;   // empty when the failure carried no text
};

// The report as one line of compact JSON, keys in byte order, no line break.
std::string crash_report_json(const CrashFacts& facts);

// Writes "crash-{seconds}.json" in `folder` (created with its parents),
// replacing a report of the same second. Every failure is swallowed.
void write_crash_report(const std::filesystem::path& folder, std::int64_t unix_seconds, const CrashFacts& facts);

// A copy of `text` in which every match of the eight fixed redaction patterns
// (secret-like assignments, vendor API keys, relay session tokens, PEM
// private-key markers, e-mail addresses) is replaced by "[REDACTED]".
// Thread-safe; the patterns are compiled once, on first use.
std::string redact_secrets(std::string_view text);

} // namespace qov::crash
