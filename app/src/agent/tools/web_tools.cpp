// app/src/agent/tools/web_tools.cpp
#include "app/src/agent/tools/web_tools.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/relay.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/text.hpp"
#include "platform/src/json_bounded.hpp"

namespace qov::agent::tools {
namespace {

// Turns a search query or a page address into one relay request, and the relay's reply into the
// answer for the model. Both entry points encode their argument, append it to a fixed path and
// hand it to ask_relay with the constant row that holds that tool's wording. There a successful
// body goes through last_line_member and a failed one through relay_message; when the JSON is not
// as expected, a fixed text or the HTTP status takes its place.
bool is_unreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: "a b&é" with
// "+" as the blank gives "a+b%26%C3%A9". A literal "+" becomes "%2B" and so stays distinct from a
// blank.
std::string percent_encode(std::string_view text, std::string_view blank) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, and the shift below would then index before the start of
        // kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out += c;
        } else if (byte == ' ') {
            out += blank;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

// The string `member` of the JSON object on the body's last line.
std::optional<std::string> last_line_member(const std::string& body, const char* member) {
    const auto lines = platform::split_lines(body);
    if (lines.empty()) return std::nullopt;
    const auto value = platform::parse_json_bounded(lines.back());
    if (!value.is_object()) return std::nullopt;
    const auto found = value.find(member);
    // A member that is present but empty is still returned; only a missing one or another JSON
    // type leads to the caller's empty_text.
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::string> relay_message(const std::string& body) {
    const auto value = platform::parse_json_bounded(body);
    if (!value.is_object()) return std::nullopt;
    const auto found = value.find("message");
    if (found == value.end() || !found->is_string()) return std::nullopt;
    auto message = found->get<std::string>();
    // Trimming only tests for a blank message, which would leave the reason empty; the message
    // itself goes out untrimmed.
    if (platform::trim_unicode(message).empty()) return std::nullopt;
    return message;
}

struct WebTool {
    const char* name;            // "web_search"
    const char* member;          // read from the reply's last line
    const char* empty_text;      // a 2xx reply without it
    const char* sign_in_reason;  // 401 or 403 without a message
};

constexpr WebTool kSearch{"web_search", "results", "<web_search: no results>", "sign in to Qov to use web search"};
constexpr WebTool kFetch{"web_fetch", "text", "<web_fetch: empty response>", "sign in to Qov to fetch web pages"};

turn::ToolAnswer unavailable(const WebTool& tool, const std::string& reason) {
    return turn::failed_answer(std::string("<") + tool.name + " unavailable: " + reason + ">");
}

turn::ToolAnswer ask_relay(const WebTool& tool, const std::string& path) {
    auto reply = relay::relay_get(path);
    if (reply) return {last_line_member(*reply, tool.member).value_or(tool.empty_text)};
    const relay::RelayError& error = reply.error();
    // Status 0 means no HTTP answer arrived, so there is no body worth reading. After that the
    // relay's own message wins over the sign-in hint, and the bare status comes last: a 503
    // without a message gives "<web_fetch unavailable: relay returned HTTP 503>".
    if (error.status == 0) return unavailable(tool, "cannot reach the Qov relay");
    if (auto message = relay_message(error.body)) return unavailable(tool, *message);
    if (error.status == 401 || error.status == 403) return unavailable(tool, tool.sign_in_reason);
    return unavailable(tool, "relay returned HTTP " + std::to_string(error.status));
}

} // namespace

std::string percent_encode_query(std::string_view text) { return percent_encode(text, "+"); }
std::string percent_encode_url(std::string_view text) { return percent_encode(text, "%20"); }

turn::ToolAnswer exec_web_search(std::string_view query) {
    return ask_relay(kSearch, "/v1/web_search?q=" + percent_encode_query(query));
}

turn::ToolAnswer exec_web_fetch(std::string_view url) {
    return ask_relay(kFetch, "/v1/web_fetch?url=" + percent_encode_url(url));
}

} // namespace qov::agent::tools
