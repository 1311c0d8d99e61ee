// app/src/review/project_languages.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qov::review {

// Placeholder until project detection is built: the result a pane stores
// whole for its chip bar, and the detector a pane's detection thread calls.

struct ProjectLanguages {
    std::filesystem::path directory;
    std::optional<std::string> node_version;
    std::optional<std::string> git_branch;
};

// Runs external tools in the real detector, so it is only called on a thread
// of its own. Here it only records what it was asked about.
inline ProjectLanguages detect_project_languages(const std::filesystem::path& directory,
                                                 const std::optional<std::string>& node_version,
                                                 const std::optional<ProjectLanguages>& previous) {
    ProjectLanguages result{directory, node_version, std::nullopt};
    if (previous && previous->directory == directory) result.git_branch = previous->git_branch;
    return result;
}

} // namespace qov::review
