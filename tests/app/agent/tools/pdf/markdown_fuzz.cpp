#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/src/agent/tools/pdf/html_page.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An address a browser runs as script: it reads numeric character
// references, drops tabs and line breaks, and skips leading blanks.
bool is_script_address(std::string_view value) {
    std::string seen;
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (value.substr(at, 2) == "&#") {
            const bool hex = at + 2 < value.size() && value[at + 2] == 'x';
            std::size_t end = at + (hex ? 3 : 2);
            unsigned code = 0;
            while (end < value.size() && std::isxdigit(static_cast<unsigned char>(value[end])) &&
                   (hex || std::isdigit(static_cast<unsigned char>(value[end])))) {
                const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(value[end])));
                code = code * (hex ? 16 : 10) + static_cast<unsigned>(d <= '9' ? d - '0' : d - 'a' + 10);
                if (code > 0x10ffff) break;
                ++end;
            }
            if (end > at + (hex ? 3 : 2) && code < 0x80) {
                seen += static_cast<char>(code);
                at = end < value.size() && value[end] == ';' ? end : end - 1;
                continue;
            }
        }
        seen += value[at];
    }
    std::string address;
    for (char c : seen)
        if (c != '\t' && c != '\n' && c != '\r') address += c;
    const std::size_t start = address.find_first_not_of(std::string_view(" \f\v\0", 4));
    return start != std::string::npos && lower(address.substr(start)).starts_with("javascript:");
}

// A tag that runs code: a script, an event handler attribute or a
// javascript: address. Text is escaped, so every '<' left opens a real tag.
bool runs_code(std::string_view tag) {
    const std::string t = lower(tag);
    if (t.starts_with("<script")) return true;
    std::size_t at = 1;
    while (at < t.size() && !std::isspace(static_cast<unsigned char>(t[at]))) ++at;
    while (at < t.size()) {
        while (at < t.size() && (std::isspace(static_cast<unsigned char>(t[at])) || t[at] == '/')) ++at;
        const std::size_t name_start = at;
        while (at < t.size() && t[at] != '=' && t[at] != '/' && !std::isspace(static_cast<unsigned char>(t[at]))) ++at;
        const std::string name = t.substr(name_start, at - name_start);
        if (name.starts_with("on")) return true;
        if (at >= t.size() || t[at] != '=') continue;
        ++at;
        std::string value;
        if (at < t.size() && (t[at] == '"' || t[at] == '\'')) {
            const std::size_t end = t.find(t[at], at + 1);
            value = t.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end == std::string::npos ? t.size() : end + 1;
        } else {
            const std::size_t start = at;
            while (at < t.size() && !std::isspace(static_cast<unsigned char>(t[at]))) ++at;
            value = t.substr(start, at - start);
        }
        if ((name == "href" || name == "src") && is_script_address(value)) return true;
    }
    return false;
}

} // namespace

// Any markdown a model writes: both documents are made without a crash, and
// the page never carries a script or an event handler the text brought.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view markdown(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    (void)qov::agent::tools::pdf::markdown_to_typst(markdown, "Report", base);
    qov::agent::tools::pdf::MarkdownTree tree = qov::agent::tools::pdf::parse_markdown(markdown);
    const std::string page = qov::agent::tools::pdf::markdown_to_html(tree, "Report", base);
    // The page puts the tree it borrowed back as parsed. No relative image
    // is found from there, so no counter number differs between the two.
    const std::filesystem::path nowhere = "/nonexistent";
    if (qov::agent::tools::pdf::markdown_to_typst(tree, markdown, "Report", nowhere).markup !=
        qov::agent::tools::pdf::markdown_to_typst(markdown, "Report", nowhere).markup)
        std::abort();
    for (std::size_t open = page.find('<'); open != std::string::npos; open = page.find('<', open + 1)) {
        const std::size_t close = page.find('>', open);
        if (runs_code(std::string_view(page).substr(open, close == std::string::npos ? close : close - open)))
            std::abort();
    }
    return 0;
}
