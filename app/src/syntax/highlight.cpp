// app/src/syntax/highlight.cpp
#include "app/src/syntax/highlight.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/src/text.hpp"

namespace qov::syntax {

namespace {

// Turns source lines into styled runs and keeps a text's runs current through edits while
// tokenizing few lines again. A language name gives a grammar scope, LineHighlighter borrows a
// compiled grammar for it from a shared pool, and each line is tokenized from the state the line
// before left. HighlightedText keeps lines, states and runs index for index; below stale_from they
// fit the text, from there on they wait for work. update_highlighted_text applies an edit and may
// stop at a deadline; highlight_in_batches tokenizes in portions and apply_highlight_batch merges
// those back, moving stale_from on.
struct LanguageScope {
    std::string_view language;
    std::string_view scope;
};
// Keys are file extensions as well as language names, in lower case. Each scope must be one that
// embedded_grammars() lists.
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
    // The theme's address is part of the key, so two equal Theme objects do not share grammars.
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
        // Loaded after the lock is released, so a slow compile does not hold up other threads. Two
        // threads that find the list empty each load a grammar, and both end up in the pool.
        return load_grammar(scope, theme);
    }
    // Scope and theme must be those the grammar was taken with, or a later take() would get the
    // wrong language or styles.
    void give_back(const std::string& scope, const Theme& theme, GrammarPtr grammar) {
        std::lock_guard lock(mutex_);
        free_[Key{&theme, scope}].push_back(std::move(grammar));
    }

private:
    std::mutex mutex_;
    std::map<Key, std::vector<GrammarPtr>> free_;
};

thread_local std::size_t tokenized_here = 0;

GrammarPool& grammar_pool() {
    static auto* pool = new GrammarPool;  // workers may still hold a lease at exit
    return *pool;
}

} // namespace

// An empty result means the language is not supported; the rest of the code takes that as plain
// text.
std::string scope_for_language(std::string_view language) {
    for (const LanguageScope& l : kLanguages)
        if (l.language == language) return std::string(l.scope);
    return {};
}

// "src/main.cpp" gives "cpp" and "a.tar.gz" gives "gz". "Makefile", ".bashrc" and "notes." give
// "txt", which has no row in kLanguages. The extension keeps its case.
std::string language_name_for_ext(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "txt";
    return std::string(name.substr(dot + 1));
}

// Text in the default style gets no run. Touching tokens of equal style are joined: 0-3 and 3-5
// become 0-5, but after an unstyled 5-6 a token 6-9 starts a new run.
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

// Holds the grammar until destruction. Only the theme's address is kept, so the theme must outlive
// the highlighter.
LineHighlighter::LineHighlighter(std::string_view language, const Theme& theme)
    : scope_(scope_for_language(language)), theme_(&theme) {
    if (!scope_.empty()) grammar_ = grammar_pool().take(scope_, theme);
}

LineHighlighter::~LineHighlighter() {
    if (grammar_) grammar_pool().give_back(scope_, *theme_, std::move(grammar_));
}

// The state goes in as the line before left it and comes out as this line leaves it, so lines must
// be passed in order. Without a grammar it stays untouched and nothing is counted.
LineRuns LineHighlighter::next(std::string_view line, LineState& state) {
    if (!grammar_) return {};
    ++tokenized_here;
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

void update_highlighted_text(HighlightedText& text, std::string_view content, std::optional<HighlightDeadline> deadline) {
    const std::vector<std::string_view> lines = platform::split_at_newlines(content);
    text.retokenized = 0;
    // The changed lines: [first, old_end) of the old ones became [first, new_end).
    const std::size_t common = std::min(lines.size(), text.lines.size());
    std::size_t first = 0;
    while (first < common && lines[first] == text.lines[first]) ++first;
    if (first == lines.size() && lines.size() == text.lines.size()) return;
    // The suffix may not reach into the prefix. When two equal lines become three, first is 2 and
    // the cap keeps suffix at 0; otherwise old_end would fall below first and the erase ranges
    // would be reversed.
    std::size_t suffix = 0;
    while (suffix < common - first && lines[lines.size() - 1 - suffix] == text.lines[text.lines.size() - 1 - suffix]) ++suffix;
    const std::size_t old_end = text.lines.size() - suffix, new_end = lines.size() - suffix;
    // The state the unchanged lines after the edit were tokenized after.
    const LineState boundary = old_end > 0 && old_end <= text.states.size() ? text.states[old_end - 1] : nullptr;
    const bool boundary_known = old_end <= text.stale_from;

    const auto at = [](std::size_t i) { return static_cast<std::ptrdiff_t>(i); };
    text.lines.erase(text.lines.begin() + at(first), text.lines.begin() + at(old_end));
    text.lines.insert(text.lines.begin() + at(first), lines.begin() + at(first), lines.begin() + at(new_end));
    text.states.erase(text.states.begin() + at(first), text.states.begin() + at(old_end));
    text.states.insert(text.states.begin() + at(first), new_end - first, nullptr);
    text.runs.erase(text.runs.begin() + at(first), text.runs.begin() + at(old_end));
    text.runs.insert(text.runs.begin() + at(first), new_end - first, LineRuns{});
    // Known lines past the edit shift with it: 10 becomes 11 after one inserted line. A boundary
    // inside the replaced lines falls back to the first of them.
    if (text.stale_from >= old_end) text.stale_from = text.stale_from - old_end + new_end;
    else if (text.stale_from > first) text.stale_from = first;
    if (text.scope.empty()) {
        text.stale_from = lines.size();
        return;
    }
    if (first >= text.stale_from) return;  // what the edit touched is stale already

    // Created only after the early returns, as taking a grammar may mean compiling one.
    LineHighlighter highlighter(text.language);
    LineState state = first > 0 ? text.states[first - 1] : nullptr;
    for (std::size_t i = first; i < text.lines.size(); ++i) {
        // Checked before each line, so a deadline already past tokenizes nothing. Calling again
        // with the same content returns early above and leaves these lines stale.
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            text.stale_from = std::min(text.stale_from, i);
            return;
        }
        // Read before the slot is overwritten below. Slots of changed lines hold only the null put
        // there by the insert, so they are not compared.
        const LineState before = i >= new_end ? text.states[i] : nullptr;
        text.runs[i] = highlighter.next(text.lines[i], state);
        text.states[i] = state;
        ++text.retokenized;
        if (i >= text.stale_from) {
            text.stale_from = i + 1;  // tokenized past what was known: no old state to meet
            continue;
        }
        // Past the changed lines, a line that ends as it did leaves the rest as they were.
        const bool met = i + 1 == new_end ? boundary_known && same_state(state, boundary) : i >= new_end && same_state(state, before);
        if (met) return;
    }
    text.stale_from = text.lines.size();
}

bool has_stale_lines(const HighlightedText& text) { return text.stale_from < text.lines.size(); }

// Here batch_lines must be at least 1, or begin would not advance. The state must be the one line
// first - 1 ended in. Returning false from wanted or send ends the whole run, and a batch cut
// short by wanted is not sent.
void highlight_in_batches(std::string_view language, std::string_view content, std::size_t first, LineState state,
                          std::optional<std::size_t> look_first, std::size_t batch_lines,
                          const std::function<bool(HighlightBatch)>& send, const std::function<bool()>& wanted) {
    const std::vector<std::string_view> lines = platform::split_at_newlines(content);
    LineHighlighter highlighter(language);
    auto run = [&](std::size_t from, std::size_t to, LineState& at, bool provisional) {
        for (std::size_t begin = from; begin < to;) {
            HighlightBatch batch{begin, {}, {}, provisional};
            const std::size_t end = std::min(to, begin + batch_lines);
            for (std::size_t i = begin; i < end; ++i) {
                if (!wanted()) return false;
                batch.runs.push_back(highlighter.next(lines[i], at));
                batch.states.push_back(at);
            }
            if (!send(std::move(batch))) return false;
            begin = end;
        }
        return true;
    };
    if (look_first && *look_first > first + batch_lines && *look_first < lines.size()) {
        LineState guess;
        if (!run(*look_first, std::min(lines.size(), *look_first + batch_lines), guess, true)) return;
    }
    run(first, lines.size(), state, false);
}

// The batch must come from the text's present content, as only line positions are checked here.
bool apply_highlight_batch(HighlightedText& text, HighlightBatch batch) {
    const std::size_t end = std::min(batch.first + batch.runs.size(), text.lines.size());
    if (batch.provisional) {
        bool changed = false;
        // Guessed runs fill stale lines only; their states are dropped and stale_from stays, so
        // the real pass still replaces them.
        for (std::size_t i = std::max(batch.first, text.stale_from); i < end; ++i, changed = true)
            text.runs[i] = std::move(batch.runs[i - batch.first]);
        return changed;
    }
    if (batch.first > text.stale_from || end <= text.stale_from) return false;
    for (std::size_t i = text.stale_from; i < end; ++i) {
        text.runs[i] = std::move(batch.runs[i - batch.first]);
        text.states[i] = std::move(batch.states[i - batch.first]);
    }
    text.stale_from = end;
    return true;
}

std::size_t lines_tokenized_on_this_thread() { return tokenized_here; }

// Runs without a deadline, so all lines are done on return; an unsupported language gives empty
// runs for each line.
std::vector<LineRuns> highlight_code(std::string_view code, std::string_view language) {
    HighlightedText text = new_highlighted_text(language);
    update_highlighted_text(text, code);
    return std::move(text.runs);
}

} // namespace qov::syntax
