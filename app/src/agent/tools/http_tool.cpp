// app/src/agent/tools/http_tool.cpp
#include "app/src/agent/tools/http_tool.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <mutex>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "app/src/agent/relay/curl_share.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/curl/web_address.hpp"
#include "platform/src/text.hpp"
#include "platform/src/version.hpp"

namespace qov::agent::tools {
namespace {

// Sends one HTTP or HTTPS request through libcurl and turns its outcome into answer text for the
// model. exec_http_request checks the method and headers, prepares one easy handle and performs it
// in a loop; Exchange collects the body, result_text decodes and shortens it, and failure_text
// words a failed transfer. Redirects take two paths: libcurl follows them when the first address
// is remote, while for a local one the loop checks each hop itself. Calls share one client, built
// on first use; the handle, header list and body belong to the call.
constexpr long kConnectTimeoutMs = 10000;
constexpr std::chrono::milliseconds kMinTimeout{100}, kMaxTimeout{120000};
constexpr std::size_t kBodyChars = 24000;
// Enough bytes to hold 24,000 characters of any charset and tell that more follow;
// an endless body stops here instead of filling memory.
constexpr std::size_t kBodyKeepBytes = 128 * 1024;
constexpr int kMaxRedirects = 10;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The string_view of the literal leaves out its terminating NUL, so a NUL byte is no token
// character; neither are spaces, colons and line breaks.
bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_|~`").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_token_char); }

// A CR or LF would end the header line and start another one, and a NUL would cut the line where
// it is passed on as a C string.
bool is_header_value(std::string_view value) {
    return std::ranges::none_of(value, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Guards only the status line of the answer: a type with other bytes is left out there, but
// charset_of still reads it.
bool is_shown_content_type(std::string_view value) {
    return !value.empty() && std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// The charset named by a content type, lower-cased and unquoted; none when absent.
std::optional<std::string> charset_of(std::string_view content_type) {
    // Example: 'text/html; Charset="ISO-8859-1"; x=1' is lower-cased, cut after "charset=", cut
    // again at the next ';' and stripped of its quotes, which gives "iso-8859-1".
    const std::string lower = ascii_lower(content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return std::nullopt;
    std::string_view value = std::string_view(lower).substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = platform::trim_ascii(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// The body in UTF-8; bytes the charset cannot decode become U+FFFD. An
// unknown charset is read as UTF-8.
std::string decode_body(const std::string& bytes, const std::optional<std::string>& charset) {
    if (!charset || *charset == "utf-8" || *charset == "utf8") return text::utf8_lossy(bytes);
    iconv_t converter = iconv_open("UTF-8", charset->c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return text::utf8_lossy(bytes);
    std::string out;
    std::array<char, 4096> chunk{};
    // iconv wants a non-const pointer for its input but does not write through it.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* dest = chunk.data();
        std::size_t dest_left = chunk.size();
        const std::size_t done = iconv(converter, &in, &in_left, &dest, &dest_left);
        out.append(chunk.data(), chunk.size() - dest_left);
        // Success means the input is used up, and E2BIG only that the chunk is full; in both cases
        // iconv has already moved in and in_left, so the loop goes on from there.
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        out += "\xEF\xBF\xBD";  // an undecodable or cut byte
        // Skipping exactly one byte guarantees progress, so malformed input cannot keep the loop
        // running.
        ++in;
        --in_left;
    }
    iconv_close(converter);
    return text::utf8_lossy(out);
}

struct HttpToolClient {
    relay::CurlShare share;
    std::string user_agent = "Qov/" + std::string(platform::program_version()) + " (linux) agent-http_request";
};

const HttpToolClient& http_tool_client() {
    static const HttpToolClient client;  // built once, also under concurrent first calls
    return client;
}

// Made anew for each hop, so the body of a redirect never mixes with that of the final answer.
struct Exchange {
    std::string body;
    std::string content_type;
    bool is_cut = false;

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto& exchange = *static_cast<Exchange*>(self);
        const std::size_t bytes = size * count;
        // Cannot wrap below zero: the body never grows beyond kBodyKeepBytes, and the transfer
        // ends once it gets there.
        const std::size_t room = kBodyKeepBytes - exchange.body.size();
        exchange.body.append(data, std::min(bytes, room));
        // With 130,000 bytes held and 16,384 arriving, room is 1,072: that much is added and the 0
        // makes libcurl end with CURLE_WRITE_ERROR. is_cut tells the caller that this stop was
        // intended.
        if (bytes < room) return bytes;
        exchange.is_cut = true;
        return 0;  // enough is kept: stop the transfer
    }
};

// Frees the handle and the header list on every return path. libcurl does not copy the list, so it
// has to live as long as the transfers.
struct Easy {
    CURL* handle = curl_easy_init();
    curl_slist* headers = nullptr;
    std::array<char, CURL_ERROR_SIZE> error{};
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
    }
    std::string describe(CURLcode code) const { return error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code); }
};

std::string failure_text(CURLcode code, const std::string& description) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return "<http_request timed out: " + description + ">";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
        // Only connection failures carry the note on ended jobs, since a server started as a job
        // may be what is gone.
        return "<http_request could not connect (is the server actually listening?): " + description + ">" +
               stopped_jobs_note().value_or("");
    default:
        return "<http_request failed: " + description + ">";
    }
}

std::string result_text(long status, const Exchange& exchange) {
    std::string text = "HTTP " + std::to_string(status);
    if (is_shown_content_type(exchange.content_type)) text += "  content-type: " + exchange.content_type;
    text += '\n';
    const std::string body = decode_body(exchange.body, charset_of(exchange.content_type));
    // The limit counts decoded characters, not bytes: 24,000 two-byte characters pass whole as
    // 48,000 bytes. first_chars serves to find the byte length of the part that stays.
    if (platform::char_count(body) <= kBodyChars) return text + body;
    return text + body.substr(0, platform::first_chars(body, kBodyChars).size()) + "\n…[body truncated at 24KB]";
}

} // namespace

HttpUrlCheck check_http_url(std::string_view url) {
    const platform::WebAddress address = platform::check_web_address(url);
    switch (address.problem) {
    // The refusals below leave is_remote at its default of true, so a redirect to a refused
    // address is never taken for a local one.
    case platform::WebAddressProblem::None: return {std::nullopt, address.is_remote};
    case platform::WebAddressProblem::NoScheme: return {"<http_request refused: url must start with http:// or https://>"};
    case platform::WebAddressProblem::OtherScheme:
        return {"<http_request refused: only http and https are allowed, got '" + address.scheme + "'>"};
    case platform::WebAddressProblem::NoHost: return {"<http_request refused: url has no host>"};
    }
    return {"<http_request refused: url has no host>"};
}

turn::ToolAnswer exec_http_request(const HttpToolRequest& request) {
    std::string method = request.method;
    for (char& c : method)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The method goes into the request line as it stands, so a space or line break in it must be
    // stopped here.
    if (!is_token(method)) return turn::refused_answer("<http_request refused: bad method '" + request.method + "'>");

    const HttpToolClient& client = http_tool_client();
    Easy easy;
    bool has_content_type = false;
    if (request.headers.is_object()) {
        for (const auto& [name, value] : request.headers.items()) {
            // Members that are not strings are dropped without an error; bad names or values end
            // the call before anything is sent.
            if (!value.is_string()) continue;
            const auto& text = value.get_ref<const std::string&>();
            if (!is_token(name)) return turn::failed_answer("<http_request failed: invalid header name '" + name + "'>");
            if (!is_header_value(text)) return turn::failed_answer("<http_request failed: invalid value for header '" + name + "'>");
            has_content_type = has_content_type || ascii_lower(name) == "content-type";
            // "Name;" is curl's way to send a header with an empty value
            const std::string line = text.empty() ? name + ";" : name + ": " + text;
            easy.headers = curl_slist_append(easy.headers, line.c_str());
        }
    }
    if (request.body) {
        // A name with nothing after the colon removes a header libcurl would add itself. Here that
        // avoids waiting for "100 Continue", and below it avoids the form type that POSTFIELDS
        // implies when the caller named none.
        easy.headers = curl_slist_append(easy.headers, "Expect:");
        if (!has_content_type) easy.headers = curl_slist_append(easy.headers, "Content-Type:");
    }

    CURL* handle = easy.handle;
    const auto timeout = std::clamp(request.timeout, kMinTimeout, kMaxTimeout);
    const bool is_local = !check_http_url(request.url).is_remote;
    curl_easy_setopt(handle, CURLOPT_SHARE, client.share.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, client.user_agent.c_str());
    // Keeps libcurl from using signals for time-outs, which is needed when several threads run
    // requests.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A local request must not be led past the approval by a redirect, so it follows them itself.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, is_local ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, easy.error.data());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, easy.headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    if (method == "HEAD") curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (request.body) {
        // libcurl keeps this pointer without copying, so request.body must stay unchanged until
        // the last hop is done. The explicit size lets a body contain NUL bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    // Setting POSTFIELDS turns the request into a POST, so with a body even GET must be named
    // explicitly; without one, GET is the default and NOBODY makes the HEAD.
    if (method != "GET" && method != "HEAD") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    else if (request.body) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());

    // One time budget for all hops: if the first takes 4 s of 15 s, the next gets about 11 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string url = request.url;
    for (int hop = 0;; ++hop) {
        Exchange exchange;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
        easy.error[0] = '\0';
        const CURLcode code = curl_easy_perform(handle);
        if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && exchange.is_cut))
            return turn::failed_answer(failure_text(code, easy.describe(code)));
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        char* type = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) exchange.content_type = type;
        // Set only for a redirect libcurl did not follow. The string belongs to the handle, so it
        // is copied into url before the next transfer.
        char* next = nullptr;
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next);
        // Hops 0 to 9 may follow a redirect, which allows at most eleven requests; the answer to
        // the eleventh is returned whatever its status.
        const bool follows = is_local && next && status >= 300 && status < 400 && hop < kMaxRedirects;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A redirect that is not followed is returned as the answer, with its own status and body.
        if (!follows || check_http_url(next).is_remote || left < kMinTimeout) return {result_text(status, exchange)};
        url = next;
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        // After these statuses the request goes on as a GET: HTTPGET drops the body and the null
        // clears the method name. Others, such as 307, repeat method and body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
        }
    }
}

} // namespace qov::agent::tools
