// platform/curl/web_address.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::platform {

// Why an address is no web address, if it is not.
enum class WebAddressProblem : std::uint8_t { None, NoScheme, OtherScheme, NoHost };

struct WebAddress {
    WebAddressProblem problem = WebAddressProblem::None;
    std::string scheme{};   // as written, for OtherScheme's message
    bool is_remote = true;  // meaningful only without a problem
};

// Whether `url` (blanks around it ignored) is an http or https address with
// a host, and whether that host is remote. Local means the host, as written
// and as libcurl's own parser reads the URL, is "localhost", "0.0.0.0",
// "::1", a numeric "127." address or ends with ".localhost". Where the two
// reads differ the host is remote, so "http://localhost\@evil.example/" is.
// Pure, any thread.
WebAddress check_web_address(std::string_view url);

} // namespace qov::platform
