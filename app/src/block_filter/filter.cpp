// app/src/block_filter/filter.cpp
#include "app/src/block_filter/filter.hpp"
#include "platform/src/text.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <utility>

namespace qov::block_filter {
namespace {

// Enough for the longest full lower-case mapping of one code point (three).
constexpr int kMaxLoweredUnits = 8;

// Appends the full lower-case form of one code point as UTF-8. Mapped one
// character at a time, so the query and the line always lower alike.
void append_lowered(std::string& out, UChar32 c) {
    // ICU lowers UTF-16, where a code point above U+FFFF takes two units.
    UChar in[U16_MAX_LENGTH];
    int in_len = 0;
    U16_APPEND_UNSAFE(in, in_len, c);
    UChar lowered[kMaxLoweredUnits];
    UErrorCode status = U_ZERO_ERROR;
    int len = u_strToLower(lowered, kMaxLoweredUnits, in, in_len, "", &status);
    // A failure joins the empty result below, so every character yields at least one output byte.
    if (U_FAILURE(status)) len = 0;
    if (len == 0) {  // unmappable: keep the character
        for (int i = 0; i < in_len; ++i) lowered[i] = in[i];
        len = in_len;
    }
    for (int i = 0; i < len;) {
        // Reads whole code points, joining surrogate pairs, because each half encoded alone would
        // be invalid UTF-8.
        UChar32 d;
        U16_NEXT(lowered, i, len, d);
        char bytes[U8_MAX_LENGTH];
        int n = 0;
        U8_APPEND_UNSAFE(bytes, n, d);
        out.append(bytes, static_cast<std::size_t>(n));
    }
}

// Lower-cases `text`; with `source` set, also records each output byte's origin.
std::string lower_case(std::string_view text, std::vector<ByteRange>* source) {
    std::string out;
    out.reserve(text.size());
    if (source) {
        source->clear();
        source->reserve(text.size());
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        // ASCII, the bulk of usual output, is lowered without calling ICU.
        if (bytes[i] < 0x80) {
            const char b = static_cast<char>(bytes[i++]);
            out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        } else {
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            // Ill-formed bytes are copied unchanged, so they still match the same bytes in a
            // query.
            if (c < 0) {
                out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            } else {
                append_lowered(out, c);
            }
        }
        if (source) {
            // Resizing fills just the entries added in this round, each with the range of the
            // whole source character, and keeps one entry per output byte. For "a" followed by the
            // three-byte Kelvin sign the output is "ak" and the entries are {0, 1} and {1, 4}.
            source->resize(out.size(), ByteRange{static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
        }
    }
    return out;
}


} // namespace

CompiledFilter::CompiledFilter(BlockFilter filter) : filter_(std::move(filter)) {
    if (filter_.query.empty()) return;
    if (filter_.regex) {
        RE2::Options options;
        // RE2 would otherwise log each bad pattern; the message goes into error_ instead.
        options.set_log_errors(false);
        options.set_case_sensitive(filter_.match_case);
        pattern_ = std::make_unique<re2::RE2>(filter_.query, options);
        if (!pattern_->ok()) {
            error_ = "Invalid regular expression: " + pattern_->error();
            // Has to follow the line above, which reads the message from the pattern. The null
            // pointer is what makes matches and highlight_ranges find nothing.
            pattern_.reset();
        }
    } else if (!filter_.match_case) {
        lowered_query_ = lower_case(filter_.query, nullptr);
    }
}

// These are defined here because the header only declares re2::RE2, and unique_ptr needs the
// complete type to delete it.
CompiledFilter::~CompiledFilter() = default;
CompiledFilter::CompiledFilter(CompiledFilter&&) noexcept = default;
CompiledFilter& CompiledFilter::operator=(CompiledFilter&&) noexcept = default;

bool CompiledFilter::matches(std::string_view text) const {
    if (filter_.query.empty()) return true;
    if (filter_.regex) return pattern_ && RE2::PartialMatch(text, *pattern_);
    if (filter_.match_case) return text.find(filter_.query) != std::string_view::npos;
    // Lowers the line on each call; only the query's form is kept.
    return lower_case(text, nullptr).find(lowered_query_) != std::string::npos;
}

std::vector<ByteRange> CompiledFilter::highlight_ranges(std::string_view text) const {
    std::vector<ByteRange> ranges;
    if (filter_.query.empty()) return ranges;
    if (filter_.regex) {
        if (!pattern_) return ranges;
        std::size_t pos = 0;
        re2::StringPiece found;
        // Passes the whole line with a start position instead of a shortened view, so that ^ does
        // not match again after a hit. For a* on "baa", the empty match at 0 is stepped over, {1,
        // 3} is recorded, and the empty match at 3 adds nothing.
        while (pos <= text.size() &&
               pattern_->Match(text, pos, text.size(), RE2::UNANCHORED, &found, 1)) {
            const auto start = static_cast<std::size_t>(found.data() - text.data());
            const std::size_t end = start + found.size();
            if (end > start) {  // an empty match highlights nothing
                ranges.push_back({start, end});
                pos = end;
            } else {
                pos = platform::next_utf8_char(text, start);  // past an empty match
            }
        }
        return ranges;
    }
    if (filter_.match_case) {
        // Moving on by the full query length keeps hits apart: "aa" in "aaa" gives {0, 2} alone.
        const std::size_t step = filter_.query.size();
        for (std::size_t at = text.find(filter_.query); at != std::string_view::npos;
             at = text.find(filter_.query, at + step)) {
            ranges.push_back({at, at + step});
        }
        return ranges;
    }
    std::vector<ByteRange> source;
    const std::string lowered = lower_case(text, &source);
    // Not zero, since the query is not empty here and every character lowers to at least one byte;
    // the search below therefore always advances.
    const std::size_t step = lowered_query_.size();
    for (std::size_t at = lowered.find(lowered_query_); at != std::string::npos;
         at = lowered.find(lowered_query_, at + step)) {
        // Offsets in the lowered text can differ from those in the line. A search for "k" in "a"
        // plus the Kelvin sign hits at 1 and maps to {1, 4}, the sign's three bytes.
        const ByteRange hit{source[at].start, source[at + step - 1].end};
        // Two hits inside one character's expansion map onto the same bytes.
        if (!ranges.empty() && hit.start < ranges.back().end) {
            ranges.back().end = std::max(ranges.back().end, hit.end);
        } else {
            ranges.push_back(hit);
        }
    }
    return ranges;
}

shell::StyledLines block_output_lines(const shell::Block& block) { return shell::block_lines(block); }

std::uint64_t count_matching_lines(const shell::StyledLines& lines, const CompiledFilter& filter) {
    std::uint64_t count = 0;
    for (const shell::StyledLine& line : lines) count += filter.matches(line.text) ? 1 : 0;
    return count;
}

// Fetches the lines and compiles the filter on every call; a caller that also draws can do both
// once and use the other overload.
std::uint64_t count_matching_lines(const shell::Block& block, const BlockFilter& filter) {
    return count_matching_lines(block_output_lines(block), CompiledFilter(filter));
}

FilteredOutput filter_output_lines(const shell::StyledLines& lines, const CompiledFilter* filter,
                                   bool truncated) {
    FilteredOutput out;
    out.shows_truncated = truncated;
    const bool filtering = filter && !filter->filter().query.empty();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!filtering) {
            out.lines.push_back({i, {}});
        } else if (filter->matches(lines[i].text)) {
            // Ranges can be empty even for a shown line, when a regular expression matched only
            // the empty string.
            out.lines.push_back({i, filter->highlight_ranges(lines[i].text)});
        }
    }
    // Also true for a block without lines while a filter is on.
    out.shows_no_matches = filtering && out.lines.empty();
    return out;
}

} // namespace qov::block_filter
