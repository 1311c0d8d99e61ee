// app/src/dotenv.cpp
#include "app/src/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "app/src/notices.hpp"

namespace qov::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kExportPrefix = "export";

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

std::optional<std::string> read_file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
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

std::string ignored_notice(const std::vector<std::string>& ignored, const fs::path& file) {
    std::string names;
    for (const std::string& name : ignored) names += (names.empty() ? "" : ", ") + name;
    return "Ignored " + names + " from " + file.string() +
           " — a project's .env may not change these; set them in your environment instead";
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
    static constexpr std::string_view kProtected[] = {"QOV_RELAY_URL", "QOV_TOKEN",     "QOV_UPDATE_API", "QOV_FAKE_UPDATE",
                                                      "QOV_BROWSER",   "QOV_VOICE_CMD", "SHELL",          "PATH"};
    for (std::string_view protected_name : kProtected)
        if (name == protected_name) return true;
    return name.starts_with("LD_");
}

DotenvLoad load_dotenv(const fs::path& start, const std::vector<fs::path>& trusted_dirs) {
    DotenvLoad load;
    load.file = find_dotenv(start);
    if (!load.file) return load;
    const std::optional<std::string> text = read_file_text(*load.file);
    if (!text) return load;

    std::map<std::string, std::string> last_values;  // the file's last assignment wins
    DotenvEntries ordered;
    for (auto& [name, value] : parse_dotenv(*text)) {
        if (!last_values.contains(name)) ordered.emplace_back(name, std::string());
        last_values[name] = value;
    }
    const bool trusted = lies_in(*load.file, trusted_dirs);
    for (const auto& entry : ordered) {
        const std::string& name = entry.first;
        if (!trusted && is_protected_env_name(name)) {
            load.ignored.push_back(name);
            continue;
        }
        if (std::getenv(name.c_str()) != nullptr) continue;  // the environment wins
        ::setenv(name.c_str(), last_values[name].c_str(), 0);
        load.applied.push_back(name);
    }
    if (!load.ignored.empty()) push_notice(ignored_notice(load.ignored, *load.file));
    return load;
}

} // namespace qov::app
