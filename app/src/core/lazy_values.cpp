// app/src/core/lazy_values.cpp
#include "app/src/core/lazy_values.hpp"

#include <optional>
#include <system_error>

#include "app/src/core/environment.hpp"
#include "app/src/core/text_helpers.hpp"
#include "shell/src/base_env.hpp"
#include "shell/src/path_text.hpp"

namespace qov::core {
namespace fs = std::filesystem;

std::set<std::string> command_names_in_path(std::string_view path_value) {
    constexpr char kListSeparator = ':';
    std::set<std::string> names;
    std::size_t start = 0;
    // For "/a::/b" (size 6), `start` takes 0, 3 and 4, giving "/a", an empty piece and "/b"; it
    // then becomes 7 and the loop ends.
    while (start <= path_value.size()) {
        std::size_t end = path_value.find(kListSeparator, start);
        if (end == std::string_view::npos) end = path_value.size();
        const std::string_view piece = path_value.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;  // an empty piece cannot be listed
        std::error_code error;
        fs::directory_iterator entries{fs::path(piece), error};
        if (error) continue;
        for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
            if (error) break;
            // Entries are not checked for being executable, so sub-folders and plain files count
            // too. A name found in several folders is kept once.
            names.insert(lossy_utf8(it->path().filename().string()));
        }
    }
    return names;
}

const std::set<std::string>& path_command_names() {
    static const std::set<std::string> names = [] {
        std::optional<std::string> path = shell::captured_path();
        // An empty captured PATH is treated like a missing one.
        if (!path || path->empty()) path = env_var("PATH");
        return path ? command_names_in_path(*path) : std::set<std::string>{};
    }();
    return names;
}

const fs::path& start_directory() {
    // Fixed at first use, so a later change of working directory has no effect. current_path can
    // fail, for instance when that folder was deleted.
    static const fs::path dir = [] {
        std::error_code error;
        fs::path cwd = fs::current_path(error);
        if (!error) return cwd;
        return shell::home_dir().value_or(fs::path("/"));
    }();
    return dir;
}

} // namespace qov::core
