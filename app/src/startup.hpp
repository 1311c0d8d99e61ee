// app/src/startup.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qov::app {

// The program's start-up before any window exists. Main thread only.

// Only the first argument counts, compared byte for byte.
enum class FirstArgument { None, Version, Help, WhatsNew, DirectoryCandidate };
FirstArgument classify_first_argument(int argc, const char* const* argv);

std::string version_text();   // "qov <version>\n"
std::string help_text();      // nine lines
std::string whatsnew_text();  // two lines and a newline

// ASCII letters lower-cased, trailing separators removed ("/" gives "").
std::string normalize_dir_for_compare(std::string_view text);

// What the working-directory rule sees without a directory argument.
struct WorkingDirFacts {
    std::optional<std::filesystem::path> cwd;          // none: it could not be read
    std::optional<std::filesystem::path> program_dir;  // canonical; none when unknown
    std::optional<std::filesystem::path> home;         // home_dir()
};

// The home folder when the program was started in its own folder or in the
// root folder "/" (where a launcher leaves it), else none (keep the directory).
// Without a home nothing changes.
std::optional<std::filesystem::path> working_dir_replacement(const WorkingDirFacts& facts);

// The steps up to the window, in order: .env, panic hook, SIGPIPE, the first
// argument (which may print a text), the working directory, the environment
// capture. Returns the exit status when the program should end now; none when
// the window should open.
std::optional<int> start_up(int argc, const char* const* argv);

// Once the first frame is on screen: the shell history, the warm-up of the
// first prompt's caches, the removal of old downloads and of what killed
// saves left. Each runs on a thread of its own; started earlier they would
// take the processor from the first frame.
void start_background_work();

} // namespace qov::app
