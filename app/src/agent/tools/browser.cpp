// app/src/agent/tools/browser.cpp
#include "app/src/agent/tools/browser.hpp"

#include <cerrno>
#include <thread>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kExitCheckInterval{50};
// After the kill the group gets this long to go (the kill itself escalates
// to SIGKILL after a short grace) before the profile folder is removed.
constexpr std::chrono::milliseconds kGroupGoneWait{3000};
constexpr std::size_t kSnapshotChars = 24000;
constexpr std::size_t kReadChunk = 65536;
constexpr int kProfileNameAttempts = 100;
// Chromium binds "/.org.chromium.Chromium.XXXXXX/SingletonSocket" under
// TMPDIR, and a socket path holds at most 107 bytes.
constexpr std::size_t kBrowserSocketSuffix = 46;
constexpr std::size_t kSocketPathMax = 107;

constexpr const char* kUnavailable =
    "<browser unavailable: Qov drives a headless Chrome, Edge or Chromium and could not find one. Install Chrome, "
    "or set QOV_BROWSER to the executable. Meanwhile http_request can still verify endpoints, and web_fetch can "
    "read public pages.>";

turn::Refusal refusal(std::string text) { return turn::Refusal{std::move(text)}; }

bool is_png_extension(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext.size() != 4 || ext[0] != '.') return false;
    const char* want = "png";
    for (int i = 0; i < 3; ++i)
        if ((ext[1 + i] | 0x20) != want[i]) return false;
    return true;
}

// "." dropped, ".." taking the component before it away (never the root),
// empty components (a trailing "/") dropped.
fs::path normalise_lexically(const fs::path& path) {
    fs::path root = path.root_path();
    std::vector<fs::path> parts;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    for (const fs::path& part : parts) root /= part;
    return root;
}

bool lies_under(const fs::path& path, const fs::path& folder) {
    auto it = path.begin();
    for (const fs::path& part : folder) {
        if (it == path.end() || *it != part) return false;
        ++it;
    }
    return true;
}

// A cut at the output limit may split the last character; drop its start.
void drop_split_character(std::string& bytes) {
    std::size_t lead = bytes.size();
    for (std::size_t back = 0; back < 4 && lead > 0; ++back) {
        --lead;
        const auto byte = static_cast<unsigned char>(bytes[lead]);
        if ((byte & 0xC0) == 0x80) continue;
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        if (lead + length > bytes.size()) bytes.resize(lead);
        return;
    }
}

// Reads what is ready on `pipe` into `kept` (up to the limit; the rest is
// read and dropped, so a full pipe never holds the browser up), waiting at
// most `wait`; closes the pipe at its end. False when nothing was ready.
bool read_ready(platform::Fd& pipe, std::string& kept, std::chrono::milliseconds wait) {
    if (!pipe.is_open()) {
        std::this_thread::sleep_for(wait);
        return false;
    }
    pollfd poll_fd{pipe.get(), POLLIN, 0};
    if (::poll(&poll_fd, 1, static_cast<int>(wait.count())) <= 0) return false;
    char buffer[kReadChunk];
    const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        pipe.reset();
        return true;
    }
    kept.append(buffer, std::min(kBrowserOutputKept - kept.size(), static_cast<std::size_t>(n)));
    return true;
}

// Kills what is left of the browser's group and waits, bounded, until none
// of it runs, so that nothing writes into the profile folder once it goes.
void end_browser_group(const platform::Process& browser) {
    const pid_t group = browser.pid();
    platform::killer_of(browser).kill_tree(platform::KillWhen::Always);
    const auto deadline = Clock::now() + kGroupGoneWait;
    while (platform::has_live_group_members(group) && Clock::now() < deadline)
        std::this_thread::sleep_for(kExitCheckInterval);
}

// The browser's standard output once it exits, or a failure text.
Result<std::string, turn::Refusal> run_browser(std::vector<std::string> argv, const fs::path& profile,
                                         std::chrono::seconds limit) {
    platform::SpawnOptions options;
    options.argv = std::move(argv);
    // The browser's own temporary files go with the profile folder, also
    // when it has to be killed before it can remove them; unless its
    // socket there would not fit a socket address.
    if (profile.string().size() + kBrowserSocketSuffix <= kSocketPathMax) {
        options.env_mode = platform::EnvMode::InheritWithOverrides;
        options.env = {{"TMPDIR", profile.string()}};
    }
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Null;
    auto browser = platform::spawn_process(options);
    if (!browser) return refusal("<browser: could not start the browser: " + browser.error().detail + ">");
    const platform::ExitBound exit_bound(*browser);
    std::string kept;
    const auto started = Clock::now();
    auto next_check = started + kExitCheckInterval;
    for (;;) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_check - Clock::now());
        read_ready(browser->stdout_pipe, kept, std::max(wait, std::chrono::milliseconds(0)));
        if (Clock::now() < next_check) continue;
        next_check += kExitCheckInterval;
        if (platform::try_wait_process(*browser)) break;
        if (Clock::now() - started > limit) {
            platform::kill_process_tree(*browser);
            end_browser_group(*browser);
            platform::wait_process(*browser);
            return refusal("<browser: page did not finish loading within " + std::to_string(limit.count()) + "s>");
        }
    }
    // The browser's own writes are all in the pipe now; its helpers may keep
    // the pipe open, so read what is there rather than wait for its end.
    while (read_ready(browser->stdout_pipe, kept, std::chrono::milliseconds(0))) {
    }
    end_browser_group(*browser);
    if (kept.size() == kBrowserOutputKept) drop_split_character(kept);
    if (!platform::is_valid_utf8(kept)) kept.clear();
    return kept;
}

struct ProfileFolder {
    fs::path path = browser_profile_dir();
    ~ProfileFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::vector<std::string> browser_command(const fs::path& browser, const fs::path& profile) {
    std::vector<std::string> argv{browser.string()};
    for (std::string& arg : browser_args(profile)) argv.push_back(std::move(arg));
    return argv;
}

// The six texts of the one-pass entity decoding.
struct Entity {
    std::string_view name;
    std::string_view text;
};
constexpr Entity kEntities[] = {{"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"},
                                {"&gt;", ">"},   {"&quot;", "\""}, {"&#39;", "'"}};

// Elements whose content is never visible; a prefix match, so "<header"
// counts as "<head".
constexpr std::string_view kHiddenElements[] = {"script", "style", "noscript", "svg", "head"};
// Tags that start a new line, also as prefixes ("<pre", "<path").
constexpr std::string_view kLineBreakTags[] = {"<p", "<br", "<div", "<li", "<tr", "<h1",
                                               "<h2", "<h3", "<h4", "</p", "</div"};

bool starts_with_ascii_icase(std::string_view text, std::size_t at, std::string_view lower_prefix) {
    if (text.size() - at < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

std::size_t find_closing_tag(std::string_view document, std::size_t from, std::string_view name) {
    for (std::size_t at = document.find("</", from); at != std::string_view::npos; at = document.find("</", at + 1))
        if (starts_with_ascii_icase(document, at + 2, name)) return at;
    return std::string_view::npos;
}

void append_collapsed(std::string& out, std::string_view run) {
    bool in_space = false;
    std::size_t at = 0;
    while (at < run.size()) {
        if (const std::size_t space = platform::unicode_space_length(run, at)) {
            if (!in_space) out += ' ';
            in_space = true;
            at += space;
            continue;
        }
        out += run[at++];
        in_space = false;
    }
}

// One pass: a decoded "&" never starts another entity ("&amp;lt;" stays
// "&lt;"), so text about HTML reads as its page shows it.
std::string decode_entities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, amp - at));
        at = amp + 1;
        const Entity* match = nullptr;
        for (const Entity& entity : kEntities)
            if (text.substr(amp).starts_with(entity.name)) match = &entity;
        if (!match) {
            out += '&';
            continue;
        }
        out.append(match->text);
        at = amp + match->name.size();
    }
    return out;
}

// Trimmed lines; an empty one only right after a kept non-empty one.
std::string keep_lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool last_was_text = false;
    bool pending_blank = false;
    for (std::string_view piece : platform::split_at_newlines(text)) {
        const std::string_view line = platform::trim_unicode(piece);
        if (line.empty()) {
            if (last_was_text) pending_blank = true;
            last_was_text = false;
            continue;
        }
        if (!out.empty()) out += pending_blank ? "\n\n" : "\n";
        out.append(line);
        pending_blank = false;
        last_was_text = true;
    }
    return out;
}

} // namespace

std::optional<std::string> check_browser_url(std::string_view url) {
    const std::string_view trimmed = platform::trim_unicode(url);
    if (trimmed.starts_with("http://") || trimmed.starts_with("https://")) return std::nullopt;
    return "<browser: url must start with http:// or https://>";
}

Result<fs::path, turn::Refusal> check_screenshot_path(std::string_view path, const fs::path& cwd) {
    const std::string_view trimmed = platform::trim_unicode(path);
    if (trimmed.empty()) return refusal("<browser_screenshot: no path given>");
    const fs::path given(trimmed);
    const fs::path image = normalise_lexically(given.is_absolute() ? given : cwd / given);
    std::error_code error;
    const fs::path resolved_cwd = fs::canonical(cwd, error);
    const bool is_inside = (!error && lies_under(image, resolved_cwd)) || lies_under(image, normalise_lexically(cwd));
    if (!is_inside)
        return refusal("<browser_screenshot: refused — " + image.string() +
                       " is outside the working directory. Write the PNG somewhere under " + cwd.string() + ".>");
    if (!is_png_extension(image))
        return refusal("<browser_screenshot: refused — " + image.string() +
                       " is not a .png. A screenshot would overwrite it with image bytes.>");
    return image;
}

fs::path browser_profile_dir() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t nanos = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    const fs::path temp = platform::temp_directory();
    std::error_code ignored;
    fs::create_directories(temp, ignored);
    // The temporary folder is shared: a name someone else already holds (a
    // folder or a link planted there) is never taken over, only skipped.
    fs::path folder;
    for (int attempt = 0; attempt < kProfileNameAttempts; ++attempt, ++nanos) {
        folder = temp / ("qov-browser-" + std::to_string(::getpid()) + "-" + std::to_string(nanos));
        if (::mkdir(folder.c_str(), 0700) == 0 || errno != EEXIST) break;
    }
    return folder;
}

std::vector<std::string> browser_args(const fs::path& profile_dir) {
    std::vector<std::string> args{"--headless", "--disable-gpu"};
    if (::geteuid() == 0) args.emplace_back("--no-sandbox");
    args.insert(args.end(), {"--no-first-run", "--no-default-browser-check", "--disable-extensions",
                             "--user-data-dir=" + profile_dir.string()});
    return args;
}

std::string dom_to_text(std::string_view document) {
    std::string out;
    out.reserve(document.size() / 2);
    std::size_t at = 0;
    while (at < document.size()) {
        if (document[at] != '<') {
            std::size_t end = document.find('<', at);
            if (end == std::string_view::npos) end = document.size();
            append_collapsed(out, document.substr(at, end - at));
            at = end;
            continue;
        }
        for (std::string_view name : kHiddenElements) {
            if (!starts_with_ascii_icase(document, at + 1, name)) continue;
            at = find_closing_tag(document, at + 1 + name.size(), name);
            break;
        }
        if (at == std::string_view::npos) break;
        for (std::string_view tag : kLineBreakTags) {
            if (!starts_with_ascii_icase(document, at, tag)) continue;
            out += '\n';
            break;
        }
        const std::size_t close = document.find('>', at);
        if (close == std::string_view::npos) break;
        at = close + 1;
    }
    return keep_lines(decode_entities(out));
}

turn::ToolAnswer exec_browser_snapshot(std::string_view url, const BrowserSetup& setup) {
    if (!setup.browser) return turn::failed_answer(kUnavailable);
    if (auto refused = check_browser_url(url)) return turn::refused_answer(*refused);
    Result<std::string, turn::Refusal> output = refusal("");
    {
        ProfileFolder profile;
        std::vector<std::string> argv = browser_command(*setup.browser, profile.path);
        argv.emplace_back("--dump-dom");
        argv.emplace_back(url);
        output = run_browser(std::move(argv), profile.path, setup.run_limit);
    }
    if (!output) return turn::failed_answer(output.error().text);
    if (platform::trim_unicode(*output).empty())
        return turn::failed_answer("<browser: the page produced no DOM (did it fail to load?)>" +
                             setup.stopped_jobs_note().value_or(""));
    const std::string text = dom_to_text(*output);
    if (text.empty()) return {"<browser: page rendered but has no visible text>"};
    if (platform::char_count(text) <= kSnapshotChars) return {text};
    return {text.substr(0, platform::first_chars(text, kSnapshotChars).size()) + "\n…[truncated at 24KB]"};
}

turn::ToolAnswer exec_browser_screenshot(std::string_view url, const fs::path& image, std::uint32_t width,
                                   std::uint32_t height, const BrowserSetup& setup) {
    if (!setup.browser) return turn::failed_answer(kUnavailable);
    if (auto refused = check_browser_url(url)) return turn::refused_answer(*refused);
    std::error_code error;
    fs::create_directories(image.parent_path(), error);
    // An image left from an earlier call must not pass for this one's.
    const auto earlier = fs::last_write_time(image, error);
    const bool had_earlier = !error;
    Result<std::string, turn::Refusal> output = refusal("");
    {
        ProfileFolder profile;
        std::vector<std::string> argv = browser_command(*setup.browser, profile.path);
        argv.push_back("--screenshot=" + image.string());
        argv.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
        argv.emplace_back(url);
        output = run_browser(std::move(argv), profile.path, setup.run_limit);
    }
    if (!output) return turn::failed_answer(output.error().text);
    const std::uintmax_t size = fs::file_size(image, error);
    const bool is_written = !error && size > 0 && !(had_earlier && fs::last_write_time(image, error) == earlier);
    if (!is_written) return turn::failed_answer("<browser: the screenshot file was not written (did the page load?)>");
    return {"wrote " + image.string() + " (" + std::to_string(size) + " bytes, " + std::to_string(width) + "x" +
           std::to_string(height) + "). Use view_image to look at it."};
}

} // namespace qov::agent::tools
