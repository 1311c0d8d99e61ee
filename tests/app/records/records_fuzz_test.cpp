// tests/app/records/records_fuzz_test.cpp
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"
#include "tests/support/temp_dir.hpp"

// Hands a fixed list of seed documents, a round count and the libFuzzer-style entry point to the
// shared fuzz driver, so the entry point runs inside an ordinary test. No result is compared: the
// test passes once the driver returns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr int kRounds = 40000;

TEST(RecordsFuzz, MutatedDocumentsNeverCrashAReader) {
    const std::filesystem::path fixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";
    // Several seeds sit at limits: 1e39 exceeds a 32-bit float, 18446744073709551615 and
    // 4294967295 are the largest 64-bit and 32-bit unsigned values, and 130 brackets nest deeper
    // than 128 levels.
    const std::vector<std::string> seeds = {
        qov::test::read_file(fixtures / "default_settings.json"),
        R"({"theme": {"light": null}, "zoom": 1e39, "old": [[{"a": "\u00e9\n"}]], "max_blocks": 18446744073709551615})",
        R"(["system", 1.5, 30, true])",
        R"({"use_vertical_tabs": true, "view_as": "tabs", "compact_subtitle": "branch", "density": {"expanded": null}})",
        R"({"tool_calls": 3, "model": "m", "context_used_pct": 42, "files_changed": 1, "commands_executed": 2,
            "time_to_first_token_ms": 900, "total_ms": 5000, "route_reason": "\"why\"", "legs": 4294967295})",
        "[1, 2, 3, 4, \"r\", 5, \"m\", -0.5e-3, 6, 7, 8, 9, 10, 11]",
        std::string(130, '[') + std::string(130, ']'),
    };
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds, kRounds);
    SUCCEED();
}

} // namespace
