// update/src/http_get.cpp
#include "update/src/http_get.hpp"

#include <algorithm>
#include <array>

#include <curl/curl.h>

#include "update/src/update_source.hpp"

namespace qov::update {
namespace {

constexpr long kMaxRedirects = 10;

// State shared between http_get and the write callback. `stop` holds the sink's reason to end the
// transfer, and `answered` makes sure on_answer runs once.
struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    bool answered = false;
    StopText stop;

    // Reports status and length before any body. curl gives -1 for an unknown length, which
    // becomes nullopt. False means the sink wants to stop.
    bool answer() {
        answered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        stop = sink->on_answer(status, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
        return !stop;
    }

    // Returning fewer bytes than were given makes curl abort the transfer, which is how a stop
    // takes effect.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto& self = *static_cast<Transfer*>(self_ptr);
        if (!self.answered && !self.answer()) return 0;
        self.stop = self.sink->on_chunk(std::string_view(data, size * count));
        return self.stop ? 0 : size * count;
    }
};

bool is_loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

} // namespace

// Checks the scheme and host as curl parses them, the same reading the request will use. An
// address that doesn't parse is refused, and plain http passes only for loopback hosts.
bool is_allowed_address(std::string_view url) {
    CURLU* parsed = curl_url();
    bool allowed = false;
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string_view s(scheme);
        allowed = s == "https" || (s == "http" && is_loopback_host(host));
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return allowed;
}

Result<void> http_get(const std::string& url, const GetLimits& limits, const BodySink& sink) {
    if (!is_allowed_address(url)) return fail(ErrorKind::InvalidInput, "refusing an address that is not https: " + url);
    Transfer transfer;
    transfer.easy = curl_easy_init();
    if (!transfer.easy) return fail(ErrorKind::Other, "the HTTP client could not be set up");
    transfer.sink = &sink;
    std::array<char, CURL_ERROR_SIZE> error{};
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // curl copies string options, so the temporary may go at once; the error buffer below is not
    // copied and must outlive the transfer.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.whole.count()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Even a transfer begun over http on loopback can be redirected only to https.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(easy);
    // With no body the callback never ran, so the sink is told here, before the cleanup destroys
    // the handle that answer() reads.
    if (code == CURLE_OK && !transfer.answered) transfer.answer();  // an empty body
    curl_easy_cleanup(easy);
    // Tested before `code`, since a stop also makes curl report a write error, which would hide
    // the sink's reason.
    if (transfer.stop) return fail(ErrorKind::Other, *transfer.stop);
    if (code != CURLE_OK) return fail(ErrorKind::Io, error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code));
    return {};
}

} // namespace qov::update
