// app/src/records/json_number_text.hpp
#pragma once
#include <string>
#include <string_view>

namespace qov::records {

// The shortest decimal text that reads back as the same value, laid out as
// JSON writers in the wider ecosystem do: plain digits with ".0" for whole
// numbers (15.0, 42.0), a leading "0." for small fractions (0.001), and an
// exponent only for very large or very small magnitudes (3.4028235e38,
// 1e-7). Not-finite values give "NaN", "inf" or "-inf"; JSON writers emit
// null instead.
std::string float32_text(float value);
std::string float64_text(double value);

// True when a decimal literal that failed to convert for range is below the
// smallest double (reads as zero) rather than above the largest.
bool decimal_literal_is_tiny(std::string_view literal);

} // namespace qov::records
