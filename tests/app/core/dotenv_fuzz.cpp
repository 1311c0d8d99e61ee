/*
 * Parses arbitrary bytes as a dotenv file, writes the entries back as single-quoted assignments
 * and requires the second parse to give the same pairs in the same order.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/src/core/dotenv.hpp"

namespace {

void require(bool holds) {
    // Aborting is what the fuzzer records as a crash, also in builds where assert() is compiled
    // out.
    if (!holds) std::abort();
}

bool is_name(std::string_view name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        // Digits and dots may follow but not lead: A.1 passes, 1A doesn't.
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '.')))) return false;
    }
    return true;
}

} // namespace

// Any bytes: no crash, only well-formed names, and what was read survives a
// round trip through single-quoted assignments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::core;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    DotenvEntries kept;
    std::string rewritten;
    for (const auto& [name, value] : parse_dotenv(input)) {
        require(is_name(name));
        // A single-quoted value can't contain its own quote, so such entries are left out of both
        // sides.
        if (value.find('\'') != std::string::npos) continue;
        kept.emplace_back(name, value);
        rewritten += name + "='" + value + "'\n";
    }
    require(parse_dotenv(rewritten) == kept);
    return 0;
}
