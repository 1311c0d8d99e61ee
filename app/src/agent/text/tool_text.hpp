// app/src/agent/text/tool_text.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/src/json_bounded.hpp"

namespace qov::agent::text {

// Text rules shared by the tool executors. Characters are Unicode scalar
// values; texts are UTF-8. Pure, any thread.

// Occurrences from the start, without overlap ("aa" occurs once in "aaa");
// none of the empty needle.
std::size_t count_occurrences(std::string_view text, std::string_view needle);

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Checks UTF-8 fed in pieces of any size, so a stream needs no whole copy.
class Utf8Validator {
public:
    void feed(std::string_view bytes);
    bool is_valid_so_far() const { return !invalid_; }
    // Valid and no character left open at the end.
    bool is_valid_at_end() const { return !invalid_ && pending_ == 0; }

private:
    bool invalid_ = false;
    int pending_ = 0;                    // continuation bytes still due
    unsigned char low_ = 0x80, high_ = 0xBF;  // bounds of the next continuation byte
};

// A tool argument read the model's way: a text only when a JSON string, an
// unsigned integer only when written without sign, fraction or exponent.
std::optional<std::string> text_arg(const nlohmann::json& args, const char* key);
std::optional<std::uint64_t> unsigned_arg(const nlohmann::json& args, const char* key);

// The string `name` of each tool definition that has one, in list order.
std::vector<std::string> tool_names(const std::vector<nlohmann::json>& definitions);

using platform::is_json_too_deep;
using platform::kJsonDepthLimit;
using platform::parse_json_bounded;

} // namespace qov::agent::text
