// app/src/lsp/lsp_results.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qov::lsp {

// The pure conversions around the language-server client: URIs, language
// ids, the diagnostics kept, and what the review page reads of answers.

struct LspDiagnostic {
    std::string message;
    std::uint64_t line = 0;      // 1-based
    std::uint64_t severity = 1;  // 1 is an error; 1 when the server sends none
};

// "file://" and the path with every byte outside RFC 3986's unreserved set
// and "/" percent-encoded; servers send "%C3%A9" and "%23" back.
std::string path_to_file_uri(std::string_view path);
// Drops "file://" and decodes "%XX" escapes; a malformed escape stays as it is.
std::string file_uri_to_path(std::string_view uri);

// The language id of a file extension (without the dot), compared exactly.
std::string lsp_language_id(std::string_view extension);

// One element of a publishDiagnostics "diagnostics" array, or nothing when
// it has no non-negative start line or no message.
std::optional<LspDiagnostic> read_lsp_diagnostic(const nlohmann::json& element);

// A bare string, or the "value" of a markup or marked-string object.
std::optional<std::string> hover_item_text(const nlohmann::json& item);
// The first eight lines of a hover answer's text without code fences and
// "---" rules, trimmed, at most 500 bytes (then "…"); nothing when empty.
std::optional<std::string> lsp_hover_text(const nlohmann::json& response);

struct DefinitionTarget {
    std::string path;
    std::uint64_t line = 0;  // 1-based
};
// The first location (or location link) of a definition answer.
std::optional<DefinitionTarget> parse_definition_result(const nlohmann::json& response);

} // namespace qov::lsp
