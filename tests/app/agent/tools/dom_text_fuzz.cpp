#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/src/agent/tools/browser.hpp"
#include "app/src/agent/text/tool_text.hpp"

// Any page bytes: no exception, no out-of-bounds read, and a page that is
// valid UTF-8 gives valid UTF-8 text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string text = qov::agent::tools::dom_to_text(page);
    qov::agent::text::Utf8Validator page_check;
    page_check.feed(page);
    if (page_check.is_valid_at_end()) {
        qov::agent::text::Utf8Validator text_check;
        text_check.feed(text);
        if (!text_check.is_valid_at_end()) std::abort();
    }
    return 0;
}
