// tests/app/records/read_error.hpp
#pragma once
#include <regex>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/src/result.hpp"

namespace qov::records::test {

// A reader's failure is its text followed by " at line L column C"; compare
// the text and only check that a position follows.
inline ::testing::AssertionResult is_read_error(const Failure& failure, std::string_view text) {
    const std::string& detail = failure.detail;
    if (detail.compare(0, text.size(), text) != 0)
        return ::testing::AssertionFailure() << "got \"" << detail << "\", want \"" << text << "\"";
    static const std::regex kPosition(" at line [0-9]+ column [0-9]+");
    if (!std::regex_match(detail.substr(text.size()), kPosition))
        return ::testing::AssertionFailure() << "no position after the text: \"" << detail << "\"";
    return ::testing::AssertionSuccess();
}

} // namespace qov::records::test
