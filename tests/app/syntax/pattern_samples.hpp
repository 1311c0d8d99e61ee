// tests/app/syntax/pattern_samples.hpp
// The built-in grammars' patterns and their samples' lines, for the tests
// that hold a reading of patterns against every match the samples give.
#pragma once
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/src/syntax/embedded_data.hpp"

// Oniguruma's header and the POSIX <regex.h> that gtest includes define the
// same struct: Oniguruma's names are kept apart.
#include <cstdarg>
#include <cstddef>
namespace onig {
#include <oniguruma.h>
}
using onig::OnigRegex;

// The library's data as the highlighter gets it (platform/src/onig_on_demand.hpp), declared
// with Oniguruma's names kept apart.
namespace qov::platform {
onig::OnigEncoding onig_utf8_encoding();
onig::OnigSyntaxType* onig_default_syntax();
} // namespace qov::platform

namespace qov::syntax::test {

// A pattern compiled as the highlighter compiles it; none when refused.
inline OnigRegex compile_oniguruma(const std::string& pattern) {
    static const bool initialised = [] {
        onig::OnigEncoding encodings[] = {platform::onig_utf8_encoding()};
        return onig::onig_initialize(encodings, 1) == ONIG_NORMAL;
    }();
    (void)initialised;
    OnigRegex reg = nullptr;
    onig::OnigErrorInfo error;
    const auto* p = reinterpret_cast<const onig::OnigUChar*>(pattern.data());
    if (onig::onig_new(&reg, p, p + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, platform::onig_utf8_encoding(),
                       platform::onig_default_syntax(), &error) != ONIG_NORMAL)
        return nullptr;
    return reg;
}

inline void gather_patterns(const nlohmann::json& j, std::set<std::string>& out) {
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            if ((key == "match" || key == "begin" || key == "end" || key == "while") && value.is_string())
                out.insert(value.get<std::string>());
            else gather_patterns(value, out);
        }
    } else if (j.is_array()) {
        for (const auto& value : j) gather_patterns(value, out);
    }
}

struct GrammarSample {
    std::string grammar;
    std::set<std::string> patterns;
    std::vector<std::string> lines;  // each with its line end
};

inline std::vector<GrammarSample> builtin_grammar_samples() {
    const std::pair<const char*, const char*> samples[] = {
        {"cpp", "sample.cpp"},      {"python", "sample.py"},   {"rust", "sample.rs"},        {"typescript", "sample.ts"},
        {"go", "sample.go"},        {"markdown", "sample.md"}, {"shellscript", "sample.sh"}, {"yaml", "sample.yaml"},
        {"diff", "sample.diff"},    {"json", "sample.json"},   {"toml", "sample.toml"},      {"make", "sample.mk"},
    };
    std::vector<GrammarSample> out;
    for (const auto& [file, sample] : samples) {
        GrammarSample& g = out.emplace_back();
        g.grammar = file;
        for (const EmbeddedGrammar& grammar : embedded_grammars())
            if (grammar.file == file) gather_patterns(nlohmann::json::parse(grammar.json), g.patterns);
        std::ifstream in(std::string(QOV_SYNTAX_SAMPLES) + "/" + sample, std::ios::binary);
        for (std::string line; std::getline(in, line);) g.lines.push_back(line + "\n");
    }
    return out;
}

} // namespace qov::syntax::test
