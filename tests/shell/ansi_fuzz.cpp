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

// Any bytes: no crash, no escape, CR or backspace left in the text, the views
// of the same input agree with each other, and feeding it in two chunks cut
// anywhere gives the same lines as feeding it whole.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qov::shell;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string stripped = strip_ansi(input);
    require(stripped.find('\x1b') == std::string::npos);
    require(stripped.find('\r') == std::string::npos);
    require(stripped.find('\b') == std::string::npos);

    const StyledText whole = ansi_lines(input);
    LineStore chunked;
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    chunked.feed(input.substr(0, cut));
    chunked.feed(input);
    require(chunked.lines(input) == whole.lines());

    // The lines joined by LF give the stripped text less one final LF.
    std::string from_lines;
    bool first = true;
    for (const StyledLine& line : whole) {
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
