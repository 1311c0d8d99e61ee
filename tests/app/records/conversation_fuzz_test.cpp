// tests/app/records/conversation_fuzz_test.cpp
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fuzz_driver.hpp"
#include "tests/support/temp_dir.hpp"

// Drives the fuzz entry point declared here as an ordinary gtest case. The starting inputs are the
// contents of every entry in the fixtures folder plus a few small hand-written documents, which
// run_fuzz_rounds receives together with the entry point.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(__FILE__).parent_path() / "fixtures";

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(kFixtures))
        out.push_back(qov::test::read_file(entry.path()));
    out.push_back(R"({"event": "tool_calls", "calls": [["1", "n", "{}"]], "usage": {"prompt_tokens": 1, "completion_tokens": 2}})");
    out.push_back(R"(["done", [1, 2, 3]])");
    out.push_back(R"({"name": "n", "description": "d", "command": "c"})");
    out.push_back(R"({"title": "t", "description": "d", "body": "b"})");
    out.push_back(R"({"title": "t", "created_epoch": 1, "items": [{"Tool": ["t", "d", {"Ok": null}]}, {"Shell": ["c", "o", 1]}]})");
    // 3.5e38 lies just above the largest finite 32-bit float, about 3.4028235e38, so this seed
    // starts at the edge of that range.
    out.push_back(R"({"title": "t", "created_epoch": 1, "items": [{"Assistant": ["a", "", true, null, null, 3.5e38]}]})");
    return out;
}

TEST(RecordReadersFuzz, MutatedDocumentsNeverCrash) {
    qov::test::run_fuzz_rounds(LLVMFuzzerTestOneInput, seeds(), 50000);
}

} // namespace
