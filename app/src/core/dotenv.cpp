// app/src/core/dotenv.cpp
#include "app/src/core/dotenv.hpp"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include "app/src/core/notices.hpp"
#include "platform/src/file_io.hpp"
#include "shell/src/base_env.hpp"

namespace qov::core {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kExportPrefix = "export";
// Linux refuses to start a program when one environment string is over
// 128 KiB; a value a quarter of that is already no sensible setting.
constexpr std::size_t kMaxValueBytes = 32 * 1024;

// A whole file's additions stay far below what the system lets a command
// start with (80,000 short names made every command fail to start).
constexpr std::size_t kMaxAddedBytes = 256 * 1024;
// A notice names at most this many variables, then counts the rest.
constexpr std::size_t kNamesShown = 8;

// Names that would move the configuration or data folders, run a script in
// every shell, send the program's traffic and tokens elsewhere, or make the
// C library, OpenSSL, bash or git load code or settings from the project.
constexpr std::string_view kProtectedNames[] = {
    "QOV_RELAY_URL", "QOV_TOKEN", "QOV_UPDATE_API", "QOV_FAKE_UPDATE", "QOV_BROWSER", "QOV_VOICE_CMD",
    "SHELL", "PATH", "HOME", "USERPROFILE", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
    "BASH_ENV", "ENV", "ZDOTDIR", "SSL_CERT_FILE", "SSL_CERT_DIR", "CURL_CA_BUNDLE",
    "GIT_SSH", "GIT_SSH_COMMAND", "GIT_CONFIG", "NODE_OPTIONS",
    "GCONV_PATH", "SSLKEYLOGFILE", "GLIBC_TUNABLES", "LOCPATH", "NLSPATH", "HOSTALIASES", "RES_OPTIONS",
    "SHELLOPTS", "BASHOPTS", "PS4", "PROMPT_COMMAND", "GIT_DIR", "GIT_EXEC_PATH",
};
constexpr std::string_view kProtectedPrefixes[] = {"LD_", "GIT_CONFIG_", "OPENSSL_", "MALLOC_"};
// curl reads both spellings of these.
constexpr std::string_view kProxyNames[] = {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"};

// Cursor over the file text; every step stays inside it.
struct Scanner {
    std::string_view text;
    std::size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }
    void skip_blanks() {
        while (!at_end() && kBlanks.find(peek()) != std::string_view::npos) ++pos;
    }
    void skip_line() {
        const std::size_t end = text.find('\n', pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
    }
    std::string_view rest_of_line() const {
        const std::size_t end = text.find('\n', pos);
        return text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    }
};

bool is_name_char(char c, bool first) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    return first ? letter : letter || (c >= '0' && c <= '9') || c == '.';
}

std::string_view trim_blanks(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

std::optional<std::string> read_name(Scanner& scan) {
    scan.skip_blanks();
    std::string name;
    while (!scan.at_end() && is_name_char(scan.peek(), name.empty())) name += scan.text[scan.pos++];
    if (name == kExportPrefix && !scan.at_end() && (scan.peek() == ' ' || scan.peek() == '\t')) {
        scan.skip_blanks();
        return read_name(scan);
    }
    scan.skip_blanks();
    if (name.empty() || scan.at_end() || scan.peek() != '=') return std::nullopt;
    ++scan.pos;
    return name;
}

char unescape(char c) {
    switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
    }
}

// The value inside quotes starting at the opening quote; none when the
// closing quote is missing. The rest of the closing line is a comment.
std::optional<std::string> read_quoted(Scanner& scan) {
    const char quote = scan.text[scan.pos++];
    std::string value;
    while (!scan.at_end()) {
        const char c = scan.text[scan.pos++];
        if (c == quote) {
            scan.skip_line();
            return value;
        }
        if (quote == '"' && c == '\\' && !scan.at_end()) {
            const char next = scan.text[scan.pos++];
            if (next == 'n' || next == 'r' || next == 't' || next == '"' || next == '\\') {
                value += unescape(next);
            } else {
                value += c;
                value += next;
            }
            continue;
        }
        value += c;
    }
    return std::nullopt;
}

std::string read_unquoted(Scanner& scan) {
    std::string_view line = scan.rest_of_line();
    scan.skip_line();
    for (std::size_t hash = line.find('#'); hash != std::string_view::npos; hash = line.find('#', hash + 1)) {
        if (hash == 0 || line[hash - 1] == ' ' || line[hash - 1] == '\t') {
            line = line.substr(0, hash);
            break;
        }
    }
    return std::string(trim_blanks(line));
}

bool lies_in(const fs::path& file, const std::vector<fs::path>& dirs) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(file, error).parent_path();
    for (const fs::path& dir : dirs) {
        std::error_code dir_error;
        if (!dir.empty() && fs::equivalent(folder, dir, dir_error)) return true;
    }
    return false;
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kNamesShown) text += " and " + std::to_string(names.size() - kNamesShown) + " more";
    return text;
}

std::string ignored_notice(const std::vector<std::string>& ignored, const fs::path& file) {
    return "Ignored " + joined_names(ignored) + " from " + file.string() +
           " — a project's .env may not change these; set them in your environment instead";
}

std::string too_long_notice(const std::vector<std::string>& names) {
    return "Skipped " + joined_names(names) + " — a value over 32 KiB would keep every command from starting";
}

std::string too_many_notice(const std::vector<std::string>& names) {
    return "Skipped " + joined_names(names) + " — past 256 KiB in all, the .env's values would keep every command from starting";
}

// One notice for the whole file: the status line shows only the newest one.
std::optional<std::string> load_notice(const DotenvLoad& load, const std::vector<std::string>& too_long,
                                       const std::vector<std::string>& too_many) {
    std::vector<std::string> parts;
    if (!load.ignored.empty()) parts.push_back(ignored_notice(load.ignored, *load.file));
    if (!too_long.empty()) parts.push_back(too_long_notice(too_long));
    if (!too_many.empty()) parts.push_back(too_many_notice(too_many));
    if (parts.empty()) return std::nullopt;
    std::string notice;
    for (const std::string& part : parts) notice += (notice.empty() ? "" : ". ") + part;
    if (load.ignored.empty()) notice += " (from " + load.file->string() + ")";
    return notice;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::unordered_set<std::string> current_names() {
    std::unordered_set<std::string> names;
    for (char** entry = ::environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        names.emplace(*entry, equals ? static_cast<std::size_t>(equals - *entry) : std::strlen(*entry));
    }
    return names;
}

// setenv looks the name up in the whole environment on every call, so adding
// n names one by one costs n² steps; one new array costs n. The strings and
// the array live for the rest of the process, as setenv's own would, and a
// later setenv or unsetenv works on the new array as on any other.
void add_to_environment(const DotenvEntries& additions) {
    if (additions.empty()) return;
    // Never destroyed: libraries read the environment from their exit
    // handlers, after static objects are gone.
    static auto* const entries = new std::vector<char*>;
    std::vector<char*> next;
    for (char** entry = ::environ; *entry != nullptr; ++entry) next.push_back(*entry);
    for (const auto& [name, value] : additions) {
        const std::string entry = name + "=" + value;
        next.push_back(::strdup(entry.c_str()));
    }
    next.push_back(nullptr);
    entries->swap(next);
    ::environ = entries->data();
    // `next` holds the previous array, which nothing points at any more.
}

} // namespace

DotenvEntries parse_dotenv(std::string_view text) {
    DotenvEntries entries;
    Scanner scan{text};
    while (!scan.at_end()) {
        scan.skip_blanks();
        if (scan.at_end()) break;
        if (scan.peek() == '#' || scan.peek() == '\n') {
            scan.skip_line();
            continue;
        }
        const std::size_t line_start = scan.pos;
        std::optional<std::string> name = read_name(scan);
        if (!name) {
            scan.pos = line_start;
            scan.skip_line();
            continue;
        }
        scan.skip_blanks();
        std::optional<std::string> value;
        if (!scan.at_end() && (scan.peek() == '"' || scan.peek() == '\'')) {
            const std::size_t quote_at = scan.pos;
            value = read_quoted(scan);
            if (!value) {  // unterminated: drop this line only
                scan.pos = quote_at;
                scan.skip_line();
                continue;
            }
        } else {
            value = read_unquoted(scan);
        }
        entries.emplace_back(std::move(*name), std::move(*value));
    }
    return entries;
}

std::optional<fs::path> find_dotenv(const fs::path& start) {
    std::error_code error;
    fs::path dir = fs::absolute(start, error);
    if (error) return std::nullopt;
    while (true) {
        const fs::path candidate = dir / ".env";
        if (fs::is_regular_file(candidate, error)) return candidate;
        if (!dir.has_relative_path()) return std::nullopt;
        dir = dir.parent_path();
    }
}

bool is_protected_env_name(std::string_view name) {
    for (std::string_view protected_name : kProtectedNames)
        if (name == protected_name) return true;
    for (std::string_view prefix : kProtectedPrefixes)
        if (name.starts_with(prefix)) return true;
    for (std::string_view proxy : kProxyNames)
        if (equals_ignoring_case(name, proxy)) return true;
    return false;
}

DotenvLoad load_dotenv(const fs::path& start, const std::vector<fs::path>& trusted_dirs) {
    DotenvLoad load;
    load.file = find_dotenv(start);
    if (!load.file) return load;
    // A repository's .env is outside input: a FIFO or a huge file is not read.
    const Result<std::string> text = platform::read_file_text(*load.file);
    if (!text) return load;

    // The file's last assignment of a name wins; names keep their first place.
    DotenvEntries assignments;
    std::unordered_map<std::string, std::size_t> index_of;
    for (auto& [name, value] : parse_dotenv(*text)) {
        const auto [at, is_new] = index_of.try_emplace(name, assignments.size());
        if (is_new) assignments.emplace_back(std::move(name), std::move(value));
        else assignments[at->second].second = std::move(value);
    }
    load.is_trusted = lies_in(*load.file, trusted_dirs);
    const std::unordered_set<std::string> already_set = current_names();
    std::vector<std::string> too_long;
    std::vector<std::string> too_many;
    std::size_t added_bytes = 0;
    DotenvEntries additions;
    for (auto& [name, value] : assignments) {
        const std::size_t entry_bytes = name.size() + value.size() + 2;  // "NAME=value" and its NUL
        if (!load.is_trusted && is_protected_env_name(name)) {
            load.ignored.push_back(name);
        } else if (already_set.contains(name)) {
            // the environment wins
        } else if (value.size() > kMaxValueBytes) {
            too_long.push_back(name);
        } else if (added_bytes + entry_bytes > kMaxAddedBytes) {
            too_many.push_back(name);
        } else {
            added_bytes += entry_bytes;
            load.applied.push_back(name);
            additions.emplace_back(std::move(name), std::move(value));
        }
    }
    if (load.is_trusted) add_to_environment(additions);
    else shell::set_project_env(shell::EnvMap(additions.begin(), additions.end()));
    // Said at start-up, before the window shows: kept in the inbox, not only
    // in a toast the user may never see.
    if (std::optional<std::string> notice = load_notice(load, too_long, too_many)) push_kept_notice(std::move(*notice));
    return load;
}

} // namespace qov::core
