// app/src/pane/run_command.cpp
#include "app/src/pane/run_command.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "app/src/core/dotenv.hpp"
#include "app/src/core/notices.hpp"
#include "app/src/pane/interactive.hpp"
#include "app/src/pane/run_loop.hpp"
#include "platform/src/text.hpp"
#include "shell/src/path_text.hpp"
#include "shell/src/shell_quote.hpp"

namespace qov::pane {
namespace {

// console_size raises a narrow view to these column counts and takes its rows from here whatever
// the view's height. kMaxCols also caps the pane's own output_columns in run_command_in_pane.
constexpr std::uint16_t kPlainMinCols = 20;
constexpr std::uint16_t kPlainRows = 50;
constexpr std::uint16_t kInteractiveMinCols = 40;
constexpr std::uint16_t kInteractiveRows = 40;
constexpr std::uint16_t kMaxCols = 500;

// Plain ASCII ranges rather than isalpha, whose answer depends on the locale and which is
// undefined for negative char values.
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Set for every child by the terminal itself, or read by the program.
bool is_own_env_name(std::string_view name) {
    // apply_shell_state asks this for both set and unset names, so a finished shell can neither
    // put these into pane.env nor take them out.
    return name == "TERM" || name == "COLORTERM" || name.starts_with("QOV_");
}

// Signals end a shell with 128 + the signal's number.
bool ended_by_signal(std::int32_t exit_code) { return exit_code > 128 && exit_code <= 128 + 64; }

void report_skipped(const RunText& run) {
    for (const std::string& name : run.skipped_names) {
        core::push_notice("Skipped variable \"" + name + "\": not a valid shell variable name");
    }
    if (run.skipped_node_version) {
        core::push_notice("Skipped Node version \"" + *run.skipped_node_version + "\": not a version number");
    }
}

std::int64_t seconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 counts as 0 rather than a negative time.
    return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count(), 0);
}

} // namespace

// "PATH_2" passes; "2PATH", "MY-VAR" and the empty name do not. Both the way out to a command and
// the way back from its shell use this rule.
bool is_exportable_name(std::string_view name) {
    if (name.empty() || !is_name_start(name.front())) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return is_name_start(c) || is_digit(c); });
}

bool is_plain_node_version(std::string_view version) {
    // The version becomes one folder name inside a path: "v20.1.0" passes, while a slash or ".."
    // would lead to another folder and is refused.
    if (version.empty() || version.find("..") != std::string_view::npos) return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return is_name_start(c) || is_digit(c) || c == '.' || c == '-';
    });
}

RunText build_run_text(const Pane& pane, std::string_view run_text) {
    RunText run;
    run.text = std::string(platform::trim_unicode(run_text));
    for (const auto& [name, value] : pane.env) {
        if (is_exportable_name(name)) {
            run.env.emplace_back(name, value);
        } else {
            // A bad name does not stop the command; it runs without that variable, and
            // report_skipped tells the user.
            run.skipped_names.push_back(name);
        }
    }
    // With version v20.1.0, "npm test" becomes: export
    // PATH="$HOME/.nvm/versions/node/"'v20.1.0'"/bin:$PATH"; npm test. The command's own shell
    // expands HOME and PATH, so the prefix has to be part of the text it runs.
    if (pane.node_version) {
        if (is_plain_node_version(*pane.node_version)) {
            // Checked above, and quoted besides, so the version is never shell syntax.
            run.text = "export PATH=\"$HOME/.nvm/versions/node/\"'" + *pane.node_version + "'\"/bin:$PATH\"; " + run.text;
        } else {
            run.skipped_node_version = pane.node_version;
        }
    }
    return run;
}

std::uint64_t block_limit(std::uint64_t max_blocks) {
    return std::min(std::max(max_blocks, kMinBlockLimit), kMaxBlockLimit);
}

void trim_blocks(std::vector<shell::Block>& blocks, std::uint64_t limit) {
    // Also keeps the unsigned subtraction below from wrapping. With 5 blocks and a limit of 3, the
    // 2 oldest go; pane.running_block holds an id rather than a position, so the shift does not
    // disturb it.
    if (blocks.size() <= limit) return;
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() - limit));
}

shell::ScreenSize console_size(float content_width, float m_advance, ConsoleKind kind) {
    const bool interactive = kind == ConsoleKind::Interactive;
    // A width of 805 with an advance of 8 gives 100 columns; a width of 100 gives 12, raised to 20
    // for a plain command or 40 for an interactive one. An advance of zero gives 0 and so the
    // minimum too.
    double n = m_advance > 0 ? std::floor(static_cast<double>(content_width) / m_advance) : 0.0;
    // The clamp has to come before the cast, since converting an out-of-range double to an integer
    // is undefined. NaN passes through std::clamp unchanged, so it is tested first.
    auto fitted = static_cast<std::uint16_t>(std::clamp(std::isnan(n) ? 0.0 : n, 0.0, 65535.0));
    std::uint16_t cols = std::max(fitted, interactive ? kInteractiveMinCols : kPlainMinCols);
    return {.cols = std::min(cols, kMaxCols), .rows = interactive ? kInteractiveRows : kPlainRows};
}

RunOutcome submit_prompt_command(Pane& pane, const std::string& text, FrameContext& ctx) {
    return run_command_in_pane(pane, text, ctx);
}

RunOutcome run_command_in_pane(Pane& pane, std::string command, FrameContext& ctx, StartWait wait) {
    const std::string text(platform::trim_unicode(command));
    if (text.empty()) return RunOutcome::Blank;
    // Blank and Busy return before anything in the pane changes. A program that does not return to
    // a block does not count as busy: a plain command may start beside it, and an interactive one
    // takes its place further down.
    if (pane.session || (pane.interactive && pane.interactive->returns_to_block)) return RunOutcome::Busy;

    RunText run = build_run_text(pane, text);
    report_skipped(run);
    // Each command's shell is new: "cd -" goes back only when it is told
    // where the pane was, and an empty value (no previous folder yet) keeps
    // the program's own start-up OLDPWD from standing in for it.
    run.env.emplace_back("OLDPWD", pane.previous_cwd.string());
    // Classified from the typed text, not run.text, where a Node version would put the export
    // first.
    std::optional<InteractiveKind> kind = classify_interactive(text);
    shell::ScreenSize screen =
        console_size(pane.content_width, ctx.m_advance, kind ? ConsoleKind::Interactive : ConsoleKind::Plain);
    // For a plain command the pane's known output width replaces the estimate, capped before it is
    // narrowed to 16 bits.
    if (!kind && pane.output_columns > 0)
        screen.cols = static_cast<std::uint16_t>(std::min<std::size_t>(pane.output_columns, kMaxCols));
    // A program reads its size as it starts, and may miss a resize that
    // comes before it listens for one: it starts at its view's size.
    if (kind) {
        const shell::ScreenSize shown =
            std::holds_alternative<HarnessKind>(*kind) ? pane.program_screens.belted : pane.program_screens.full;
        // Until both sides of the view's size are known, the estimate from console_size stands.
        if (shown.cols > 0 && shown.rows > 0) screen = shown;
    }

    std::uint64_t block_id = pane.next_block_id++;
    shell::Block block;
    block.id = block_id;
    block.command = text;
    block.cwd = shell::tilde_path(pane.cwd.string());
    block.started = ctx.clock->now();
    // Recorded before the start, so a command that fails to start is in the history as well.
    history::record_command(ctx.history, text, seconds_since_epoch());
    block.styled = shell::LineStore(screen);  // what its cursor movement refers to
    // The block goes in before the spawn, so a failed start has a place to show its error. Its
    // command is the typed text, without the Node prefix.
    pane.blocks.push_back(std::move(block));
    pane.selected_block.reset();

    const shell::OutputTo output = kind ? shell::OutputTo::Events : shell::OutputTo::Block;
    // The pane's frame never waits for the terminal, the shell's set-up or
    // the fork: a tab of nine panes starts nine commands at once.
    Result<shell::PtySession> spawned =
        wait == StartWait::ForFailure
            ? shell::spawn_pty_command(run.text, pane.cwd.string(), screen, run.env, shell::RecordShellState::Yes, output)
            : Result<shell::PtySession>(shell::start_pty_command(run.text, pane.cwd.string(), screen, run.env,
                                                                 shell::RecordShellState::Yes, output));

    RunOutcome outcome = RunOutcome::Started;
    // An error can arrive only with StartWait::ForFailure. The other branch wraps its session as a
    // success, so Started then means the start was asked for, not that the shell is already
    // running.
    if (!spawned) {
        shell::Block& last = pane.blocks.back();
        note_start_error(last, spawned.error().detail);
        shell::finish_block(last, -1, *ctx.clock);
        outcome = RunOutcome::SpawnFailed;
    } else if (!kind) {
        pane.running_block = block_id;
        // Screen modes left by the previous command must not carry over to this one.
        pane.screen_modes = {};
        pane.session = std::move(*spawned);
    } else {
        // A run still present keeps its last screen rather than staying Running for ever.
        end_interactive_run(pane, -1, *ctx.clock);
        pane.interactive.emplace(InteractiveRun{.session = std::move(*spawned),
                                                .composer_text = {},
                                                .kind = std::move(*kind),
                                                .block_id = block_id,
                                                .cols = screen.cols,
                                                .rows = screen.rows});
    }
    // Done last, as the failure branch above still holds a reference into the vector, which
    // erasing would invalidate.
    trim_blocks(pane.blocks, block_limit(ctx.settings->max_blocks));
    return outcome;
}

void note_start_error(shell::Block& block, std::string_view error) {
    shell::push_output(block, "error: " + std::string(error) + "\n");
}

void apply_cd(Pane& pane, std::string_view text) {
    std::string_view t = platform::trim_unicode(text);
    std::string target;
    if (t == "cd" || t == "cd ~") {
        target = "~";
    } else if (t.starts_with("cd ")) {
        // The argument as the shell read it: a chip's quoted folder name, or
        // nothing when only the shell could have told where it went.
        std::string_view arg = platform::trim_unicode(t.substr(3));
        // The "~/" is taken off before unquoting and put back after, as a quoted word may follow
        // it: ~/'My Docs' gives "My Docs" and then "~/My Docs".
        const bool under_home = arg.starts_with("~/");
        std::optional<std::string> word = shell::shell_unquote_word(under_home ? arg.substr(2) : arg);
        if (!word) return;
        target = under_home ? "~/" + *word : *word;
    } else {
        return;
    }
    // USERPROFILE stands in on Windows, where HOME is often not set. With neither, a bare "cd"
    // yields an empty path, which canonical rejects, and the pane stays put.
    const char* home_env = std::getenv("HOME");
    if (home_env == nullptr) home_env = std::getenv("USERPROFILE");
    std::string home = home_env != nullptr ? home_env : "";

    std::filesystem::path path;
    if (target == "~" || target.empty()) {
        path = home;
    } else if (target.starts_with("~/")) {
        path = home + "/" + target.substr(2);
    } else if (std::filesystem::path(target).is_absolute()) {
        path = target;
    } else {
        // Relative to the pane's folder, not the process's working directory, which all panes
        // share.
        path = pane.cwd / target;
    }
    std::error_code error;
    // Resolves links and "..", so "cd .." from /a/b gives /a when neither is a link. The path must
    // exist; on an error the pane quietly keeps its folder.
    std::filesystem::path canonical = std::filesystem::canonical(path, error);
    if (error) return;
    if (std::filesystem::is_directory(canonical, error)) move_pane_to(pane, std::move(canonical));
}

void move_pane_to(Pane& pane, std::filesystem::path folder) {
    // Going to the same folder leaves previous_cwd alone, so "cd ." does not spoil a later "cd -".
    // A move from /a to /b leaves /a there, which run_command_in_pane passes on as OLDPWD.
    if (folder == pane.cwd) return;
    pane.previous_cwd = std::exchange(pane.cwd, std::move(folder));
}

} // namespace qov::pane

namespace qov::pane {

// Takes over the folder and variables a finished command's shell recorded. False means there was
// no state to read; true means there was, even when nothing was applied.
bool apply_shell_state(Pane& pane, const shell::PtySession& session, std::int32_t exit_code) {
    const std::shared_ptr<const shell::ShellStateFile> file = shell::shell_state_file(session);
    if (!file) return false;
    std::optional<shell::ShellState> state = shell::read_shell_state(*file);
    if (!state) return false;
    // Exit codes 129 to 192 count as a signal, such as 130 (128 + 2) after Ctrl+C. The pane then
    // keeps its folder and variables.
    if (ended_by_signal(exit_code)) return true;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::canonical(state->cwd, error);
    // If the recorded folder is gone, the pane stays where it is but still takes the variables
    // below.
    if (!error && std::filesystem::is_directory(folder, error)) move_pane_to(pane, std::move(folder));
    const auto takes = [](const std::string& name) {
        return is_exportable_name(name) && !is_own_env_name(name) && !core::is_protected_env_name(name);
    };
    // Looked up afresh for each name, because emplace_back and erase invalidate iterators into
    // pane.env.
    const auto entry = [&](const std::string& name) {
        return std::find_if(pane.env.begin(), pane.env.end(), [&](const auto& e) { return e.first == name; });
    };
    for (const auto& [name, value] : state->set) {
        if (!takes(name)) continue;
        // A known name is overwritten in place and keeps its position; a new one goes to the end.
        if (auto it = entry(name); it != pane.env.end()) it->second = value;
        else pane.env.emplace_back(name, value);
    }
    // Runs after the set names, so a name in both lists ends up removed. Names that takes refuses
    // stay in pane.env even though the shell unset them.
    for (const std::string& name : state->unset)
        if (auto it = entry(name); takes(name) && it != pane.env.end()) pane.env.erase(it);
    return true;
}

} // namespace qov::pane
