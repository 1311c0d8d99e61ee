// app/src/syntax/highlight.cpp
#include "app/src/syntax/highlight.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/src/text.hpp"

namespace qov::syntax {

namespace {

struct LanguageScope {
    std::string_view language;
    std::string_view scope;
};
constexpr LanguageScope kLanguages[] = {
    {"c", "source.c"},           {"h", "source.c"},
    {"cc", "source.cpp"},        {"cpp", "source.cpp"},       {"cxx", "source.cpp"},     {"hpp", "source.cpp"},
    {"hh", "source.cpp"},        {"hxx", "source.cpp"},       {"ipp", "source.cpp"},     {"c++", "source.cpp"},
    {"rs", "source.rust"},       {"rust", "source.rust"},
    {"py", "source.python"},     {"pyi", "source.python"},    {"python", "source.python"}, {"python3", "source.python"},
    {"js", "source.js"},         {"mjs", "source.js"},        {"cjs", "source.js"},      {"javascript", "source.js"},
    {"jsx", "source.js.jsx"},
    {"ts", "source.ts"},         {"mts", "source.ts"},        {"cts", "source.ts"},      {"typescript", "source.ts"},
    {"tsx", "source.tsx"},
    {"go", "source.go"},         {"golang", "source.go"},
    {"md", "text.html.markdown"}, {"markdown", "text.html.markdown"},
    {"json", "source.json"},     {"toml", "source.toml"},
    {"sh", "source.shell"},      {"bash", "source.shell"},    {"zsh", "source.shell"},   {"shell", "source.shell"},
    {"console", "source.shell"}, {"shellscript", "source.shell"},
    {"yml", "source.yaml"},      {"yaml", "source.yaml"},
    {"mk", "source.makefile"},   {"make", "source.makefile"}, {"makefile", "source.makefile"},
    {"diff", "source.diff"},     {"patch", "source.diff"},
};

// Compiled grammars are lent to one user at a time and kept for the next:
// compiling a grammar's expressions is the expensive part. A grammar carries
// the styles of one theme.
class GrammarPool {
public:
    using Key = std::pair<const Theme*, std::string>;
    GrammarPtr take(const std::string& scope, const Theme& theme) {
        {
            std::lock_guard lock(mutex_);
            auto& free = free_[Key{&theme, scope}];
            if (!free.empty()) {
                GrammarPtr g = std::move(free.back());
                free.pop_back();
                return g;
            }
        }
        return load_grammar(scope, theme);
    }
    void give_back(const std::string& scope, const Theme& theme, GrammarPtr grammar) {
        std::lock_guard lock(mutex_);
        free_[Key{&theme, scope}].push_back(std::move(grammar));
    }

private:
    std::mutex mutex_;
    std::map<Key, std::vector<GrammarPtr>> free_;
};

GrammarPool& grammar_pool() {
    static auto* pool = new GrammarPool;  // workers may still hold a lease at exit
    return *pool;
}

} // namespace

std::string scope_for_language(std::string_view language) {
    for (const LanguageScope& l : kLanguages)
        if (l.language == language) return std::string(l.scope);
    return {};
}

std::string language_name_for_ext(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "txt";
    return std::string(name.substr(dot + 1));
}

LineRuns runs_of(const std::vector<Token>& tokens) {
    LineRuns runs;
    for (const Token& t : tokens) {
        const Style style = t.scopes ? t.scopes->style : Style{};
        if (style == Style{}) continue;
        if (!runs.empty() && runs.back().end == t.begin && runs.back().style == style) runs.back().end = t.end;
        else runs.push_back({t.begin, t.end, style});
    }
    return runs;
}

LineHighlighter::LineHighlighter(std::string_view language, const Theme& theme)
    : scope_(scope_for_language(language)), theme_(&theme) {
    if (!scope_.empty()) grammar_ = grammar_pool().take(scope_, theme);
}

LineHighlighter::~LineHighlighter() {
    if (grammar_) grammar_pool().give_back(scope_, *theme_, std::move(grammar_));
}

LineRuns LineHighlighter::next(std::string_view line, LineState& state) {
    if (!grammar_) return {};
    TokenizedLine t = tokenize_line(*grammar_, line, state);
    state = std::move(t.state);
    return runs_of(t.tokens);
}

HighlightedText new_highlighted_text(std::string_view language) {
    HighlightedText text;
    text.language = std::string(language);
    text.scope = scope_for_language(language);
    return text;
}

void update_highlighted_text(HighlightedText& text, std::string_view content) {
    const std::vector<std::string_view> lines = platform::split_at_newlines(content);
    std::size_t first = 0;
    while (first < lines.size() && first < text.lines.size() && lines[first] == text.lines[first]) ++first;
    text.retokenized = 0;
    if (first == lines.size() && lines.size() == text.lines.size()) return;
    // Lines after the edit keep their runs once a line ends in the state it
    // had before; the shift says where the old lines now stand.
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(lines.size()) - static_cast<std::ptrdiff_t>(text.lines.size());
    std::size_t suffix = 0;  // equal lines at the end, after the first change
    while (suffix < lines.size() - first && suffix < text.lines.size() - first &&
           lines[lines.size() - 1 - suffix] == text.lines[text.lines.size() - 1 - suffix])
        ++suffix;
    std::vector<std::string> old_lines = std::move(text.lines);
    std::vector<LineState> old_states = std::move(text.states);
    std::vector<LineRuns> old_runs = std::move(text.runs);
    text.lines.assign(lines.begin(), lines.end());
    text.states.assign(old_states.begin(), old_states.begin() + static_cast<std::ptrdiff_t>(first));
    text.runs.assign(old_runs.begin(), old_runs.begin() + static_cast<std::ptrdiff_t>(first));
    text.states.resize(lines.size());
    text.runs.resize(lines.size());
    if (text.scope.empty()) return;
    LineHighlighter highlighter(text.language);
    LineState state = first > 0 ? text.states[first - 1] : nullptr;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::ptrdiff_t old = static_cast<std::ptrdiff_t>(i) - shift;
        if (i > first && i >= lines.size() - suffix && old > 0 && same_state(state, old_states[static_cast<std::size_t>(old) - 1])) {
            for (std::size_t j = i; j < lines.size(); ++j) {
                const auto o = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - shift);
                text.states[j] = old_states[o];
                text.runs[j] = std::move(old_runs[o]);
            }
            return;
        }
        text.runs[i] = highlighter.next(lines[i], state);
        text.states[i] = state;
        ++text.retokenized;
    }
}

std::vector<LineRuns> highlight_code(std::string_view code, std::string_view language) {
    HighlightedText text = new_highlighted_text(language);
    update_highlighted_text(text, code);
    return std::move(text.runs);
}

} // namespace qov::syntax
