// app/src/startup.cpp
#include "app/src/startup.hpp"

#include <cstdio>
#include <system_error>
#include <vector>

#include "app/src/core/notices.hpp"
#include "app/src/agent/classify/classify.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/session_context.hpp"
#include "app/src/agent/skills/skills.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/dotenv.hpp"
#include "app/src/history/completion.hpp"
#include "app/src/tools/drive.hpp"
#include "app/src/crash/panic.hpp"
#include "app/src/core/text_helpers.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/thread.hpp"
#include "shell/src/base_env.hpp"
#include "shell/src/path_text.hpp"
#include "update/src/update_apply.hpp"
#include "update/src/update_source.hpp"

namespace qov::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTagline = " — agentic terminal";

std::string comparison_text(const fs::path& path) { return normalize_dir_for_compare(core::lossy_utf8(path.string())); }

// Writing without a console or to a closed pipe writes nothing; not an error.
void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::optional<fs::path> canonical_dir(const char* text) {
    std::error_code error;
    if (!fs::is_directory(text, error)) return std::nullopt;
    fs::path canonical = fs::canonical(text, error);
    if (error) return std::nullopt;
    return canonical;
}

WorkingDirFacts read_working_dir_facts() {
    WorkingDirFacts facts;
    std::error_code error;
    fs::path cwd = fs::current_path(error);
    if (!error) facts.cwd = std::move(cwd);
    if (std::optional<fs::path> exe_dir = platform::executable_dir()) {
        fs::path canonical = fs::canonical(*exe_dir, error);
        if (!error) facts.program_dir = std::move(canonical);
    }
    facts.home = shell::home_dir();
    return facts;
}

void change_dir(const fs::path& dir) {
    std::error_code error;
    fs::current_path(dir, error);  // a failure keeps the directory it has
}

void load_start_env() {
    std::error_code error;
    const fs::path cwd = fs::current_path(error);
    if (error) return;
    std::vector<fs::path> trusted;
    if (std::optional<fs::path> exe_dir = platform::executable_dir()) trusted.push_back(*exe_dir);
    // The path only: config_dir() would run its migration before the file's
    // own APPDATA or HOME is in place.
    trusted.push_back(core::resolve_config_dir(core::read_dir_env()));
    core::load_dotenv(cwd, trusted);
}

} // namespace

FirstArgument classify_first_argument(int argc, const char* const* argv) {
    if (argc < 2 || argv[1] == nullptr) return FirstArgument::None;
    const std::string_view first = argv[1];
    if (first == "-v" || first == "--version") return FirstArgument::Version;
    if (first == "-h" || first == "--help") return FirstArgument::Help;
    if (first == "whatsnew") return FirstArgument::WhatsNew;
    return FirstArgument::DirectoryCandidate;
}

std::string version_text() { return std::string("qov ") + QOV_VERSION + "\n"; }

std::string help_text() {
    return std::string("qov ") + QOV_VERSION + std::string(kTagline) +
           "\n"
           "\n"
           "USAGE: qov [SUBCOMMAND]\n"
           "\n"
           "SUBCOMMANDS:\n"
           "  (none)      Launch the terminal\n"
           "  --version   Print the version\n"
           "  whatsnew    Show release notes\n"
           "  --help      Show this help\n";
}

std::string whatsnew_text() {
    return "Qov — an agentic terminal.\n"
           "  • Intro to Blocks: pixel-perfect zero state landing screen\n";
}

std::string normalize_dir_for_compare(std::string_view text) {
    std::string normalized(text);
    for (char& c : normalized)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    while (!normalized.empty() && (normalized.back() == '/' || normalized.back() == '\\')) normalized.pop_back();
    return normalized;
}

std::optional<fs::path> working_dir_replacement(const WorkingDirFacts& facts) {
    if (!facts.home || !facts.cwd) return std::nullopt;
    std::error_code error;
    fs::path canonical = fs::canonical(*facts.cwd, error);
    if (error) canonical = *facts.cwd;
    const std::string cwd_text = comparison_text(canonical);
    const bool in_program_dir = facts.program_dir && cwd_text == comparison_text(*facts.program_dir);
    const bool in_root = cwd_text.empty();  // "/" normalises to nothing
    if (in_program_dir || in_root) return facts.home;
    return std::nullopt;
}

namespace {

// What the first prompt would otherwise compute on the UI thread: the local
// UTC offset (a `date` run), the skills (an install and a scan of the Drive)
// and the command names on the login shell's PATH (a listing of each folder).
// Each is computed once; a caller that comes first waits for nothing else.
void warm_agent_caches() {
    platform::spawn_detached([] {
        (void)agent::session::local_utc_offset();
        (void)agent::skills::startup_skills();
        tools::start_drive_rules_collection();
        (void)shell::ensure_base_env();
        (void)agent::classify::path_commands();
    });
}

// Downloads an earlier run left behind when it ended without installing.
void remove_old_update_downloads() {
    platform::spawn_detached([] { update::remove_stale_scratch_folders(update::default_scratch_root()); },
                             "update-cleanup");
}

// What killed saves and turns left in the conversation folders (temporary
// files, empty claims) piles up otherwise.
void tidy_data_folders() {
    platform::spawn_detached([data = core::resolve_data_dir(core::read_dir_env())] { agent::convo::tidy_conversation_folders(data); });
}

// Settings, conversations, sign-ins: the user's alone, also what an older
// version left readable by others.
void keep_own_folders_private() {
    const core::DirEnv env = core::read_dir_env();
    fs::path config = core::resolve_config_dir(env), data = resolve_data_dir(env);
    platform::set_private_roots({config, data});
    platform::spawn_detached([config = std::move(config), data = std::move(data)] {
        platform::make_tree_private(config);
        platform::make_tree_private(data);
    }, "private-modes");
}

} // namespace

std::optional<int> start_up(int argc, const char* const* argv) {
    platform::start_exit_watchdog();  // forks: before any thread starts
    load_start_env();
    keep_own_folders_private();
    crash::install_panic_hook(core::resolve_data_dir(core::read_dir_env()) / "crash");
    platform::ignore_broken_pipe_signal();
    platform::become_child_subreaper();

    switch (classify_first_argument(argc, argv)) {
    case FirstArgument::Version: print(version_text()); return 0;
    case FirstArgument::Help: print(help_text()); return 0;
    case FirstArgument::WhatsNew: print(whatsnew_text()); return 0;
    case FirstArgument::DirectoryCandidate:
        if (std::optional<fs::path> dir = canonical_dir(argv[1])) {
            change_dir(*dir);
            break;
        }
        [[fallthrough]];
    case FirstArgument::None:
        if (std::optional<fs::path> home = working_dir_replacement(read_working_dir_facts())) change_dir(*home);
        break;
    }

    shell::start_env_capture([](std::string notice) { core::push_notice(std::move(notice)); });
    return std::nullopt;
}

void start_background_work() {
    history::start_shell_history_load(history::home_dir());
    warm_agent_caches();
    remove_old_update_downloads();
    tidy_data_folders();
}

} // namespace qov::app
