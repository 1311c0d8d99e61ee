// app/src/agent/tools/browser.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/tools/browser_setup.hpp"
#include "app/src/agent/turn/turn_services.hpp"

namespace qov::agent::tools {

// The agent's headless browser tools: every call starts one browser with a
// fresh profile folder, waits for it at most a limit, then kills its whole
// process group and removes the folder, so no browser, cookie or login
// outlives a call. Each call blocks its caller (worker threads only); any
// number may run at once. Failures are texts in angle brackets.

// None when the trimmed URL starts with "http://" or "https://" (exactly, in
// lower case), else the refusal text.
std::optional<std::string> check_browser_url(std::string_view url);

// The absolute image path, lexically normalised, when it lies under the
// working directory (as given or with its links resolved) and ends in
// ".png" in any case; else the refusal text. Reads no more of the disk than
// the working directory's own links.
Result<std::filesystem::path, turn::Refusal> check_screenshot_path(std::string_view path, const std::filesystem::path& cwd);

// A new, empty folder of this user's in the temporary folder.
std::filesystem::path browser_profile_dir();

// The fixed flags before the tool's own; "--no-sandbox" only for root, where
// Chromium refuses to start without it.
std::vector<std::string> browser_args(const std::filesystem::path& profile_dir);

// The dumped document's visible text: head, scripts, styles and SVG
// dropped, white space collapsed, block tags as line breaks, the common
// entities decoded in one pass. Linear in the document's size.
std::string dom_to_text(std::string_view document);

// The page's visible text, cut at 24,000 characters. A browser that is
// missing, will not start or loads nothing is Failed; a URL of another
// scheme is Refused.
turn::ToolAnswer exec_browser_snapshot(std::string_view url, const BrowserSetup& setup = live_browser_setup());

// Writes a PNG of the page at `image` (its folders made first); `image`
// comes from check_screenshot_path.
turn::ToolAnswer exec_browser_screenshot(std::string_view url, const std::filesystem::path& image, std::uint32_t width,
                                   std::uint32_t height, const BrowserSetup& setup = live_browser_setup());

} // namespace qov::agent::tools
