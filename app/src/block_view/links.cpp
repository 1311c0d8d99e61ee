// app/src/block_view/links.cpp
#include "app/src/block_view/links.hpp"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>

#include "app/src/core/background.hpp"

namespace qov::block_view {
namespace {

// Finds the spans of a line of text that can be clicked: web addresses, recognised by their text
// alone, and paths, which count only if they exist on disk. detect_links cuts the text into
// tokens, tries each as an address and then as a path resolved against the working directory. The
// existence check goes through LinkStatCache, which can hand the disk work to a background job. In
// that mode a path not yet looked up reads as no link, so callers must keep the cache and ask
// again to see it.
constexpr std::array<std::string_view, 8> kListingCommands = {"ls", "ll", "la", "lsd", "dir", "exa", "eza", "tree"};
constexpr std::array<std::string_view, 2> kUrlSchemes = {"https://", "http://"};
// Cut off a path token's end: sentence punctuation, closing quotes and brackets.
constexpr std::string_view kTrailingCut = "!\"'),.:;";
// Cut off a web address's end as well (a ')' only when it closes nothing).
constexpr std::string_view kUrlTrailingCut = "!\"',.:;?>]}";

// Answers kept per block: a screenful of lines many times over, a small
// fraction of what a million-line log of distinct paths would keep.
constexpr std::size_t kMostAnswers = 4096;
// Paths queued while a job runs; more are asked when drawn again.
constexpr std::size_t kMostWanted = 512;

std::optional<bool> stat_path(const std::string& path) {
    // Follows symbolic links: one to a folder counts as a folder, a dangling one as missing. No
    // value means the call failed; false means something other than a folder exists.
    struct ::stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return S_ISDIR(info.st_mode);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// ASCII only and independent of the locale; std::isalnum would be undefined for the negative chars
// of UTF-8 text.
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_candidate(std::string_view token, bool listing) {
    // Outside a listing a bare word such as "main" is not looked up, so ordinary prose causes no
    // disk checks.
    return listing || token.find('/') != std::string_view::npos;
}

// The web address inside a token, as (offset, length), when the token holds one.
std::optional<std::pair<std::size_t, std::size_t>> find_url(std::string_view token) {
    std::size_t best = std::string_view::npos;
    std::size_t scheme_len = 0;
    for (std::string_view scheme : kUrlSchemes) {
        for (std::size_t at = token.find(scheme); at != std::string_view::npos; at = token.find(scheme, at + 1)) {
            if (at != 0 && is_alnum(token[at - 1])) continue;
            // Keeps the earliest hit of either scheme.
            if (at < best) {
                best = at;
                scheme_len = scheme.size();
            }
            break;
        }
    }
    if (best == std::string_view::npos) return std::nullopt;
    std::string_view url = token.substr(best);
    while (!url.empty()) {
        const char last = url.back();
        if (kUrlTrailingCut.find(last) != std::string_view::npos) {
            url.remove_suffix(1);
        } else if (last == ')' && std::count(url.begin(), url.end(), '(') < std::count(url.begin(), url.end(), ')')) {
            url.remove_suffix(1);
        } else {
            break;
        }
    }
    if (url.size() <= scheme_len || url[scheme_len] == '/') return std::nullopt;  // no host
    return std::pair{best, url.size()};
}

std::optional<DetectedLink> path_link(std::string_view token, std::size_t start, std::string_view cwd, bool listing,
                                      LinkStatCache& cache) {
    if (token.empty() || !is_candidate(token, listing)) return std::nullopt;
    auto resolved = resolve_link_path(token, cwd, cache);
    if (!resolved) return std::nullopt;
    // The span covers the token as written, whereas the path is the resolved one and may be
    // longer.
    return DetectedLink{std::move(resolved->path), start, start + token.size(), resolved->is_dir, false};
}

} // namespace

std::optional<bool> LinkStatCache::stat(const std::string& path) {
    // Comes first so that answers from a finished job are used in this very call, and so that
    // in_flight_ is free for the next batch.
    take_answers();
    if (auto known = answers_.find(path); known != answers_.end()) return known->second;
    if (lookup_ == StatLookup::Inline) {
        const std::optional<bool> answer = stat_path(path);
        remember(path, answer);
        return answer;
    }
    // The linear search for duplicates stays cheap because the queue is capped.
    if (wanted_.size() < kMostWanted && std::find(wanted_.begin(), wanted_.end(), path) == wanted_.end())
        wanted_.push_back(path);
    if (!in_flight_) {
        // One job runs at a time. It owns its batch and touches no member of the cache, so no lock
        // is needed; exchange leaves the queue empty for paths asked meanwhile. Those wait until a
        // later call for an unanswered path finds no job running.
        in_flight_ = core::spawn_job([batch = std::exchange(wanted_, {})] {
            Answers answers;
            answers.reserve(batch.size());
            for (const std::string& p : batch) answers.emplace_back(p, stat_path(p));
            return answers;
        });
    }
    // Not known yet, which callers cannot tell from missing.
    return std::nullopt;
}

void LinkStatCache::clear() {
    answers_.clear();
    wanted_.clear();
    in_flight_.reset();  // its answers may predate the change
}

void LinkStatCache::take_answers() {
    if (!in_flight_) return;
    auto result = in_flight_->try_recv();
    // Still running. Any other status ends the job, and if it brought no result its paths are
    // simply asked again when next needed.
    if (result.status == platform::RecvStatus::Empty) return;
    in_flight_.reset();
    if (result) {
        for (auto& [path, answer] : *result) remember(path, answer);
    }
}

void LinkStatCache::remember(const std::string& path, std::optional<bool> answer) {
    // Drops everything at the limit rather than tracking age; paths still on screen are looked up
    // afresh.
    if (answers_.size() >= kMostAnswers) answers_.clear();
    // emplace does not overwrite, so a path queued twice keeps its first answer until the cache is
    // cleared.
    answers_.emplace(path, answer);
}

bool is_listing_command(std::string_view command) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(command.data());
    const auto length = static_cast<std::int32_t>(command.size());
    // word_end starts at the full length for a command that is a single word.
    std::int32_t i = 0, word_start = -1, word_end = length;
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed byte gives a negative c and counts as part of the word.
        const bool space = c >= 0 && u_isUWhiteSpace(c);
        if (word_start < 0 && !space) word_start = at;
        if (word_start >= 0 && space) {
            word_end = at;
            break;
        }
    }
    if (word_start < 0) return false;
    const std::string_view word = command.substr(static_cast<std::size_t>(word_start),
                                                 static_cast<std::size_t>(word_end - word_start));
    // Compares the whole first word: "  ls -la" gives "ls" and matches, while "/bin/ls" does not.
    return std::find(kListingCommands.begin(), kListingCommands.end(), word) != kListingCommands.end();
}

std::string link_home_dir() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        // A variable that is set but empty is passed over like an unset one.
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

std::optional<std::string> expand_home(std::string_view path) {
    // Only the user's own home is expanded; "~name/x" comes back unchanged.
    if (path != "~" && !path.starts_with("~/")) return std::string(path);
    const std::string home = link_home_dir();
    if (home.empty()) return std::nullopt;
    // Drops the "~/" so the rest is relative. With its slash kept it would be an absolute path,
    // and joining would discard the home folder.
    return path == "~" ? home : (std::filesystem::path(home) / path.substr(2)).string();
}

std::optional<ResolvedPath> resolve_link_path(std::string_view token, std::string_view cwd, LinkStatCache& cache) {
    std::optional<std::string> path;
    // These tokens do not depend on the working directory; with none known, any token is taken as
    // it stands.
    if (token == "~" || token.starts_with("~/") || cwd.empty() || token.starts_with('/')) {
        path = expand_home(token);
    } else if (auto dir = expand_home(cwd)) {
        path = (std::filesystem::path(*dir) / token).string();
    }
    if (!path) return std::nullopt;
    const std::optional<bool> is_dir = cache.stat(*path);
    // Covers both a missing path and one whose lookup has not finished.
    if (!is_dir) return std::nullopt;
    return ResolvedPath{std::move(*path), *is_dir};
}

std::optional<ResolvedPath> resolve_link_path(std::string_view token, std::string_view cwd) {
    LinkStatCache once;
    return resolve_link_path(token, cwd, once);
}

std::vector<DetectedLink> detect_links(std::string_view text, std::string_view cwd, LinkedText kind,
                                       LinkStatCache& cache) {
    const bool listing = kind == LinkedText::Listing;
    std::vector<DetectedLink> links;
    std::size_t p = 0;
    while (p < text.size()) {
        const char c = text[p];
        if (is_space(c)) {
            ++p;
            continue;
        }
        if (c == '"' || c == '\'') {
            // Quotes let a path contain spaces. Without a closing partner the quote falls through
            // to the ordinary token handling below.
            if (const std::size_t close = text.find(c, p + 1); close != std::string_view::npos) {
                const std::string_view content = text.substr(p + 1, close - p - 1);
                const auto url = find_url(content);
                // The address must fill the quotes entirely; otherwise the content is tried as a
                // path. Unlike a path link, its span leaves the quotes out.
                if (url && url->first == 0 && url->second == content.size()) {
                    links.push_back({std::string(content), p + 1, close, false, true});
                } else if (auto link = path_link(content, p + 1, cwd, listing, cache)) {
                    link->start = p;  // the quotes belong to the link
                    link->end = close + 1;
                    links.push_back(std::move(*link));
                }
                p = close + 1;
                continue;
            }
        }
        std::size_t end = p;
        while (end < text.size() && !is_space(text[end])) ++end;
        std::string_view token = text.substr(p, end - p);
        if (const auto url = find_url(token)) {
            const std::size_t start = p + url->first;
            links.push_back({std::string(text.substr(start, url->second)), start, start + url->second, false, true});
        } else {
            while (!token.empty() && kTrailingCut.find(token.back()) != std::string_view::npos) token.remove_suffix(1);
            std::size_t start = p;
            // Removes an opening quote that found no partner. start moves along so that the span
            // still fits the text.
            while (!token.empty() && (token.front() == '"' || token.front() == '\'')) {
                token.remove_prefix(1);
                ++start;
            }
            if (auto link = path_link(token, start, cwd, listing, cache)) links.push_back(std::move(*link));
        }
        // Continues from the uncut end, so the punctuation removed above is not scanned as a token
        // of its own.
        p = end;
    }
    return links;
}

std::vector<DetectedLink> detect_links(std::string_view text, std::string_view cwd, LinkedText kind) {
    LinkStatCache once;
    return detect_links(text, cwd, kind, once);
}

std::string link_hover_text(const DetectedLink& link) {
    return std::string("Ctrl") + (link.is_dir ? "+Click to open in file manager" : "+Click to open");
}

} // namespace qov::block_view
