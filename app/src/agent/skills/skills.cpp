// app/src/agent/skills/skills.cpp
#include "app/src/agent/skills/skills.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "app/src/agent/skills/builtin_skills.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::skills {

namespace {

constexpr std::string_view kSkillSuffix = ".skill.md";
// Counted from the Drive folder as 0: files in drive, drive/a and drive/a/b are found, while
// drive/a/b/c is not entered.
constexpr int kMaxScanDepth = 2;
constexpr std::size_t kDescriptionChars = 140;

std::filesystem::path drive_dir() { return core::data_dir() / "drive"; }

// Turns "deploy.skill.md" into "deploy", and "deploy.skill.skill.md" into "deploy" as well. The
// name must be at least as long as the suffix, or the subtraction wraps around; scan_skill_files
// collects only names that end with it.
std::string default_name(std::string file_name) {
    file_name.resize(file_name.size() - kSkillSuffix.size());
    if (file_name.ends_with(".skill")) file_name.resize(file_name.size() - std::string_view(".skill").size());
    return file_name;
}

// Takes the first line that is neither blank nor a heading: "# Deploy", an empty line and "Ship
// the build." give "Ship the build.". A body of headings alone gives an empty description.
std::string default_description(std::string_view body) {
    for (std::string_view line : platform::split_lines(body)) {
        const std::string_view trimmed = platform::trim_unicode(line);
        if (trimmed.empty() || trimmed.starts_with('#')) continue;
        return std::string(platform::first_chars(trimmed, kDescriptionChars));
    }
    return {};
}

Skill skill_from_text(std::string_view text, std::string file_name) {
    Skill skill;
    // Blank lines before the front matter would otherwise hide its opening dashes from the test
    // below.
    text = platform::trim_unicode_start(text);
    std::string_view body = text;
    if (text.starts_with("---")) {
        const std::string_view rest = text.substr(3);
        // For "---\nname: a\n---\nBody" the rest starts at the first line break, the closing mark
        // is found at 8, and the body starts after its four bytes, at 12. Without a closing mark
        // nothing is parsed and the whole text, dashes included, stays the body.
        if (const std::size_t close = rest.find("\n---"); close != std::string_view::npos) {
            for (std::string_view line : platform::split_lines(rest.substr(0, close))) {
                const std::size_t colon = line.find(':');
                if (colon == std::string_view::npos) continue;
                const std::string_view key = platform::trim_unicode(line.substr(0, colon));
                const std::string_view value = platform::trim_unicode(line.substr(colon + 1));
                // An empty name is passed over, so an earlier one or the file name stands. When a
                // key is repeated, its last accepted value wins.
                if (key == "name" && !value.empty()) skill.name = value;
                if (key == "description") skill.description = value;
            }
            body = platform::trim_unicode_start(rest.substr(close + 4));
        }
    }
    // The fallbacks come after the front matter, so they fill only what it left empty.
    if (skill.name.empty()) skill.name = default_name(std::move(file_name));
    if (skill.description.empty()) skill.description = default_description(body);
    skill.body = body;
    return skill;
}

std::string joined_names(const std::vector<Skill>& skills) {
    std::string names;
    for (const Skill& skill : skills) {
        if (!names.empty()) names += ", ";
        names += skill.name;
    }
    return names;
}

} // namespace

void install_builtin_skills() {
    const std::filesystem::path folder = drive_dir() / "skills";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return;
    for (const BuiltinSkill& builtin : builtin_skills()) {
        const std::filesystem::path file = folder / (std::string(builtin.name) + std::string(kSkillSuffix));
        std::error_code unreadable;
        // symlink_status looks at the link itself, so a dangling link under this name also counts
        // as present and is left alone.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, unreadable))) continue;
        (void)platform::write_file_atomic(file, builtin.text);
    }
}

void scan_skill_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& paths) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return;
    // Name order, so which of two equally named skills wins does not depend
    // on the file system's listing order.
    std::vector<std::filesystem::directory_entry> entries;
    // Stepping with an error code keeps a failing listing from throwing; the entries read before
    // the failure are still used.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const std::filesystem::directory_entry& entry : entries) {
        std::error_code kind_error;
        // is_directory follows links, so a linked folder is entered too. The depth limit is what
        // ends the recursion when a link leads back to a parent.
        if (entry.is_directory(kind_error) && depth < kMaxScanDepth) {
            scan_skill_files(entry.path(), depth + 1, paths);
            continue;
        }
        const std::string name = text::utf8_lossy(entry.path().filename().string());
        if (name.size() > 8 && name.ends_with(kSkillSuffix)) paths.push_back(entry.path());
    }
}

std::optional<Skill> parse_skill_file(const std::filesystem::path& path) {
    Result<std::string> text = platform::read_file_text(path);
    if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
    if (!path.has_filename()) return std::nullopt;
    return skill_from_text(*text, text::utf8_lossy(path.filename().string()));
}

// Concurrent first callers wait for the one load. The list does not change afterwards, unlike
// load_skills, which reads the disk on each call.
const std::vector<Skill>& startup_skills() {
    static const std::vector<Skill> skills = load_skills();
    return skills;
}

std::vector<Skill> load_skills() {
    std::vector<Skill> skills;
    const std::filesystem::path drive = drive_dir();
    {
        // Once a run for each Drive (another account has its own), so a
        // built-in the user deleted comes back only at the next run.
        static std::mutex lock;
        // The set is never deleted, so a thread still loading skills while the program exits does
        // not find it destroyed.
        static auto* const installed = new std::set<std::filesystem::path>;
        std::lock_guard guard(lock);
        // The lock is held during the installation, so a second thread waits for the files before
        // it scans. The Drive is marked even when writing fails, so the next attempt comes with
        // the next run.
        if (installed->insert(drive).second) install_builtin_skills();
    }
    std::vector<std::filesystem::path> paths;
    scan_skill_files(drive, 0, paths);
    for (const std::filesystem::path& path : paths)
        if (std::optional<Skill> skill = parse_skill_file(path)) skills.push_back(std::move(*skill));
    // The sort must be stable: equal names keep their scan order, and the unique step below, which
    // compares only neighbours, keeps the first. A "verify" in drive/mine thus replaces the
    // built-in one in drive/skills, since "mine" is scanned first.
    std::stable_sort(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) { return a.name < b.name; });
    skills.erase(std::unique(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) { return a.name == b.name; }),
                 skills.end());
    return skills;
}

// Matching ignores case and leading slashes, so " /Verify " finds "verify". load_skills compares
// names exactly, so "Verify" and "verify" can both be listed; the first in sorted order, "Verify",
// then answers.
SkillAnswer skills_prompt_text(const std::string& name) {
    std::string_view key_text = platform::trim_unicode(name);
    while (key_text.starts_with('/')) key_text.remove_prefix(1);
    const std::string key = platform::lower_unicode(key_text);
    const std::vector<Skill> skills = load_skills();
    for (const Skill& skill : skills)
        if (platform::lower_unicode(skill.name) == key)
            return {"# Skill: " + skill.name + "\n\n" + skill.body + "\n\n---\nFollow this procedure for the current task.",
                    true};
    if (skills.empty())
        return {"<no skills are installed. Skills live in Qov Drive as `*.skill.md` files; there is nothing to load.>"};
    return {"<no skill named \"" + name + "\". Installed: " + joined_names(skills) + ".>"};
}

} // namespace qov::agent::skills
