// app/src/review/definition_search.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qov::review {

// A likely definition found with git grep, for hovers and jumps when no
// language server answers.
struct GrepDefinition {
    std::string path;     // relative to the root, as it is on disk
    std::string summary;  // the comment block above it, else its own line; at most 240 bytes + "…"
    std::uint64_t line = 0;
};

// The first tracked line where one of fn, def, function, class, struct,
// enum, trait, type, impl is followed by the whole symbol. Runs git: a
// worker thread only.
std::optional<GrepDefinition> find_definition_by_grep(const std::filesystem::path& root, const std::string& symbol);

// The summary of a hit from the lines of its file (1-based hit line).
std::string definition_summary(const std::string& file_text, std::uint64_t line, const std::string& code_line);

} // namespace qov::review
