// app/src/syntax/textmate.cpp
#include "app/src/syntax/textmate.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/src/syntax/embedded_data.hpp"
#include "app/src/syntax/required_text.hpp"
#include "app/src/syntax/start_filter.hpp"
#include "platform/src/onig_on_demand.hpp"
#include "platform/src/text.hpp"

namespace qov::syntax {

using nlohmann::json;

namespace {

constexpr int kNoRule = -1;
constexpr int kEndRule = -2;  // the end or while pattern of the rule on top
constexpr int kMaxIncludeDepth = 64;
// A missing end or while pattern never matches.
constexpr std::string_view kNeverMatches = "\xEF\xBF\xBF";

// Parsed grammar files, kept for the program's life: rules point into them.
const json* grammar_document(std::string_view scope_name) {
    static auto* mutex = new std::mutex;
    static auto* documents = new std::map<std::string, std::unique_ptr<json>, std::less<>>;
    std::lock_guard lock(*mutex);
    if (auto it = documents->find(scope_name); it != documents->end()) return it->second.get();
    for (const EmbeddedGrammar& g : embedded_grammars()) {
        if (g.scope_name != scope_name) continue;
        auto doc = std::make_unique<json>(json::parse(g.json, nullptr, false));
        if (doc->is_discarded() || !doc->is_object()) return nullptr;
        return documents->emplace(std::string(scope_name), std::move(doc)).first->second.get();
    }
    return nullptr;
}

// Scope names, interned once for every grammar.
struct ScopeNames {
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> names;
};
ScopeNames& scope_names_table() {
    static auto* table = new ScopeNames;
    return *table;
}
std::uint32_t intern_scope(std::string_view name) {
    ScopeNames& t = scope_names_table();
    std::lock_guard lock(t.mutex);
    auto [it, added] = t.ids.try_emplace(std::string(name), static_cast<std::uint32_t>(t.names.size()));
    if (added) t.names.emplace_back(name);
    return it->second;
}
std::string scope_name_of(std::uint32_t id) {
    ScopeNames& t = scope_names_table();
    std::lock_guard lock(t.mutex);
    return t.names[id];
}

void initialise_oniguruma() {
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {platform::onig_utf8_encoding()};
        onig_initialize(encodings, 1);
    });
}

struct OnigRegexDeleter {
    void operator()(regex_t* r) const { onig_free(r); }
};
using CompiledRegex = std::unique_ptr<regex_t, OnigRegexDeleter>;

// \A and \G that may not match here become a character no text holds.
std::string with_anchors(std::string_view source, bool allow_a, bool allow_g) {
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size()) {
            const char next = source[i + 1];
            if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) out += kNeverMatches;
            else out.append(source.substr(i, 2));
            ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

bool has_anchor(std::string_view source) {
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\') continue;
        if (source[i + 1] == 'A' || source[i + 1] == 'G') return true;
        ++i;
    }
    return false;
}

// Where the text's last run of valid UTF-8 begins: 0 for valid text, its
// size when it ends with bytes that are not.
std::size_t valid_utf8_tail(std::string_view text) {
    std::size_t tail = text.size();
    while (tail > 0) {
        const std::size_t before = platform::previous_utf8_char(text, tail);
        if (!platform::is_valid_utf8(text.substr(before, tail - before))) break;
        tail = before;
    }
    return tail;
}

bool has_back_references(std::string_view source) {
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] != '\\') continue;
        if (source[i + 1] >= '0' && source[i + 1] <= '9') return true;
        ++i;
    }
    return false;
}

// What is known of one compiled variant on the current text: its first
// match at or after `from`, or (begin -1) that none starts from `from` up to
// `next_start`. Reused while the search position has not passed the match;
// patterns shared by many rules are searched once for all of them.
struct CachedSearch {
    static constexpr int kWholeText = std::numeric_limits<int>::max();
    std::uint64_t text = 0;
    int from = -1, begin = -1, next_start = kWholeText;
    std::vector<std::pair<int, int>> groups;
    // Where the pattern's required text last allows a start in the line.
    std::uint64_t latest_line = 0;
    std::size_t latest = 0;
    // Where the loosened pattern's leftmost match from relaxed_from starts:
    // also its leftmost from any place up to there.
    std::uint64_t relaxed_text = 0;
    std::size_t relaxed_from = 0, relaxed_start = 0;
};

// Patterns this long backtrack for long at starts where they cannot match.
constexpr std::size_t kLongPattern = 100;

// One pattern source, compiled on first use in each of its anchor variants.
struct RegexSource {
    std::string source;
    bool anchored = false;
    bool uses_g = false;
    CompiledRegex variants[4];
    RequiredText required[4];
    StartFilter starts[4];
    std::unique_ptr<re2::RE2> relaxed[4];  // long patterns only: none where it cannot help
    bool tried[4] = {false, false, false, false};
    std::optional<RequiredTextIndex::ClauseIds> clause_ids[4];  // required[v]'s clauses among the grammar's
    CachedSearch cached[4];

    int variant(bool allow_a, bool allow_g) const { return anchored ? (allow_a ? 1 : 0) + (allow_g ? 2 : 0) : 0; }
    static bool allows_g(int v) { return (v & 2) != 0; }

    regex_t* compiled(int v) {
        if (!tried[v]) {
            tried[v] = true;
            const std::string text = anchored ? with_anchors(source, v & 1, allows_g(v)) : source;
            required[v] = required_text(text);
            starts[v] = start_filter(text);
            if (text.size() >= kLongPattern) relaxed[v] = compile_relaxed_pattern(text);
            regex_t* reg = nullptr;
            OnigErrorInfo error;
            const auto* p = reinterpret_cast<const OnigUChar*>(text.data());
            if (onig_new(&reg, p, p + text.size(), ONIG_OPTION_CAPTURE_GROUP, platform::onig_utf8_encoding(),
                         platform::onig_default_syntax(), &error) == ONIG_NORMAL)
                variants[v].reset(reg);
        }
        return variants[v].get();
    }
};

struct Match {
    int rule = kNoRule;
    std::vector<std::pair<int, int>> groups;  // begin, end; -1 for a group that took no part
};

struct ParsedScope {
    std::uint32_t id;
    const ThemeRule* rule;
};
struct ParsedScopes {
    std::vector<ParsedScope> scopes;
    // The list they were last pushed on, and what that gave.
    mutable ScopeList pushed_on, pushed;
};
using Groups = std::vector<std::pair<int, int>>;

// One or more scope names, split at blanks; read once, unless they take
// captured text ("$1"), which differs from match to match.
struct RuleScopes {
    std::string text;
    bool takes_captures = false;
    const ParsedScopes* parsed = nullptr;  // read on first use
    RuleScopes() = default;
    explicit RuleScopes(std::string names) : text(std::move(names)), takes_captures(text.find('$') != std::string::npos) {}
};

struct CaptureRule {
    RuleScopes name, content_name;
    int retokenize = kNoRule;  // a rule whose patterns tokenize the captured text
};
using Captures = std::vector<std::optional<CaptureRule>>;

enum class RuleKind : std::uint8_t { Match, BeginEnd, BeginWhile, Container };

struct Rule {
    RuleKind kind = RuleKind::Container;
    RuleScopes name, content_name;
    int match = -1, begin = -1, end = -1, while_ = -1;  // regex indices
    bool end_has_back_references = false;
    Captures captures, begin_captures, end_captures, while_captures;
    std::vector<int> patterns;
    bool has_missing_patterns = false;
    bool apply_end_pattern_last = false;
};

// The patterns a rule searches for, in the order that breaks ties.
struct Scanner {
    struct Entry {
        RegexSource* regex;
        int rule;
        // The clauses of text the pattern requires, in `clauses`: kept beside
        // the scanner, so telling whether the line holds them touches no pattern.
        std::uint32_t clauses_begin = 0, clauses_end = 0;
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> clauses;
    std::unique_ptr<RegexSource> resolved_end;  // an end with back-references filled in
    // The entries whose required text the current line holds, in order.
    std::uint64_t line = 0;
    std::vector<const Entry*> candidates;
};

std::string captured(std::string_view line, const std::vector<std::pair<int, int>>& groups, std::size_t i) {
    if (i >= groups.size() || groups[i].first < 0) return {};
    return std::string(line.substr(static_cast<std::size_t>(groups[i].first),
                                   static_cast<std::size_t>(groups[i].second - groups[i].first)));
}

// "$1" and "${1:/downcase}" in a scope name become captured text.
std::string replace_captures(std::string_view name, std::string_view line, const std::vector<std::pair<int, int>>& groups) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '$' && i + 1 < name.size()) {
            std::size_t j = i + 1;
            bool braced = name[j] == '{';
            if (braced) ++j;
            std::size_t digits = j;
            while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
            if (digits > j) {
                const std::size_t index = std::stoul(std::string(name.substr(j, digits - j)));
                std::string transform;
                std::size_t after = digits;
                bool well_formed = !braced;
                if (braced && name.substr(digits, 2) == ":/") {
                    const std::size_t close = name.find('}', digits);
                    if (close != std::string_view::npos) {
                        transform = std::string(name.substr(digits + 2, close - digits - 2));
                        after = close + 1;
                        well_formed = transform == "downcase" || transform == "upcase";
                    }
                }
                if (well_formed && index < groups.size() && groups[index].first >= 0) {
                    std::string text = captured(line, groups, index);
                    while (!text.empty() && text[0] == '.') text.erase(0, 1);
                    for (char& c : text)
                        if (transform == "downcase") c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        else if (transform == "upcase") c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    out += text;
                    i = after;
                    continue;
                }
            }
        }
        out += name[i++];
    }
    return out;
}

// A back-reference in an end pattern matches the begin's text literally.
std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const std::vector<std::pair<int, int>>& groups) {
    std::string out;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\\' && i + 1 < source.size() && std::isdigit(static_cast<unsigned char>(source[i + 1]))) {
            std::size_t j = i + 1;
            while (j < source.size() && std::isdigit(static_cast<unsigned char>(source[j]))) ++j;
            const std::string text = captured(line, groups, std::stoul(std::string(source.substr(i + 1, j - i - 1))));
            for (char c : text) {
                if (std::string_view(R"(-\{}*+?|^$.,[]()#)").find(c) != std::string_view::npos || c == ' ') out += '\\';
                out += c;
            }
            i = j - 1;
        } else if (source[i] == '\\' && i + 1 < source.size()) {
            out.append(source.substr(i, 2));
            ++i;
        } else {
            out += source[i];
        }
    }
    return out;
}

} // namespace

struct StackFrame {
    LineState parent;
    int rule = kNoRule;
    int enter_pos = -1, anchor_pos = -1;
    bool begin_captured_eol = false;
    std::string end_rule;  // the end or while pattern with its back-references filled in
    bool has_end_rule = false;
    ScopeList name_scopes, content_scopes;
};

namespace {

bool same_scopes(const ScopeList& a, const ScopeList& b) {
    const ScopeNode* x = a.get();
    const ScopeNode* y = b.get();
    while (x != nullptr && y != nullptr) {
        if (x == y) return true;
        if (x->scope != y->scope) return false;
        x = x->parent.get();
        y = y->parent.get();
    }
    return x == y;
}

} // namespace

bool same_state(const LineState& a, const LineState& b) {
    const StackFrame* x = a.get();
    const StackFrame* y = b.get();
    while (x != nullptr && y != nullptr) {
        if (x == y) return true;
        if (x->rule != y->rule || x->end_rule != y->end_rule || !same_scopes(x->content_scopes, y->content_scopes))
            return false;
        x = x->parent.get();
        y = y->parent.get();
    }
    return x == y;
}

class Grammar {
public:
    Grammar(const json* self, const Theme& theme) : theme_(theme) {
        initialise_oniguruma();
        Repository repository = repository_of(self, nullptr, self);
        root_ = compile_rule(self, repository, *self, true);
        root_scope_ = self->value("scopeName", std::string());
    }

    TokenizedLine tokenize(std::string_view line, const LineState& previous);

private:
    using Repository = std::shared_ptr<const std::map<std::string, const json*, std::less<>>>;

    struct LineTokens {
        std::vector<Token> tokens;
        int last_end = 0;
        void produce(const ScopeList& scopes, int end) {
            if (last_end >= end) return;
            tokens.push_back(Token{static_cast<std::uint32_t>(last_end), static_cast<std::uint32_t>(end), scopes});
            last_end = end;
        }
    };

    // A grammar file's repository with $self and $base, merged with the
    // repositories of the rules around.
    Repository repository_of(const json* self, const Repository& outer, const json* base) {
        auto merged = std::make_shared<std::map<std::string, const json*, std::less<>>>();
        if (outer) *merged = *outer;
        if (auto it = self->find("repository"); it != self->end() && it->is_object())
            for (auto& [key, value] : it->items()) (*merged)[key] = &value;
        if (self->contains("scopeName")) {
            (*merged)["$self"] = self;
            (*merged)["$base"] = base;
        }
        return merged;
    }

    // Rules with the same pattern share it, and so its compiled forms and searches.
    int add_regex(std::string source) {
        if (auto it = regex_ids_.find(source); it != regex_ids_.end()) return it->second;
        regex_ids_.emplace(source, static_cast<int>(regexes_.size()));
        auto r = std::make_unique<RegexSource>();
        r->anchored = has_anchor(source);
        r->uses_g = source.find("\\G") != std::string::npos;
        r->source = std::move(source);
        regexes_.push_back(std::move(r));
        return static_cast<int>(regexes_.size() - 1);
    }

    static std::string text_of(const json& desc, const char* key) {
        auto it = desc.find(key);
        return it != desc.end() && it->is_string() ? it->get<std::string>() : std::string();
    }

    Captures compile_captures(const json* desc, const Repository& repository) {
        Captures out;
        if (desc == nullptr || !desc->is_object()) return out;
        for (auto& [key, value] : desc->items()) {
            if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                continue;
            const std::size_t index = std::stoul(key);
            if (index > 100) continue;
            if (out.size() <= index) out.resize(index + 1);
            CaptureRule rule{RuleScopes(text_of(value, "name")), RuleScopes(text_of(value, "contentName")), kNoRule};
            if (value.contains("patterns")) rule.retokenize = compile_rule(&value, repository, value, false);
            out[index] = std::move(rule);
        }
        return out;
    }

    const json* captures_desc(const json& desc, const char* key) {
        if (auto it = desc.find(key); it != desc.end()) return &*it;
        if (auto it = desc.find("captures"); it != desc.end()) return &*it;
        return nullptr;
    }

    // The rule id of a description, compiled once per grammar.
    int compile_rule(const json* desc, Repository repository, const json& self_doc, bool is_root) {
        if (auto it = ids_.find(desc); it != ids_.end()) return it->second;
        const int id = static_cast<int>(rules_.size());
        ids_[desc] = id;
        rules_.emplace_back();
        Rule rule;
        if (!desc->is_object()) {
            rules_[static_cast<std::size_t>(id)] = std::move(rule);
            return id;
        }
        rule.name = RuleScopes(is_root ? text_of(*desc, "scopeName") : text_of(*desc, "name"));
        rule.content_name = RuleScopes(text_of(*desc, "contentName"));
        if (desc->contains("match")) {
            rule.kind = RuleKind::Match;
            rule.match = add_regex(text_of(*desc, "match"));
            rule.captures = compile_captures(captures_desc(*desc, "captures"), repository);
        } else if (desc->contains("begin")) {
            rule.begin = add_regex(text_of(*desc, "begin"));
            rule.begin_captures = compile_captures(captures_desc(*desc, "beginCaptures"), repository);
            if (desc->contains("while")) {
                rule.kind = RuleKind::BeginWhile;
                const std::string w = text_of(*desc, "while");
                rule.while_ = add_regex(w.empty() ? std::string(kNeverMatches) : w);
                rule.end_has_back_references = has_back_references(w);
                rule.while_captures = compile_captures(captures_desc(*desc, "whileCaptures"), repository);
            } else {
                rule.kind = RuleKind::BeginEnd;
                const std::string e = desc->contains("end") ? text_of(*desc, "end") : std::string(kNeverMatches);
                rule.end = add_regex(e);
                rule.end_has_back_references = has_back_references(e);
                rule.end_captures = compile_captures(captures_desc(*desc, "endCaptures"), repository);
                if (auto it = desc->find("applyEndPatternLast"); it != desc->end())
                    rule.apply_end_pattern_last = it->is_boolean() ? it->get<bool>() : it->is_number() && it->get<int>() != 0;
            }
        } else {
            rule.kind = RuleKind::Container;
            if (!is_root)
                if (auto it = desc->find("repository"); it != desc->end()) repository = repository_of(desc, repository, nullptr);
        }
        if (rule.kind != RuleKind::Match) {
            const json* patterns = nullptr;
            if (auto it = desc->find("patterns"); it != desc->end() && it->is_array()) patterns = &*it;
            else if (auto inc = desc->find("include"); inc != desc->end() && rule.kind == RuleKind::Container)
                patterns = &include_wrappers_.emplace_back(json::array({json{{"include", *inc}}}));
            if (patterns != nullptr) {
                rule.patterns = compile_patterns(*patterns, repository);
                rule.has_missing_patterns = rule.patterns.size() != patterns->size();
            }
        }
        (void)self_doc;
        rules_[static_cast<std::size_t>(id)] = std::move(rule);
        return id;
    }

    std::vector<int> compile_patterns(const json& patterns, const Repository& repository) {
        std::vector<int> out;
        for (const json& pattern : patterns) {
            int id = kNoRule;
            if (auto inc = pattern.find("include"); inc != pattern.end() && inc->is_string()) {
                id = compile_include(inc->get<std::string>(), repository);
            } else if (pattern.is_object()) {
                id = compile_rule(&pattern, repository, pattern, false);
            }
            if (id == kNoRule) continue;
            const Rule& rule = rules_[static_cast<std::size_t>(id)];
            if (rule.kind != RuleKind::Match && rule.has_missing_patterns && rule.patterns.empty()) continue;
            out.push_back(id);
        }
        return out;  // shorter than the list when an include is missing
    }

    int compile_include(const std::string& reference, const Repository& repository) {
        if (reference == "$self" || reference == "$base") {
            auto it = repository->find(reference);
            return it != repository->end() && it->second ? compile_rule(it->second, repository, *it->second, true) : kNoRule;
        }
        if (reference.starts_with('#')) {
            auto it = repository->find(std::string_view(reference).substr(1));
            return it != repository->end() ? compile_rule(it->second, repository, *it->second, false) : kNoRule;
        }
        const std::size_t hash = reference.find('#');
        const std::string scope = reference.substr(0, hash);
        const json* doc = grammar_document(scope);
        if (doc == nullptr) return kNoRule;
        const json* base = repository->count("$base") ? repository->at("$base") : doc;
        Repository external = repository_of(doc, nullptr, base);
        if (hash == std::string::npos) return compile_rule(doc, external, *doc, true);
        auto it = external->find(std::string_view(reference).substr(hash + 1));
        return it != external->end() ? compile_rule(it->second, external, *it->second, false) : kNoRule;
    }

    void collect(int id, std::vector<Scanner::Entry>& out, int depth) {
        if (depth > kMaxIncludeDepth) return;
        Rule& rule = rules_[static_cast<std::size_t>(id)];
        switch (rule.kind) {
        case RuleKind::Match: out.push_back({regexes_[static_cast<std::size_t>(rule.match)].get(), id}); break;
        case RuleKind::BeginEnd:
        case RuleKind::BeginWhile: out.push_back({regexes_[static_cast<std::size_t>(rule.begin)].get(), id}); break;
        case RuleKind::Container:
            for (int p : rule.patterns) collect(p, out, depth + 1);
            break;
        }
    }

    // The scanner of the rule on top of the stack: its patterns, and its end
    // pattern first (or last).
    Scanner& scanner_for(int id, const StackFrame& frame) {
        const Rule& rule = rules_[static_cast<std::size_t>(id)];
        static const std::string kNoEndRule;
        const std::string& key = frame.has_end_rule ? frame.end_rule : kNoEndRule;
        auto& by_end = scanners_[id];
        auto it = by_end.find(key);
        if (it != by_end.end()) return it->second;
        Scanner s;
        if (rule.kind == RuleKind::BeginEnd || rule.kind == RuleKind::BeginWhile) {
            for (int p : rule.patterns) collect(p, s.entries, 0);
        } else {
            collect(id, s.entries, 0);
        }
        if (rule.kind == RuleKind::BeginEnd) {
            RegexSource* end = regexes_[static_cast<std::size_t>(rule.end)].get();
            if (frame.has_end_rule) {
                s.resolved_end = std::make_unique<RegexSource>();
                s.resolved_end->source = frame.end_rule;
                s.resolved_end->anchored = has_anchor(frame.end_rule);
                s.resolved_end->uses_g = frame.end_rule.find("\\G") != std::string::npos;
                end = s.resolved_end.get();
            }
            if (rule.apply_end_pattern_last) s.entries.push_back({end, kEndRule});
            else s.entries.insert(s.entries.begin(), {end, kEndRule});
        }
        index_required_text(s);
        return by_end.emplace(key, std::move(s)).first->second;
    }

    Scanner& while_scanner_for(int id, const StackFrame& frame) {
        static const std::string kNoEndRule;
        const std::string& key = frame.has_end_rule ? frame.end_rule : kNoEndRule;
        auto& by_end = while_scanners_[id];
        auto it = by_end.find(key);
        if (it != by_end.end()) return it->second;
        Scanner s;
        RegexSource* w = regexes_[static_cast<std::size_t>(rules_[static_cast<std::size_t>(id)].while_)].get();
        if (frame.has_end_rule) {
            s.resolved_end = std::make_unique<RegexSource>();
            s.resolved_end->source = frame.end_rule;
            s.resolved_end->anchored = has_anchor(frame.end_rule);
            s.resolved_end->uses_g = frame.end_rule.find("\\G") != std::string::npos;
            w = s.resolved_end.get();
        }
        s.entries.push_back({w, kEndRule});
        index_required_text(s);
        return by_end.emplace(key, std::move(s)).first->second;
    }

    // The earliest match of any entry from pos; ties go to the first entry,
    // so a later entry is only searched for starts before the best so far.
    // Fills `found`, whose groups keep their room from match to match.
    bool find_next(Scanner& s, std::string_view text, std::uint64_t text_id, int pos, bool allow_a, bool allow_g,
                   Match& found) {
        if (s.line != line_id_) {
            s.line = line_id_;
            s.candidates.clear();
            for (const Scanner::Entry& entry : s.entries)
                if (line_holds(s, entry)) s.candidates.push_back(&entry);
        }
        const CachedSearch* best = nullptr;
        int best_rule = kNoRule;
        for (const Scanner::Entry* candidate : s.candidates) {
            const Scanner::Entry& entry = *candidate;
            const int last = best == nullptr ? static_cast<int>(text.size()) : best->begin - 1;
            if (last < pos) break;
            RegexSource& source = *entry.regex;
            const int v = source.variant(allow_a, allow_g);
            CachedSearch& c = source.cached[v];
            update(source, v, text, text_id, pos, last, c);
            if (c.begin >= pos && c.begin <= last) {
                best = &c;
                best_rule = entry.rule;
            }
        }
        if (best == nullptr) return false;
        found.rule = best_rule;
        found.groups.assign(best->groups.begin(), best->groups.end());
        return true;
    }

    void index_required_text(Scanner& s) {
        for (Scanner::Entry& entry : s.entries) {
            // Anchors require nothing, where the variants without them put text none holds.
            const RequiredTextIndex::ClauseIds ids = required_index_.add(required_text(entry.regex->source));
            entry.clauses_begin = static_cast<std::uint32_t>(s.clauses.size());
            s.clauses.insert(s.clauses.end(), ids.begin(), ids.end());
            entry.clauses_end = static_cast<std::uint32_t>(s.clauses.size());
        }
    }

    // Whether the line holds the text an entry requires. The text a capture
    // re-tokenizes begins the line: what the line lacks, it lacks too.
    bool line_holds(const Scanner& s, const Scanner::Entry& entry) {
        for (std::uint32_t k = entry.clauses_begin; k < entry.clauses_end; ++k)
            if (required_index_.last_place(s.clauses[k]) == std::string_view::npos) return false;
        return true;
    }

    // Brings what the cache knows of a variant up to starts from pos to last.
    void update(RegexSource& source, int v, std::string_view text, std::uint64_t text_id, int pos, int last,
                CachedSearch& c) {
        // \G matches differently from each start, and so does Oniguruma's
        // own search from a start before the line's last bytes that are not
        // UTF-8: such a search is never reused. Where \G may not match it is
        // gone from the variant.
        const bool utf8_ahead = static_cast<std::size_t>(pos) >= utf8_from(text);
        const bool start_dependent = (source.uses_g && RegexSource::allows_g(v)) || !utf8_ahead;
        const bool known = !start_dependent && c.text == text_id && c.from <= pos;
        if (known && (c.begin >= pos || (c.begin < 0 && c.next_start > last))) return;
        int from = pos;
        if (known && c.begin < 0 && c.next_start > pos) from = c.next_start;
        else c.from = pos;
        c.text = start_dependent ? 0 : text_id;
        regex_t* reg = source.compiled(v);
        if (c.latest_line != line_id_) {
            c.latest_line = line_id_;
            if (!source.clause_ids[v]) source.clause_ids[v] = required_index_.add(source.required[v]);
            c.latest = required_index_.latest_start(*source.clause_ids[v]);
        }
        search(reg, source, v, text, text_id, from, last, utf8_ahead, c);
    }

    // The first start from which a search in a text (the line, or a part
    // of it that begins it) sees valid UTF-8 only: none where the text ends
    // inside one of the line's characters.
    std::size_t utf8_from(std::string_view text) const {
        if (text.size() < line_text_.size() && platform::is_utf8_continuation(line_text_[text.size()])) return text.size() + 1;
        return line_utf8_from_;
    }

    // Trying starts one by one costs a match's set-up each; Oniguruma's own
    // search pays it once and finds the starts of a pattern that begins at a
    // given character itself. Long patterns cost most at each start, and the
    // starts the bytes around rule out cost next to nothing.
    static bool tries_each_start(const RegexSource& source, int v, std::size_t starts, std::size_t rest, bool bounded) {
        const bool filtered = !source.starts[v].admits_all;
        if (filtered && source.relaxed[v]) return true;
        if (source.required[v].fixed_start) return false;
        if (filtered) return true;
        return bounded && (source.source.size() >= kLongPattern || starts * 8 <= rest);
    }

    // The leftmost start at or after pos where the loosened pattern matches,
    // moved on to a character's start; npos when it matches nowhere after.
    static std::size_t leftmost_relaxed(const re2::RE2& relaxed, std::string_view text, std::uint64_t text_id,
                                        std::size_t pos, CachedSearch& c) {
        if (c.relaxed_text == text_id && c.relaxed_from <= pos && pos <= c.relaxed_start) return c.relaxed_start;
        c.relaxed_text = text_id;
        c.relaxed_from = pos;
        c.relaxed_start = std::string_view::npos;
        re2::StringPiece found;
        if (!relaxed.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), re2::RE2::UNANCHORED, &found, 1))
            return c.relaxed_start;
        auto at = static_cast<std::size_t>(found.data() - text.data());
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
        return c.relaxed_start = at;
    }

    void search(regex_t* reg, const RegexSource& source, int v, std::string_view text, std::uint64_t text_id, int from,
                int last, bool utf8_ahead, CachedSearch& out) {
        out.begin = -1;
        out.next_start = CachedSearch::kWholeText;
        if (reg == nullptr || out.latest == std::string_view::npos) return;
        const std::size_t latest = std::min(out.latest, text.size());  // of the line the text begins
        if (latest < static_cast<std::size_t>(from)) return;
        if (region_ == nullptr) region_ = onig_region_new();
        const re2::RE2* relaxed = source.relaxed[v] && utf8_ahead ? source.relaxed[v].get() : nullptr;
        const std::size_t stop_at = std::min(latest, static_cast<std::size_t>(last));
        // \G may match at the search's own start, which the start filter
        // does not foresee.
        const bool g_at_from = source.uses_g && RegexSource::allows_g(v);
        int at = ONIG_MISMATCH;
        // Trying starts one by one steps a character at a time from `from`.
        // Among bytes that are not UTF-8, Oniguruma's search finds a
        // pattern's literal text byte by byte, and may start inside a broken
        // character that such steps pass over ("\xEFclass" holds "class" at 1).
        if (utf8_ahead && tries_each_start(source, v, stop_at - static_cast<std::size_t>(from), text.size() - static_cast<std::size_t>(from),
                             latest < text.size())) {
            const StartScan scan{reg, source.starts[v], relaxed, text, text_id, static_cast<std::size_t>(from), stop_at, latest,
                                 g_at_from};
            at = try_each_start(scan, out);
        } else {
            // No start before the loosened pattern's leftmost one can match.
            std::size_t search_from = static_cast<std::size_t>(from);
            if (relaxed != nullptr) {
                const std::size_t leftmost = leftmost_relaxed(*relaxed, text, text_id, search_from, out);
                if (leftmost > latest) return;
                if (!g_at_from) search_from = leftmost;
            }
            const auto* start = reinterpret_cast<const OnigUChar*>(text.data());
            at = onig_search(reg, start, start + text.size(), start + search_from, start + text.size(), region_, ONIG_OPTION_NONE);
        }
        if (at < 0) return;
        out.begin = at;
        out.groups.resize(static_cast<std::size_t>(region_->num_regs));
        for (int g = 0; g < region_->num_regs; ++g) out.groups[static_cast<std::size_t>(g)] = {region_->beg[g], region_->end[g]};
    }

    struct StartScan {
        regex_t* reg;
        const StartFilter& filter;
        const re2::RE2* relaxed;  // none where it cannot help
        std::string_view text;
        std::uint64_t text_id;
        std::size_t from, stop_at, latest;
        bool g_at_from;
    };

    // The start of Oniguruma's step from a position: a character's length
    // from its first byte.
    static std::size_t next_start(std::string_view text, std::size_t s) {
        const auto lead = s < text.size() ? static_cast<unsigned char>(text[s]) : 0;
        return s + (lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1);
    }

    // The first start from `from` up to `stop_at` where the pattern matches,
    // or -1, with out.next_start set where none matches before. No match
    // starts after the last required text, nor may one start after `last`:
    // trying those starts alone beats searching the line. As in a search from
    // `from`, \G matches at `from` only. The bytes around a start rule most of
    // them out before Oniguruma runs; a long pattern's loosened form rules out
    // the rest in linear time, and only where the bytes let a start through.
    int try_each_start(const StartScan& scan, CachedSearch& out) {
        const auto* start = reinterpret_cast<const OnigUChar*>(scan.text.data());
        const OnigUChar* end = start + scan.text.size();
        std::size_t relaxed_start = 0;
        bool relaxed_known = false;
        std::size_t s = scan.from;
        for (; s <= scan.stop_at; s = next_start(scan.text, s)) {
            if ((s != scan.from || !scan.g_at_from) && !may_start_at(scan.filter, scan.text, s)) continue;
            if (scan.relaxed != nullptr) {
                if (!relaxed_known || s > relaxed_start) {
                    relaxed_known = true;
                    relaxed_start = leftmost_relaxed(*scan.relaxed, scan.text, scan.text_id, s, out);
                    if (relaxed_start > scan.latest) return ONIG_MISMATCH;  // none from here on
                }
                if (s < relaxed_start) {
                    s = relaxed_start;
                    if (s > scan.stop_at) break;
                    if (!may_start_at(scan.filter, scan.text, s)) continue;
                }
            }
            const OnigOptionType option = s == scan.from ? ONIG_OPTION_NONE : ONIG_OPTION_NOT_BEGIN_POSITION;
            if (onig_match(scan.reg, start, end, start + s, region_, option) >= 0) return static_cast<int>(s);
        }
        if (s <= scan.latest) out.next_start = static_cast<int>(s);
        return ONIG_MISMATCH;
    }

    // Scope names split at blanks, interned and matched against the theme
    // once.
    const ParsedScopes& parsed_scopes(const std::string& names) {
        auto it = parsed_.find(names);
        if (it != parsed_.end()) return it->second;
        ParsedScopes out;
        std::size_t i = 0;
        while (i < names.size()) {
            while (i < names.size() && names[i] == ' ') ++i;
            std::size_t j = names.find(' ', i);
            if (j == std::string::npos) j = names.size();
            if (j > i) {
                const std::string_view name = std::string_view(names).substr(i, j - i);
                out.scopes.push_back({intern_scope(name), best_theme_rule(theme_, name)});
            }
            i = j;
        }
        return parsed_.emplace(names, std::move(out)).first->second;
    }

    // The same names pushed on the same list give the same nodes: the last
    // push of each is kept for the next.
    static ScopeList push_parsed(const ScopeList& list, const ParsedScopes& parsed) {
        if (parsed.pushed_on == list && parsed.pushed) return parsed.pushed;
        ScopeList out = list;
        for (const ParsedScope& p : parsed.scopes)
            out = std::make_shared<const ScopeNode>(ScopeNode{out, p.id, apply_theme_rule(p.rule, out ? out->style : Style{})});
        parsed.pushed_on = list;
        parsed.pushed = out;
        return out;
    }

    // What a rule's names push, captured text filled in where they ask;
    // nothing when they name no scope.
    const ParsedScopes* scopes_of(RuleScopes& names, std::string_view line, const Groups& groups) {
        if (names.text.empty()) return nullptr;
        if (!names.takes_captures) {
            if (names.parsed == nullptr) names.parsed = &parsed_scopes(names.text);
            return names.parsed;
        }
        const std::string replaced = replace_captures(names.text, line, groups);
        return replaced.empty() ? nullptr : &parsed_scopes(replaced);
    }

    ScopeList push_rule_scopes(const ScopeList& list, RuleScopes& names, std::string_view line, const Groups& groups) {
        const ParsedScopes* parsed = scopes_of(names, line, groups);
        return parsed == nullptr ? list : push_parsed(list, *parsed);
    }

    static std::shared_ptr<StackFrame> new_frame(const LineState& parent, int rule, int enter, int anchor, bool eol,
                                                 ScopeList name, ScopeList content) {
        auto f = std::make_shared<StackFrame>();
        f->parent = parent;
        f->rule = rule;
        f->enter_pos = enter;
        f->anchor_pos = anchor;
        f->begin_captured_eol = eol;
        f->name_scopes = std::move(name);
        f->content_scopes = std::move(content);
        return f;
    }
    static LineState with_content(const LineState& s, ScopeList content) {
        auto f = std::make_shared<StackFrame>(*s);
        f->content_scopes = std::move(content);
        return f;
    }
    static bool has_same_rule_as(const LineState& self, const LineState& other) {
        for (const StackFrame* el = self.get(); el != nullptr && el->enter_pos == other->enter_pos; el = el->parent.get())
            if (el->rule == other->rule) return true;
        return false;
    }

    void handle_captures(std::string_view line, std::uint64_t text_id, bool first_line, const LineState& stack,
                         LineTokens& tokens, Captures& captures, const Groups& groups) {
        if (captures.empty()) return;
        const std::size_t count = std::min(captures.size(), groups.size());
        struct Local {
            ScopeList scopes;
            int end;
        };
        std::vector<Local> local;
        const int max_end = groups[0].second;
        for (std::size_t i = 0; i < count; ++i) {
            if (!captures[i]) continue;
            CaptureRule& capture = *captures[i];
            const auto [begin, end] = groups[i];
            if (begin < 0 || end - begin == 0) continue;
            if (begin > max_end) break;
            while (!local.empty() && local.back().end <= begin) {
                tokens.produce(local.back().scopes, local.back().end);
                local.pop_back();
            }
            tokens.produce(local.empty() ? stack->content_scopes : local.back().scopes, begin);
            if (capture.retokenize != kNoRule) {
                const ScopeList name = push_rule_scopes(stack->content_scopes, capture.name, line, groups);
                const ScopeList content = push_rule_scopes(name, capture.content_name, line, groups);
                LineState inner = new_frame(stack, capture.retokenize, begin, -1, false, name, content);
                tokenize_string(line.substr(0, static_cast<std::size_t>(end)), ++text_counter_, first_line && begin == 0,
                                begin, inner, tokens, false);
                continue;
            }
            if (const ParsedScopes* parsed = scopes_of(capture.name, line, groups)) {
                const ScopeList& base = local.empty() ? stack->content_scopes : local.back().scopes;
                local.push_back({push_parsed(base, *parsed), end});
            }
        }
        (void)text_id;
        while (!local.empty()) {
            tokens.produce(local.back().scopes, local.back().end);
            local.pop_back();
        }
    }

    struct WhileResult {
        LineState stack;
        int pos, anchor;
        bool first_line;
    };
    WhileResult check_while(std::string_view text, std::uint64_t text_id, bool first_line, int pos, LineState stack,
                            LineTokens& tokens) {
        int anchor = stack->begin_captured_eol ? 0 : -1;
        std::vector<LineState> whiles;
        Match m;
        for (LineState node = stack; node; node = node->parent)
            if (rules_[static_cast<std::size_t>(node->rule)].kind == RuleKind::BeginWhile) whiles.push_back(node);
        while (!whiles.empty()) {
            LineState node = whiles.back();
            whiles.pop_back();
            Scanner& s = while_scanner_for(node->rule, *node);
            if (!find_next(s, text, text_id, pos, first_line, pos == anchor, m)) {
                stack = node->parent;
                break;
            }
            const auto [begin, end] = m.groups[0];
            tokens.produce(node->content_scopes, begin);
            handle_captures(text, text_id, first_line, node, tokens, rules_[static_cast<std::size_t>(node->rule)].while_captures,
                            m.groups);
            tokens.produce(node->content_scopes, end);
            anchor = end;
            if (end > pos) {
                pos = end;
                first_line = false;
            }
        }
        return {stack, pos, anchor, first_line};
    }

    LineState tokenize_string(std::string_view text, std::uint64_t text_id, bool first_line, int pos, LineState stack,
                              LineTokens& tokens, bool check_whiles) {
        const int length = static_cast<int>(text.size());
        int anchor = -1;
        if (check_whiles) {
            WhileResult w = check_while(text, text_id, first_line, pos, stack, tokens);
            stack = w.stack;
            pos = w.pos;
            anchor = w.anchor;
            first_line = w.first_line;
        }
        Match m;
        for (;;) {
            Scanner& s = scanner_for(stack->rule, *stack);
            if (!find_next(s, text, text_id, pos, first_line, pos == anchor, m)) {
                tokens.produce(stack->content_scopes, length);
                return stack;
            }
            const auto [begin, end] = m.groups[0];
            const bool advanced = end > pos;
            if (m.rule == kEndRule) {
                Rule& popped_rule = rules_[static_cast<std::size_t>(stack->rule)];
                tokens.produce(stack->content_scopes, begin);
                // The end and its captures take the rule's name only.
                LineState ending;
                auto ended = [&] { return ending ? ending : ending = with_content(stack, stack->name_scopes); };
                if (!popped_rule.end_captures.empty())
                    handle_captures(text, text_id, first_line, ended(), tokens, popped_rule.end_captures, m.groups);
                tokens.produce(stack->name_scopes, end);
                anchor = stack->anchor_pos;
                if (!advanced && stack->enter_pos == pos) {
                    tokens.produce(stack->name_scopes, length);
                    return ended();
                }
                stack = stack->parent;
            } else {
                Rule& rule = rules_[static_cast<std::size_t>(m.rule)];
                tokens.produce(stack->content_scopes, begin);
                const ScopeList name = push_rule_scopes(stack->content_scopes, rule.name, text, m.groups);
                if (rule.kind == RuleKind::BeginEnd || rule.kind == RuleKind::BeginWhile) {
                    // One frame, filled in as the begin's captures are read:
                    // none but they see it meanwhile.
                    auto frame = new_frame(stack, m.rule, pos, anchor, end == length, name, name);
                    handle_captures(text, text_id, first_line, frame, tokens, rule.begin_captures, m.groups);
                    tokens.produce(name, end);
                    anchor = end;
                    frame->content_scopes = push_rule_scopes(name, rule.content_name, text, m.groups);
                    if (rule.end_has_back_references) {
                        const int source = rule.kind == RuleKind::BeginEnd ? rule.end : rule.while_;
                        frame->end_rule = resolve_back_references(regexes_[static_cast<std::size_t>(source)]->source, text, m.groups);
                        frame->has_end_rule = true;
                    }
                    const LineState before = std::move(stack);
                    stack = std::move(frame);
                    if (!advanced && has_same_rule_as(before, stack)) {
                        tokens.produce(before->content_scopes, length);
                        return before;
                    }
                } else {
                    if (!rule.captures.empty())
                        handle_captures(text, text_id, first_line, new_frame(stack, m.rule, pos, anchor, end == length, name, name),
                                        tokens, rule.captures, m.groups);
                    tokens.produce(name, end);
                    if (!advanced) {
                        if (stack->parent) stack = stack->parent;
                        tokens.produce(stack->content_scopes, length);
                        return stack;
                    }
                }
            }
            if (end > pos) {
                pos = end;
                first_line = false;
            }
        }
    }

    const Theme& theme_;
    std::vector<Rule> rules_;
    std::vector<std::unique_ptr<RegexSource>> regexes_;
    std::unordered_map<std::string, int> regex_ids_;
    std::unordered_map<const json*, int> ids_;
    std::unordered_map<std::string, ParsedScopes> parsed_;
    std::deque<json> include_wrappers_;
    std::unordered_map<int, std::unordered_map<std::string, Scanner>> scanners_, while_scanners_;
    OnigRegion* region_ = nullptr;
    RequiredTextIndex required_index_;  // of the current line
    std::uint64_t text_counter_ = 0;
    std::string line_text_;  // the current line with its line feed
    std::uint64_t line_id_ = 0;  // the text number of the current line
    std::size_t line_utf8_from_ = 0;  // utf8_from of the whole line
    int root_ = kNoRule;
    std::string root_scope_;

    friend TokenizedLine tokenize_line(Grammar&, std::string_view, const LineState&);

public:
    ~Grammar() {
        if (region_ != nullptr) onig_region_free(region_, 1);
    }
};

namespace {

// Positions belong to the line that set them; the next line starts without.
LineState without_positions(const LineState& state) {
    if (!state) return state;
    LineState parent = without_positions(state->parent);
    if (parent == state->parent && state->enter_pos == -1 && state->anchor_pos == -1) return state;
    auto f = std::make_shared<StackFrame>(*state);
    f->parent = std::move(parent);
    f->enter_pos = -1;
    f->anchor_pos = -1;
    return f;
}

} // namespace

TokenizedLine Grammar::tokenize(std::string_view line, const LineState& previous) {
    line_text_.assign(line);
    line_text_ += '\n';
    const std::string_view text = line_text_;
    const bool first_line = previous == nullptr;
    LineState stack = previous;
    if (first_line) {
        const ScopeList root = root_scope_.empty() ? nullptr : push_parsed(nullptr, parsed_scopes(root_scope_));
        stack = new_frame(nullptr, root_, -1, -1, false, root, root);
    }
    LineTokens tokens;
    tokens.tokens.reserve(16);  // room for most lines
    line_id_ = ++text_counter_;
    required_index_.set_text(text);
    // A start where the last valid run begins sees the bytes before it as
    // its character before.
    line_utf8_from_ = platform::is_valid_utf8(text) ? 0 : valid_utf8_tail(text) + 1;
    stack = tokenize_string(text, line_id_, first_line, 0, stack, tokens, true);
    // The line feed's own token goes; every token ends inside the line.
    const auto length = static_cast<std::uint32_t>(line.size());
    std::vector<Token>& out = tokens.tokens;
    const auto past = std::find_if(out.begin(), out.end(), [&](const Token& t) { return t.begin >= length; });
    out.erase(past, out.end());
    for (Token& t : out) t.end = std::min(t.end, length);
    return {std::move(out), without_positions(stack)};
}

void GrammarDeleter::operator()(Grammar* grammar) const { delete grammar; }

GrammarPtr load_grammar(std::string_view scope_name, const Theme& theme) {
    const json* doc = grammar_document(scope_name);
    if (doc == nullptr) return nullptr;
    return GrammarPtr(new Grammar(doc, theme));
}

TokenizedLine tokenize_line(Grammar& grammar, std::string_view line, const LineState& previous) {
    return grammar.tokenize(line, previous);
}

std::vector<std::string> scope_names(const Token& token) {
    std::vector<std::string> out;
    for (const ScopeNode* n = token.scopes.get(); n != nullptr; n = n->parent.get()) out.push_back(scope_name_of(n->scope));
    return {out.rbegin(), out.rend()};
}

} // namespace qov::syntax
