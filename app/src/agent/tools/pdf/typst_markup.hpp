// app/src/agent/tools/pdf/typst_markup.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/src/agent/tools/pdf/markdown_tree.hpp"

namespace qov::agent::tools::pdf {

// Markdown to Typst markup for the built-in engine, with the image files the
// markup names. Never fails: an image that cannot be embedded becomes a grey
// note in the document.

struct TypstImage {
    std::string virtual_path;  // "/img{n}.{png|jpg|gif|svg}"
    std::string bytes;
};

struct TypstDocument {
    std::string markup;
    std::vector<TypstImage> images;
};

TypstDocument markdown_to_typst(std::string_view markdown, std::string_view title, const std::filesystem::path& base_dir);
// The same from the tree parsed from `markdown`.
TypstDocument markdown_to_typst(const MarkdownTree& tree, std::string_view markdown, std::string_view title,
                                const std::filesystem::path& base_dir);

// Backslashes doubled, then double quotes escaped: safe inside a markup string.
std::string typst_escape(std::string_view text);
// A backslash before each character markup would read as syntax.
std::string escape_markup_text(std::string_view text);
// A coloured pill for a status word, or none.
std::optional<std::string> badge_markup(std::string_view text);

} // namespace qov::agent::tools::pdf
