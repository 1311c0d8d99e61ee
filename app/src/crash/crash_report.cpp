// app/src/crash/crash_report.cpp
#include "app/src/crash/crash_report.hpp"

#include <nlohmann/json.hpp>

#include "platform/src/file_io.hpp"

namespace qov::crash {

std::string crash_report_json(const CrashFacts& facts) {
    const nlohmann::json report = {{"event", "panic"},
                                   {"location", facts.location},
                                   {"message", redact_secrets(facts.message)},
                                   {"thread", facts.thread},
                                   {"version", QOV_VERSION}};
    // A message cut inside a character must not stop the report.
    return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_crash_report(const std::filesystem::path& folder, std::int64_t unix_seconds, const CrashFacts& facts) {
    try {
        const std::string text = crash_report_json(facts);
        const std::string name = "crash-" + std::to_string(unix_seconds < 0 ? 0 : unix_seconds) + ".json";
        (void)platform::write_file_atomic(
            folder / name, text, {.access = platform::FileAccess::OwnerOnly, .parents = platform::ParentFolders::Create});
    } catch (...) {
        // A report is never worth a second failure.
    }
}

} // namespace qov::crash
