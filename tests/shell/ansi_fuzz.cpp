#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/src/ansi.hpp"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

} // namespace

// Any bytes: no crash, no escape or CR left in the text, and the three views of
// the same input agree with each other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::shell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string stripped = strip_ansi(input);
    require(stripped.find('\x1b') == std::string::npos);
    require(stripped.find('\r') == std::string::npos);

    std::string joined;
    for (const StyledSpan& span : parse_ansi(input)) {
        require(!span.text.empty());
        joined += span.text;
    }
    require(joined == stripped);

    // The lines joined by LF give the stripped text less one final LF.
    std::string from_lines;
    bool first = true;
    for (const StyledLine& line : ansi_lines(input)) {
        std::string line_text;
        for (const StyledSpan& span : line.spans) {
            require(!span.text.empty() && span.text.find('\n') == std::string::npos);
            line_text += span.text;
        }
        require(line_text == line.text);
        if (!first) from_lines += '\n';
        from_lines += line.text;
        first = false;
    }
    std::string_view expected = stripped;
    if (!expected.empty() && expected.back() == '\n') expected.remove_suffix(1);
    require(from_lines == expected);
    return 0;
}
