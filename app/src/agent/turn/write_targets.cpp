// app/src/agent/turn/write_targets.cpp
// Where a tool's file write really lands, and whether the user must say so.
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/text/turn_text.hpp"

namespace qov::agent::turn {

namespace {

// Links followed as far as they exist; a relative link's "dir/../x" folded.
std::filesystem::path landing_place(const std::filesystem::path& path) {
    std::error_code error;
    // Resolves the part that exists and appends the rest, so a file yet to be created still gets a
    // place. Errors come back as a code instead of an exception, and the path is then only folded
    // as text.
    std::filesystem::path place = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : place;
}

// Compares whole components: against /a/b, /a/b/c gives "c" and is inside, while /a/bc gives
// "../bc" and is not. The folder itself gives "." and does not count as inside.
bool is_inside(const std::filesystem::path& place, const std::filesystem::path& folder) {
    const std::filesystem::path relative = place.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace

WriteTarget write_target(const std::filesystem::path& resolved, const std::filesystem::path& cwd) {
    WriteTarget target;
    target.real = landing_place(resolved);
    // Only a link in the last component shows here, since links among the parent folders are
    // resolved on both sides; is_outside covers parents that lead out of cwd.
    target.follows_link = target.real != landing_place(resolved.parent_path()) / resolved.filename();
    target.is_outside = !is_inside(target.real, landing_place(cwd));
    std::error_code error;
    const auto status = std::filesystem::symlink_status(target.real, error);
    target.exists = !error && std::filesystem::exists(status);
    target.is_regular = target.exists && std::filesystem::is_regular_file(status);
    return target;
}

bool write_needs_approval(const WriteTarget& target) { return target.is_outside || target.follows_link; }

std::string write_subject(const std::string& given, const WriteTarget& target) {
    if (!target.follows_link) return text::path_text(target.real);
    return given + " → " + text::path_text(target.real);
}

} // namespace qov::agent::turn
