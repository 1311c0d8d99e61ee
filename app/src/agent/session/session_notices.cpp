// app/src/agent/session/session_notices.cpp
#include "app/src/agent/session/session_notices.hpp"

#include <bit>
#include <utility>

#include "app/src/agent/session/session_context.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::session {

namespace {

// Running state of one hash, starting from SipHash's initial constants. Each block is mixed into
// what the blocks before it left, so block order matters and every hash needs a fresh object.
struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    // The comma expressions run left to right and use values just updated, so the steps can't be
    // reordered. Unsigned additions wrap modulo 2^64, which the algorithm relies on.
    void round() {
        v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
        v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    }
    // SipHash-1-3: one round per block.
    void compress(std::uint64_t block) {
        // The block enters v3 before the round and v0 after it; SipHash needs both, in this order.
        v3 ^= block;
        round();
        v0 ^= block;
    }
};

// Puts the first byte lowest, whatever the machine's byte order: bytes 01 02 give 0x0201. The
// count may be 0, giving 0, and must not exceed 8, since a shift by 64 is undefined. The cast
// comes before the shift because a promoted byte is only an int.
std::uint64_t little_endian_word(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

// Works on the text of the path alone, so symbolic links are not resolved and the disk is not
// touched. /a/b/../c/ normalises to /a/c/, whose empty file name makes parent_path drop the
// trailing separator, giving /a/c. A bare root has no relative part and is kept.
std::filesystem::path comparable_path(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// The separator depends on the text so far, not on the index, so empty lines at the front vanish:
// "", "a" gives just a, while "a", "", "b" keeps its blank line.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Announces a flag when it was never announced or has changed since.
template <class On, class Off>
std::optional<SessionNotice> flag_change(Announced& last, bool value) {
    // Never matches neither value, so the first call announces Off as well as On. From Never, the
    // values false, false, true give Off, nothing, On.
    const Announced now = value ? Announced::On : Announced::Off;
    if (last == now) return std::nullopt;
    last = now;
    if (value) return SessionNotice{On{}};
    return SessionNotice{Off{}};
}

// Each alternative of SessionNotice has its render overload, and render_session_notice picks among
// them by type; a new alternative without an overload does not compile.
std::string render(const notice::WorkingDirectory& n) {
    return "Working directory for this pane is now:\n\n`" + n.directory +
           "`\n\nPrefer absolute paths under this cwd. Do not assume the previous directory.";
}
std::string render(const notice::ModelChanged& n) {
    return "The model for this session has been changed to `" + n.model + "`. You are now running as `" + n.model +
           "`. Continue the task; do not reset progress or re-ask settled questions.";
}
std::string render(const notice::AutonomousOn&) {
    return "Autonomous mode (A⁺) is ON for this conversation. Writes and commands that would normally show approval "
           "cards may auto-approve. Still refuse malicious or clearly destructive out-of-scope actions, and prefer "
           "verifying work (build/tests/localhost) before claiming it is done.";
}
std::string render(const notice::AutonomousOff&) {
    return "Autonomous mode (A⁺) is OFF. Sensitive writes and commands need the user's approval cards (Allow / Always "
           "allow / Deny) unless they were already always-allowed for this conversation.";
}
std::string render(const notice::DriveContext& n) {
    return "# Qov Drive context for this project\n\nRules, workflows and prompts attached for this session:\n\n" +
           n.rules + "\n\nFollow project rules where they conflict with generic defaults — unless they ask for "
                     "something unsafe.";
}
std::string render(const notice::OrchestrationLead& n) {
    return "# Orchestration lead\n\nYou are the lead agent for this Qov orchestration session (" + n.session_kind +
           ").\n\nDecompose, scaffold if needed, spawn workers, assign, poll, integrate. Launch CLI workers "
           "non-interactively with their auto-approval flags. Keep your own ability to coordinate — do not do the "
           "whole build yourself. Integrate the results; never leave the user with half-finished parallel work.";
}
// The lines arrive already formatted as bullets by collect_session_notices; only the framing text
// is added here.
std::string render(const notice::JobsStopped& n) {
    return "Background jobs you started have STOPPED:\n" + joined(n.lines) +
           "\n\nIf you were about to check one of these, it is no longer listening — restart it with "
           "run_command(run_in_background) rather than re-trying the request. A non-zero exit means it crashed; read "
           "its output with await_command before assuming the code is at fault.";
}
std::string render(const notice::SessionContext& n) {
    std::string text = "# Session context\n\nToday's date is " + n.date + ".";
    // The shell and the git summary each add their part only when known, so the date alone is the
    // shortest form.
    if (n.shell)
        text += "\nThe user's shell is `" + *n.shell +
                "` — write commands for it, not for whatever shell you assume by default.";
    if (!n.git_summary.empty())
        text += "\n\nGit state of the working directory (a snapshot, not live — re-check with `git --no-pager status` "
                "if it matters):\n\n" +
                n.git_summary;
    return text;
}
std::string render(const notice::ProjectInstructions& n) {
    return "# Project instructions (QOV.md)\n\nIMPORTANT: these are the user's own instructions for this codebase and "
           "they OVERRIDE your default behaviour. Follow them exactly, unless doing so would be unsafe or the user's "
           "current message says otherwise.\n\n" +
           n.text;
}
std::string render(const notice::McpServers& n) {
    std::vector<std::string> lines;
    for (const std::string& name : n.names) lines.push_back("- " + name);
    return "# Connected MCP servers\n\n" + joined(lines) +
           "\n\nThese are third-party servers the user connected, and they are the authority on their own subject — "
           "prefer them over your own assumptions.\n\n"
           "- `mcp_list_tools(server)` — what ACTIONS it offers. Never assume a tool name.\n"
           "- `call_mcp_tool(server, tool, arguments)` — do one.\n"
           "- `mcp_resources(server)` — what DATA it exposes (policies, docs, config); add a `uri` to read one. Check "
           "these before saying you do not know something the server may well define.";
}
std::string render(const notice::Skills& n) {
    return "# Skills available\n\nThese are saved procedures for this project. When the task matches one, load it "
           "with `skill(\"<name>\")` and follow it — do not improvise a procedure the project has already written "
           "down.\n\n" +
           joined(n.lines);
}
std::string render(const notice::PlanMode& n) {
    // The on state is tested first, so approved has a say only when the mode is off, where it
    // chooses between carrying the plan out and leaving it.
    if (n.on)
        return "PLAN MODE is ON for this conversation. You may read, search and browse, but every tool that would "
               "change something is refused — that is enforced, not a request. Research the problem properly, then "
               "call exit_plan_mode with a concrete plan; the user approves it and you carry it out.";
    if (n.approved)
        return "PLAN MODE is OFF. The user approved your plan — carry it out now, without asking again or "
               "re-proposing it.";
    return "PLAN MODE is OFF. The user turned it off without approving a plan — do not carry out any plan you "
           "proposed; continue with what the user asks next.";
}
std::string render(const notice::HiddenTools& n) {
    return "Your tool list is not everything Qov can do. " + std::to_string(n.count) +
           " more tools are available on demand, covering things like driving an already-running process, inspecting "
           "background jobs, looking at an image file, and producing documents.\n\n"
           "To use one, call `tool_search` with a short description of what you want to do. It returns the matching "
           "tools' exact schemas and they become callable in your very next message. Do that BEFORE telling the user "
           "something is impossible, and before shelling out to a command that duplicates a tool.\n\n"
           "Never guess a tool name or its parameters — a name you half-remember will be called with the wrong "
           "arguments and quietly do the wrong thing. Search first, then call what the search returned.";
}

bool is_lead(turn::AgentMode mode) { return mode == turn::AgentMode::OrchestratorCli || mode == turn::AgentMode::OrchestratorAgent; }

} // namespace

// Works on a copy because the 0xFF byte is appended and counts towards the size. "abc" becomes 4
// bytes: the loop takes none, and the last block is 0xff636261 with 4 in its top byte. Seven bytes
// of text become 8: one full block, then a last block holding only the length.
std::uint64_t hash_text(std::string_view text) {
    std::string bytes(text);
    bytes += '\xff';
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    SipState s;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) s.compress(little_endian_word(data + at, 8));
    // At most 7 bytes are left here, so the top byte is free for the size modulo 256. This block
    // is mixed in even when no bytes are left.
    s.compress(little_endian_word(data + at, size - at) | (static_cast<std::uint64_t>(size & 0xff) << 56));
    // SipHash's closing step: the change to v2 marks the end of input before the three final
    // rounds, so it must follow the last block.
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// With no directory recorded, the first call announces. The path is stored and shown as given and
// normalised only for comparing: after /a/b, a call with /a/b/ returns nothing and leaves the
// stored spelling alone.
std::optional<SessionNotice> detect_cwd_change(NoticeState& state, const std::filesystem::path& cwd) {
    const std::filesystem::path now = comparable_path(cwd);
    if (state.last_directory && comparable_path(*state.last_directory) == now) return std::nullopt;
    state.last_directory = cwd;
    return notice::WorkingDirectory{cwd.string()};
}

// Date, shell and git summary share one hash, so a change in any of them, such as midnight
// passing, sends all three again. Reading the cache also requests a refresh; the first prompt may
// therefore go out without a git summary and a later one bring a second notice.
std::optional<SessionNotice> detect_session_context_change(NoticeState& state, const std::filesystem::path& cwd) {
    notice::SessionContext facts{local_date_text(), detect_shell(), cached_session_context(cwd).git_summary};
    // Spelling out presence keeps an unset shell apart from one whose name is None: the first
    // hashes as None, the second as Some("None").
    const std::string shell = facts.shell ? "Some(\"" + *facts.shell + "\")" : "None";
    const std::uint64_t hash = hash_text(facts.date + "|" + shell + "|" + facts.git_summary);
    if (hash == state.context_hash) return std::nullopt;
    state.context_hash = hash;
    return facts;
}

std::optional<SessionNotice> detect_project_instructions_change(NoticeState& state,
                                                                const std::filesystem::path& cwd) {
    std::string instructions = cached_session_context(cwd).instructions;
    // Blank instructions return before the hash is touched, so removing them is not announced and
    // the same text coming back is not repeated: A, blank, A gives one notice, while A, B, A gives
    // three.
    if (platform::trim_unicode(instructions).empty()) return std::nullopt;
    const std::uint64_t hash = hash_text(instructions);
    if (hash == state.instructions_hash) return std::nullopt;
    state.instructions_hash = hash;
    return notice::ProjectInstructions{std::move(instructions)};
}

std::optional<SessionNotice> detect_model_change(NoticeState& state, const std::string& model) {
    if (!state.last_model) {
        state.last_model = model;
        return std::nullopt;
    }
    if (*state.last_model == model) return std::nullopt;
    // The comparison is with the latest model, not the first: A, B, A gives a notice for B and
    // another for the return to A.
    state.last_model = model;
    return notice::ModelChanged{model};
}

// Each check updates the state as it decides, before anything is sent, so a result that is thrown
// away is not offered again. Call it once per prompt and deliver what it returns.
std::vector<SessionNotice> collect_session_notices(NoticeState& state, const NoticeInputs& in) {
    std::vector<SessionNotice> out;
    auto add = [&](std::optional<SessionNotice> notice) {
        if (notice) out.push_back(std::move(*notice));
    };
    // For a remote session these three detectors do not run, so their part of the state stays as
    // it was and no refresh of the local cache is requested.
    if (!in.has_ssh_host) {
        add(detect_cwd_change(state, in.cwd));
        add(detect_session_context_change(state, in.cwd));
        add(detect_project_instructions_change(state, in.cwd));
    }
    add(detect_model_change(state, in.model));
    add(flag_change<notice::AutonomousOn, notice::AutonomousOff>(state.autonomous, in.autonomous));
    // Unlike the autonomous flag, plan mode being off is not announced until it has been on: off,
    // on, off gives nothing, On, Off. The first off leaves the state at Never.
    if (in.plan_mode || state.plan_mode != Announced::Never) {
        const Announced was = state.plan_mode;
        state.plan_mode = in.plan_mode ? Announced::On : Announced::Off;
        if (was != state.plan_mode) out.push_back(notice::PlanMode{in.plan_mode, in.plan_approved});
    }
    // Blank rules leave the stored hash alone, so detaching them sends nothing and attaching the
    // same text again does not repeat it.
    if (!platform::trim_unicode(in.drive_rules).empty()) {
        const std::uint64_t hash = hash_text(in.drive_rules);
        if (hash != 0 && hash != state.drive_hash) {
            state.drive_hash = hash;
            out.push_back(notice::DriveContext{in.drive_rules});
        }
    }
    // The flag is set only once there is something to announce, so a session that begins with a
    // count of 0 still gets the notice later. After that a changed count sends nothing; the
    // servers and skills below follow the same pattern.
    if (!state.hidden_tools_announced && in.deferred_tools > 0) {
        state.hidden_tools_announced = true;
        out.push_back(notice::HiddenTools{in.deferred_tools});
    }
    if (!state.mcp_servers_announced && !in.mcp_servers.empty()) {
        state.mcp_servers_announced = true;
        out.push_back(notice::McpServers{in.mcp_servers});
    }
    if (!state.skills_announced && !in.skills.empty()) {
        state.skills_announced = true;
        notice::Skills skills;
        for (const skills::Skill& skill : in.skills) skills.lines.push_back("- **" + skill.name + "** — " + skill.description);
        out.push_back(std::move(skills));
    }
    // Sent once per state: switching between the two orchestrator modes afterwards does not
    // announce the other session kind.
    if (!state.lead_announced && is_lead(in.mode)) {
        state.lead_announced = true;
        out.push_back(notice::OrchestrationLead{in.mode == turn::AgentMode::OrchestratorCli ? "cli-panes" : "qov-workers"});
    }
    // No state guards this notice, so the caller must hand over each stopped job once; a job
    // passed in again would be announced again.
    if (!in.stopped_jobs.empty()) {
        notice::JobsStopped jobs;
        for (const tools::StoppedJob& job : in.stopped_jobs) {
            // A killed job is reported without its exit code, since the rendered text calls a
            // non-zero exit a crash. Job 3 running make and ending with 1 gives "- job 3 exited
            // with code 1: make".
            const std::string how = job.killed ? "was killed with process_kill"
                                               : "exited with code " + std::to_string(job.exit_code);
            jobs.lines.push_back("- job " + std::to_string(job.id) + " " + how + ": " + job.command);
        }
        out.push_back(std::move(jobs));
    }
    return out;
}

std::string render_session_notice(const SessionNotice& notice) {
    return std::visit([](const auto& n) { return render(n); }, notice);
}

std::optional<std::string> wrap_system_reminder(const std::vector<SessionNotice>& notices) {
    if (notices.empty()) return std::nullopt;
    std::string text;
    for (const SessionNotice& notice : notices) {
        // Each overload renders some fixed text, so the text is empty only before the first notice
        // and the blank line falls strictly between notices.
        if (!text.empty()) text += "\n\n";
        text += render_session_notice(notice);
    }
    return "<system-reminder>\n" + text + "\n</system-reminder>";
}

} // namespace qov::agent::session
