// app/src/syntax/embedded_data.hpp
#pragma once
#include <string_view>
#include <vector>

namespace qov::syntax {

// A grammar file built into the program, with the scope name it declares.
struct EmbeddedGrammar {
    std::string_view file;        // "cpp"
    std::string_view scope_name;  // "source.cpp"
    std::string_view json;
};

const std::vector<EmbeddedGrammar>& embedded_grammars();

// The base16 schemes built into the program, as their package's JavaScript
// modules ("mocha", "ocean").
std::string_view embedded_scheme(std::string_view name);

} // namespace qov::syntax
