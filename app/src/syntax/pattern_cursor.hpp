// app/src/syntax/pattern_cursor.hpp
#pragma once
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qov::syntax {

// A position in a grammar's pattern text, with the quantifier reading that
// the pattern readers share.
class PatternCursor {
protected:
    explicit PatternCursor(std::string_view pattern) : p_(pattern) {}

    std::string_view p_;
    std::size_t i_ = 0;

    bool at(char c) const { return i_ < p_.size() && p_[i_] == c; }

    // The quantifiers after an atom: none, or whether they let it be absent.
    std::optional<bool> repeats() {
        std::optional<bool> optional;
        for (;;) {
            if (at('*') || at('?') || at('+')) {
                optional = optional.value_or(false) || !at('+');
                ++i_;
                if (at('?') || at('+')) ++i_;  // lazy, possessive
            } else if (const std::optional<std::size_t> least = interval()) {
                optional = optional.value_or(false) || *least == 0;
                if (at('?')) ++i_;
            } else {
                return optional;
            }
        }
    }

    // "{n}", "{n,}", "{,m}" or "{n,m}" at the position, read: its least
    // count. Oniguruma reads "{n,m}" with n above m as "{m,n}".
    std::optional<std::size_t> interval() {
        if (!at('{')) return std::nullopt;
        std::size_t j = i_ + 1;
        auto digits = [&] {
            const std::size_t from = j;
            while (j < p_.size() && std::isdigit(static_cast<unsigned char>(p_[j]))) ++j;
            return p_.substr(from, j - from);
        };
        const std::string_view low = digits();
        std::string_view high;
        const bool comma = j < p_.size() && p_[j] == ',';
        if (comma) {
            ++j;
            high = digits();
        }
        if (j >= p_.size() || p_[j] != '}' || (low.empty() && (!comma || high.empty()))) return std::nullopt;
        i_ = j + 1;
        const auto count = [](std::string_view digits) { return digits.empty() ? 0 : std::stoul(std::string(digits.substr(0, 6))); };
        return high.empty() ? count(low) : std::min(count(low), count(high));
    }
};

} // namespace qov::syntax
