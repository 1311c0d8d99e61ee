// app/src/syntax/embedded_data.cpp
#include "app/src/syntax/embedded_data.hpp"

// The files are placed in the read-only data section by the assembler; each
// is followed by a NUL byte. QOV_SYNTAX_DATA_DIR is the npm folder that
// scripts/deps fills.

#define QOV_EMBED(symbol, file)                                                   \
    asm(".section .rodata\n"                                                      \
        ".global " #symbol "_begin\n"                                             \
        ".global " #symbol "_end\n" #symbol "_begin:\n"                          \
        ".incbin \"" QOV_SYNTAX_DATA_DIR "/" file "\"\n" #symbol "_end:\n" \
        ".byte 0\n"                                                               \
        ".previous\n");                                                           \
    extern "C" const char symbol##_begin[];                                       \
    extern "C" const char symbol##_end[];

// Builds grammar files and two base16 schemes into the program's read-only data and hands them out
// as string views, so none of them is opened at run time. Each QOV_EMBED line makes the assembler
// copy one file between a _begin and an _end symbol, and the functions below turn such a pair into
// a view. Grammars come as one table of file name, scope name and JSON text, while schemes are
// looked up by name. A new file needs both its QOV_EMBED line and an entry in one of the two
// functions, or nothing here hands it out.
QOV_EMBED(qov_grammar_c, "tm-grammars/grammars/c.json")
QOV_EMBED(qov_grammar_cpp, "tm-grammars/grammars/cpp.json")
QOV_EMBED(qov_grammar_cpp_macro, "tm-grammars/grammars/cpp-macro.json")
QOV_EMBED(qov_grammar_rust, "tm-grammars/grammars/rust.json")
QOV_EMBED(qov_grammar_python, "tm-grammars/grammars/python.json")
QOV_EMBED(qov_grammar_regexp, "tm-grammars/grammars/regexp.json")
QOV_EMBED(qov_grammar_javascript, "tm-grammars/grammars/javascript.json")
QOV_EMBED(qov_grammar_jsx, "tm-grammars/grammars/jsx.json")
QOV_EMBED(qov_grammar_typescript, "tm-grammars/grammars/typescript.json")
QOV_EMBED(qov_grammar_tsx, "tm-grammars/grammars/tsx.json")
QOV_EMBED(qov_grammar_go, "tm-grammars/grammars/go.json")
QOV_EMBED(qov_grammar_markdown, "tm-grammars/grammars/markdown.json")
QOV_EMBED(qov_grammar_json, "tm-grammars/grammars/json.json")
QOV_EMBED(qov_grammar_toml, "tm-grammars/grammars/toml.json")
QOV_EMBED(qov_grammar_shellscript, "tm-grammars/grammars/shellscript.json")
QOV_EMBED(qov_grammar_yaml, "tm-grammars/grammars/yaml.json")
QOV_EMBED(qov_grammar_make, "tm-grammars/grammars/make.json")
QOV_EMBED(qov_grammar_diff, "tm-grammars/grammars/diff.json")
QOV_EMBED(qov_scheme_mocha, "base16/lib/mocha.js")
QOV_EMBED(qov_scheme_ocean, "base16/lib/ocean.js")

namespace qov::syntax {

namespace {
// Both pointers must come from the same QOV_EMBED line. The NUL lies after the _end label and so
// outside the view: a file of 5 bytes gives a length of 5.
std::string_view between(const char* begin, const char* end) { return {begin, static_cast<std::size_t>(end - begin)}; }
} // namespace

const std::vector<EmbeddedGrammar>& embedded_grammars() {
    // Built on the first call and not deleted, so threads still running at exit can go on reading
    // it. The language makes this initialisation thread-safe: first calls at the same moment still
    // build one table.
    static const auto* grammars = new std::vector<EmbeddedGrammar>{
        {"c", "source.c", between(qov_grammar_c_begin, qov_grammar_c_end)},
        {"cpp", "source.cpp", between(qov_grammar_cpp_begin, qov_grammar_cpp_end)},
        {"cpp-macro", "source.cpp.embedded.macro", between(qov_grammar_cpp_macro_begin, qov_grammar_cpp_macro_end)},
        {"rust", "source.rust", between(qov_grammar_rust_begin, qov_grammar_rust_end)},
        {"python", "source.python", between(qov_grammar_python_begin, qov_grammar_python_end)},
        {"regexp", "source.regexp.python", between(qov_grammar_regexp_begin, qov_grammar_regexp_end)},
        {"javascript", "source.js", between(qov_grammar_javascript_begin, qov_grammar_javascript_end)},
        {"jsx", "source.js.jsx", between(qov_grammar_jsx_begin, qov_grammar_jsx_end)},
        {"typescript", "source.ts", between(qov_grammar_typescript_begin, qov_grammar_typescript_end)},
        {"tsx", "source.tsx", between(qov_grammar_tsx_begin, qov_grammar_tsx_end)},
        {"go", "source.go", between(qov_grammar_go_begin, qov_grammar_go_end)},
        {"markdown", "text.html.markdown", between(qov_grammar_markdown_begin, qov_grammar_markdown_end)},
        {"json", "source.json", between(qov_grammar_json_begin, qov_grammar_json_end)},
        {"toml", "source.toml", between(qov_grammar_toml_begin, qov_grammar_toml_end)},
        {"shellscript", "source.shell", between(qov_grammar_shellscript_begin, qov_grammar_shellscript_end)},
        {"yaml", "source.yaml", between(qov_grammar_yaml_begin, qov_grammar_yaml_end)},
        {"make", "source.makefile", between(qov_grammar_make_begin, qov_grammar_make_end)},
        {"diff", "source.diff", between(qov_grammar_diff_begin, qov_grammar_diff_end)},
    };
    return *grammars;
}

// The name is compared byte for byte, so "Mocha" finds nothing. The view holds the whole
// JavaScript module, which the caller has to parse.
std::string_view embedded_scheme(std::string_view name) {
    if (name == "mocha") return between(qov_scheme_mocha_begin, qov_scheme_mocha_end);
    if (name == "ocean") return between(qov_scheme_ocean_begin, qov_scheme_ocean_end);
    // An unknown name gives an empty view rather than an error.
    return {};
}

} // namespace qov::syntax
