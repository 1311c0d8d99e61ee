#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/src/agent/text/tool_text.hpp"

namespace {

std::size_t depth_of(const nlohmann::json& value) {
    std::size_t deepest = 0;
    if (value.is_structured())
        for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
    return value.is_structured() ? deepest + 1 : 0;
}

} // namespace

// Any bytes: the bounded parse never builds a value deeper than the limit,
// and refuses nothing shallower that nlohmann reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::agent::text;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const nlohmann::json value = parse_json_bounded(text);
    if (!value.is_discarded() && depth_of(value) > kJsonDepthLimit) std::abort();
    if (value.is_discarded() && !is_json_too_deep(text)) {
        if (!nlohmann::json::parse(text, nullptr, false).is_discarded()) std::abort();
    }
    return 0;
}
