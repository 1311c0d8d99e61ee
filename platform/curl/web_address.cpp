// platform/curl/web_address.cpp
#include "platform/curl/web_address.hpp"

#include <optional>

#include <curl/curl.h>

#include "platform/src/text.hpp"

namespace qov::platform {
namespace {

// Changes A to Z only, whatever the locale; other bytes, UTF-8 included, pass through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Expects the host lower-cased and without brackets, as both callers' reads deliver it.
bool is_local_host(const std::string& host) {
    if (host == "localhost" || host == "0.0.0.0" || host == "::1") return true;
    if (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos) return true;
    // The leading dot matters: "app.localhost" passes, "mylocalhost" does not.
    return host.size() >= 10 && host.ends_with(".localhost");
}

// The host as libcurl will connect to it, lower-cased and without IPv6 brackets.
std::optional<std::string> curl_host(std::string_view url) {
    // Null when libcurl cannot be loaded; curl_url_set then returns an error and the result is
    // empty.
    CURLU* handle = curl_url();
    char* host = nullptr;
    std::optional<std::string> out;
    if (curl_url_set(handle, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
        std::string text = ascii_lower(host);
        // libcurl returns an IPv6 host as "[::1]", which would not match the bare "::1" in
        // is_local_host.
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
        out = text;
    }
    // The text was copied into the result above, so libcurl's string can go.
    curl_free(host);
    curl_url_cleanup(handle);
    return out;
}

} // namespace

WebAddress check_web_address(std::string_view url) {
    const std::string_view trimmed = trim_ascii(url);
    const auto scheme_end = trimmed.find("://");
    if (scheme_end == std::string_view::npos) return {WebAddressProblem::NoScheme};
    const std::string_view scheme = trimmed.substr(0, scheme_end);
    const std::string lower_scheme = ascii_lower(scheme);
    if (lower_scheme != "http" && lower_scheme != "https") return {WebAddressProblem::OtherScheme, std::string(scheme)};
    std::string_view authority = trimmed.substr(scheme_end + 3);
    // The backslash ends the authority too, so this read stops at it even where libcurl's may not.
    authority = authority.substr(0, authority.find_first_of("/\\?#"));
    // The last '@' ends the user information: "a@b@localhost:80" leaves "localhost:80".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    // An IPv6 host has colons of its own, so it is cut at the bracket: "[::1]:8080" gives "::1",
    // where a cut at the first colon would leave "[".
    if (authority.starts_with('[') && authority.find(']') != std::string_view::npos)
        host = authority.substr(1, authority.find(']') - 1);
    else
        host = authority.substr(0, authority.find(':'));
    while (host.ends_with(']')) host.remove_suffix(1);
    const std::string lower_host = ascii_lower(host);
    if (lower_host.empty()) return {WebAddressProblem::NoHost};
    const auto parsed = curl_host(trimmed);
    // Both reads must be local. If libcurl rejects the URL, the address still has no problem set
    // but counts as remote, the stricter answer.
    return {WebAddressProblem::None, std::string(scheme), !(is_local_host(lower_host) && parsed && is_local_host(*parsed))};
}

} // namespace qov::platform
