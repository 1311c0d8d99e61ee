// app/src/crash/crash_report.hpp
#pragma once
#include <string>
#include <string_view>

namespace qov::crash {

// Placeholder until crash reports are built: the panic hook's reporter,
// called with the failure text on the failing thread. Writes nothing yet.
void write_crash_report(std::string_view message);

// A copy of `text` in which every match of the eight fixed redaction patterns
// (secret-like assignments, vendor API keys, relay session tokens, PEM
// private-key markers, e-mail addresses) is replaced by "[REDACTED]".
// Thread-safe; the patterns are compiled once, on first use.
std::string redact_secrets(std::string_view text);

} // namespace qov::crash
