// app/src/agent/tools/pdf/html_page.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/tools/pdf/markdown_tree.hpp"

namespace qov::agent::tools::pdf {

// Markdown to one standalone HTML page for the external renderers: the
// style sheet inline, local images as data URLs, code coloured with inline
// styles. Raw HTML never passes; only the headings and images in it are
// rebuilt. Never fails.

std::string markdown_to_html(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir);
// The same from a parsed tree, which is changed while the page is rendered
// and left as parsed, so the typesetting markup can be made from it too.
std::string markdown_to_html(MarkdownTree& tree, std::string_view title, const std::filesystem::path& base_dir);

// "&", "<", ">" and double quotes; safe as element text and attribute value.
std::string html_escape(std::string_view text);
std::string image_html(std::string_view destination, std::string_view description, const std::filesystem::path& base_dir);
// The value of a three-letter attribute ("src", "alt") in one tag's text.
std::string html_attr(std::string_view tag, std::string_view name);
// The headings and images of a raw HTML fragment, rebuilt and escaped.
std::string salvage_raw_html(std::string_view html, const std::filesystem::path& base_dir);

} // namespace qov::agent::tools::pdf
