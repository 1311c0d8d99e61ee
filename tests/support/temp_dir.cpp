/*
 * Gives tests private folders that vanish with their owner, whole-file reads and writes, and a
 * per-user cache of folders built by shell commands. A cache folder is built under a temporary
 * name and renamed into place, so processes running side by side find either nothing or a finished
 * folder.
 */
#include "tests/support/temp_dir.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace qov::test {

TempDir::TempDir() {
    // mkdtemp overwrites the X's in this buffer with the name it chose.
    std::string pattern = (std::filesystem::temp_directory_path() / "qov-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code is used because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view contents) const {
    std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return target;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {

std::string single_quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    // A quote inside the path closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool shell_succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

} // namespace

bool make_fixtures_once(const std::string& command, const std::filesystem::path& into) {
    namespace fs = std::filesystem;
    const fs::path cache_root = fs::temp_directory_path() / ("qov-test-fixtures-" + std::to_string(::getuid()));
    // 16 hex digits and the terminating null. The key depends on the command text, so an edited
    // command gets a folder of its own.
    char key[17];
    std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(command));
    const fs::path cache = cache_root / key;
    std::error_code ignored;
    if (!fs::is_directory(cache)) {
        fs::create_directories(cache_root, ignored);
        std::string pattern = (cache_root / "making-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        const fs::path making = pattern;
        const bool made = shell_succeeds("cd " + single_quoted(making) + " && " + command);
        // A process that made it meanwhile keeps its copy; either one serves.
        std::error_code taken;
        // Renaming onto another process's filled folder fails, which sets `taken` and drops this
        // copy.
        if (made) fs::rename(making, cache, taken);
        if (!made || taken) fs::remove_all(making, ignored);
        if (!made) return false;
    }
    return shell_succeeds("cp -a " + single_quoted(cache) + "/. " + single_quoted(into));
}

} // namespace qov::test
