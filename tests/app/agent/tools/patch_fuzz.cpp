#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/tools/patches.hpp"

namespace {

// Parts of the input between NUL bytes: the file's text, then old and new
// strings in turn.
std::vector<std::string_view> parts_of(std::string_view input) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t cut = input.find('\0', at);
        parts.push_back(input.substr(at, cut == std::string_view::npos ? std::string_view::npos : cut - at));
        if (cut == std::string_view::npos) return parts;
        at = cut + 1;
    }
}

} // namespace

// Any text and edits: a patch applies whole or is refused, and a text
// differs from itself nowhere.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::agent;
    using namespace qov::agent::tools;
    const std::vector<std::string_view> parts = parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<turn::PatchEdit> edits;
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) edits.push_back({std::string(parts[i]), std::string(parts[i + 1])});
    const std::string_view text = parts[0];
    const turn::LineDiff same = tools::diff_lines(text, text);
    if (same.adds != 0 || same.dels != 0) std::abort();
    const auto patched = exec_apply_patch(text, edits);
    if (const auto* after = std::get_if<std::string>(&patched)) {
        (void)tools::diff_lines(text, *after);
    }
    return 0;
}
