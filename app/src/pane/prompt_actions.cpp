// app/src/pane/prompt_actions.cpp
#include "app/src/pane/prompt_actions.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>
#include <variant>

#include "app/src/agent/convo/store.hpp"
#include "app/src/pane/pane_services.hpp"
#include "platform/src/text.hpp"

namespace qov::pane {
namespace {

// Delivers keys, slash commands, dropped paths and ready-made text to the part of the pane that
// should take them. Drops and sent text look first for the pane's own program, then for an agent
// view on show, and otherwise use the prompt; an agent in background view counts as not shown.
// Programs get text through paste_to_interactive. Commands from an agent's input pass through
// take_agent_input_requests into handle_pane_slash_command, which raises flags for the
// application, opens the conversation picker or starts an agent.
constexpr char kInterrupt = 0x03;

// Null also when the selected id no longer has a block. The pointer goes into `pane.blocks` and
// holds only until that vector changes.
shell::Block* selected(Pane& pane) {
    if (!pane.selected_block) return nullptr;
    auto found = std::find_if(pane.blocks.begin(), pane.blocks.end(),
                              [&](const shell::Block& b) { return b.id == *pane.selected_block; });
    return found == pane.blocks.end() ? nullptr : &*found;
}

void append_with_blank(std::string& target, const std::string& text) {
    if (!target.empty() && target.back() != ' ') target += ' ';
    target += text;
}

std::string last_component(const std::string& text) {
    std::filesystem::path path(text);
    // A trailing slash leaves the file name empty, so "/home/src/" steps up to "/home/src" and
    // gives "src". The root is its own parent, which ends the loop and gives ".".
    while (!path.empty() && path.filename().empty() && path.has_parent_path() && path != path.parent_path()) {
        path = path.parent_path();
    }
    std::string name = path.filename().string();
    return name.empty() ? "." : name;
}

// Who a pasted path went to: an agent tool is "the agent", any other
// program is named by its command's first word ("less").
std::string paste_target(const shell::InteractiveKind& kind, std::string_view command) {
    if (std::holds_alternative<shell::HarnessKind>(kind)) return "the agent";
    std::string_view word = platform::trim_ascii(command);
    word = word.substr(0, word.find_first_of(" \t"));
    // The word is cut before the slash search, so "/usr/bin/less a/b" gives "less" and slashes in
    // the arguments play no part.
    if (const std::size_t slash = word.rfind('/'); slash != std::string_view::npos) word.remove_prefix(slash + 1);
    return word.empty() ? "the program" : std::string(word);
}

std::string_view block_command(const Pane& pane, std::uint64_t block_id) {
    for (const shell::Block& block : pane.blocks)
        if (block.id == block_id) return block.command;
    return {};
}

// C0 controls, DEL and the C1 controls (U+0080 to U+009F): typed into a
// program, a carriage return or an escape in a file name acts.
bool has_control_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, a signed char would make each byte from 0x80 up negative, and accented
        // letters would count as control characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // UTF-8 writes U+0080 to U+009F as 0xC2 and a byte from 0x80 to 0x9F. So C2 9B is refused,
        // while C2 A0, a no-break space, is let through.
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    }
    return false;
}

// Character index of the byte offset `byte`.
std::size_t char_index(std::string_view text, std::size_t byte) {
    return platform::char_count(text.substr(0, byte));
}

} // namespace

std::optional<std::string> handle_pane_keys(Pane& pane, const PaneKeys& keys) {
    // Comes before the focus and selection checks: while a plain command runs, Ctrl+C interrupts
    // it even with the prompt focused or a block selected, and copies nothing.
    if (pane.session && keys.ctrl && !keys.shift && !keys.alt && keys.c) {
        shell::write_to_pty(*pane.session, std::string(1, kInterrupt));
        return std::nullopt;
    }
    if (pane.prompt_focused || !keys.ctrl) return std::nullopt;
    shell::Block* block = selected(pane);
    if (block == nullptr) return std::nullopt;
    if (keys.alt && !keys.shift) return std::nullopt;

    std::optional<std::string> clipboard;
    // Ctrl+C copies command and output, Ctrl+Shift+C the command, Ctrl+Shift+Alt+C the output. The
    // text is returned, not put on the clipboard here.
    if (keys.c) {
        if (keys.shift && keys.alt) {
            clipboard = shell::block_plain_text(*block);
            set_pane_notice(pane, "Output copied");
        } else if (keys.shift) {
            clipboard = block->command;
            set_pane_notice(pane, "Command copied");
        } else {
            clipboard = block->command + "\n" + shell::block_plain_text(*block);
            set_pane_notice(pane, "Block copied");
        }
    }
    if (keys.b && !keys.shift) {
        if (pane.bookmarks.erase(block->id) > 0) {
            set_pane_notice(pane, "Bookmark removed");
        } else {
            pane.bookmarks.insert(block->id);
            set_pane_notice(pane, "Bookmarked");
        }
    }
    return clipboard;
}

bool select_bookmark(Pane& pane, BookmarkStep step) {
    const bool forward = step == BookmarkStep::Next;
    // Built from the blocks, not from `bookmarks`, so a mark without a block is never chosen.
    std::vector<std::uint64_t> marked;
    for (const shell::Block& block : pane.blocks)
        if (pane.bookmarks.contains(block.id)) marked.push_back(block.id);
    if (marked.empty()) return false;
    // Block ids grow down the list, so the order of ids is the order shown.
    const std::uint64_t from = pane.selected_block.value_or(forward ? 0 : UINT64_MAX);
    // The first or last mark is the answer when the search below finds none, so the steps wrap
    // round. With marks 3, 7 and 9, Next from 7 gives 9 and from 9 gives 3; Previous from 3 gives
    // 9. With no selection, Next starts at 3 and Previous at 9.
    std::uint64_t target = forward ? marked.front() : marked.back();
    if (forward) {
        auto after = std::upper_bound(marked.begin(), marked.end(), from);
        if (after != marked.end()) target = *after;
    } else {
        auto before = std::lower_bound(marked.begin(), marked.end(), from);
        if (before != marked.begin()) target = *std::prev(before);
    }
    pane.selected_block = target;
    pane.scroll_to_block = target;
    return true;
}

void handle_pane_slash_command(Pane& pane, std::string_view text) {
    if (text == "/prompts") {
        pane.prompts_request = true;
    } else if (text == "/explorer") {
        pane.explorer_request = true;
    } else if (text == "/open-file") {
        pane.open_file_request = true;
    } else if (text == "/conversations") {
        pane.picker_open = true;
        pane.picker_query.clear();
        pane.picker_selection = 0;
    } else if (text == "/orchestrate-cli") {
        // By the time can_replace_agent returns true it has saved and closed an idle agent; a busy
        // one stays, with a notice.
        if (can_replace_agent(pane)) pane.agent = agent::session::new_orchestrator_session(pane.cwd, std::nullopt, pane.id, pane.agent_services);
    } else if (text == "/orchestrate-agent") {
        if (can_replace_agent(pane)) pane.agent = agent::session::new_agent_orchestrator_session(pane.cwd, std::nullopt, pane.id, pane.agent_services);
    } else {
        start_agent_in_pane(pane, std::nullopt);
    }
}

void take_agent_input_requests(Pane& pane) {
    if (!pane.agent) return;
    agent::session::AgentSession& session = *pane.agent;
    if (std::exchange(session.open_explorer_requested, false)) pane.explorer_request = true;
    if (std::exchange(session.open_file_requested, false)) pane.open_file_request = true;
    // Moved out of the session, because the close below destroys it and the name is still needed
    // for the last call. Taking it also makes the command act once.
    const std::optional<std::string> name = std::exchange(session.pending_slash, std::nullopt);
    if (!name) return;
    // The picker lives above the prompt: a busy agent goes on working in
    // the background, an idle one is saved and closed, and the prompt shows.
    if (*name == "/conversations") {
        if (session.busy) session.background_view = true;
        else close_agent_session(pane);
        // After the close `session` refers to nothing, so only `pane` is used from here on.
        pane.focus_prompt = true;
    }
    handle_pane_slash_command(pane, *name);
}

void open_pane_history_picker(Pane& pane, const history::CommandHistory& commands) {
    history::TimedTexts saved;
    for (agent::convo::RecentPrompt& prompt : agent::convo::recent_agent_prompts(history::kSavedPromptsListed))
        saved.emplace_back(std::move(prompt.text), prompt.updated_secs);
    history::open_history_picker(
        pane.history_picker,
        history::load_history_entries(history::recent_commands(commands, kHistoryCommands), saved, {}));
}

void set_typing_text(Pane& pane, std::string text) {
    // An agent's input takes the text only while it is on show and runs no program. Either way the
    // old text is replaced, not added to.
    if (pane.agent && !pane.agent->background_view && !pane.agent->interactive_run) {
        pane.agent->input = std::move(text);
        pane.agent->focus_input = true;
        return;
    }
    set_prompt_text(pane, std::move(text));
}

void set_prompt_text(Pane& pane, std::string text) {
    pane.prompt = std::move(text);
    pane.focus_prompt = true;
    pane.pending_selection.reset();
    const std::size_t open = pane.prompt.find('{');
    if (open == std::string::npos) return;
    const std::size_t name = pane.prompt.find_first_not_of('{', open);
    std::size_t close = name == std::string::npos ? name : pane.prompt.find('}', name);
    if (close == std::string::npos) return;
    // "{{count}}" is selected whole, so typing over it leaves no brace behind.
    for (std::size_t braces = name - open; braces > 1 && close + 1 < pane.prompt.size() && pane.prompt[close + 1] == '}';
         --braces)
        ++close;
    // In "log {{count}}" the braces open at 4, `close` moves from 11 to 12, and the range is 4 to
    // 13, end excluded. Byte offsets are turned into character indexes, as they differ after an
    // accented letter.
    pane.pending_selection = {char_index(pane.prompt, open), char_index(pane.prompt, close) + 1};
}

void attach_last_output(Pane& pane) {
    // Searched from the back, as the newest block is last; a command still running is passed over
    // for the finished one before it.
    auto finished = std::find_if(pane.blocks.rbegin(), pane.blocks.rend(),
                                 [](const shell::Block& b) { return b.status != shell::BlockStatus::Running; });
    if (finished == pane.blocks.rend()) return;
    append_with_blank(pane.prompt, finished->command + "\n" + shell::block_plain_text(*finished));
    pane.focus_prompt = true;
    set_pane_notice(pane, "Attached last command output as context");
}

std::string resolve_drop_path(const std::string& text, const std::filesystem::path& base) {
    std::filesystem::path path(text);
    if (path.is_absolute()) return text;
    // A program may work in a folder of its own, so "src/a.cpp" under "/work" becomes
    // "/work/src/a.cpp".
    return (base / path).string();
}

void drop_into_pane(Pane& pane, const std::string& text, const std::filesystem::path& base) {
    // Tested before a target is picked, so the refusal holds for the prompt and an agent's input
    // too.
    if (has_control_characters(text)) {
        set_pane_notice(pane, std::string(kDropRefusedText));
        return;
    }
    // A program gets the path as one paste, so it is never taken for keys.
    if (pane.interactive) {
        paste_to_interactive(pane.interactive->session, resolve_drop_path(text, base));
        set_pane_notice(pane, "Sent " + text + " to " +
                                  paste_target(pane.interactive->kind, block_command(pane, pane.interactive->block_id)));
        return;
    }
    if (!pane.agent || pane.agent->background_view) {
        append_with_blank(pane.prompt, text);
        pane.focus_prompt = true;
    } else if (pane.agent->interactive_run) {
        const agent::session::InteractiveRun& run = *pane.agent->interactive_run;
        paste_to_interactive(pane.agent->interactive_run->pty, resolve_drop_path(text, base));
        set_pane_notice(pane, "Sent " + text + " to " + paste_target(run.kind, run.command));
        return;
    } else {
        append_with_blank(pane.agent->input, text);
        pane.agent->focus_input = true;
    }
    pane.drop_hint = Notice{last_component(text), platform::steady_clock().now()};
}

void paste_to_interactive(shell::PtySession& pty, std::string_view text) {
    bool bracketed = bracketed_paste_on(pty);  // lock released before the write
    // No final carriage return is added, unlike in run_or_send_in_pane. Line breaks inside the
    // text still reach a program without bracketed paste as carriage returns.
    shell::pty_paste(pty, paste_bytes(text, bracketed));
}

void send_to_pane(Pane& pane, const std::string& text) {
    std::string target;
    if (pane.interactive) {
        paste_to_interactive(pane.interactive->session, text);
        target = "the agent";
    } else if (!pane.agent || pane.agent->background_view) {
        // Replaces what stands in the prompt, where a drop adds to it.
        pane.prompt = text;
        pane.focus_prompt = true;
        target = "the prompt";
    } else if (!pane.agent->interactive_run) {
        pane.agent->input = text;
        pane.agent->focus_input = true;
        target = "the conversation";
    } else {
        paste_to_interactive(pane.agent->interactive_run->pty, text);
        target = "the agent";
    }
    set_pane_notice(pane, "Review comments sent to " + target);
}

void load_env_into_pane(Pane& pane, const std::vector<std::pair<std::string, std::string>>& vars) {
    for (const auto& [name, value] : vars) {
        auto entry = std::find_if(pane.env.begin(), pane.env.end(), [&name = name](const auto& e) { return e.first == name; });
        if (entry != pane.env.end()) {
            // A name already there keeps its place in the load order and takes the new value, so
            // the last of several equal names wins. Names absent from `vars` stay as they were.
            entry->second = value;
        } else {
            pane.env.emplace_back(name, value);
        }
    }
    set_pane_notice(pane, std::to_string(vars.size()) + " variable" + (vars.size() == 1 ? "" : "s") +
                              " loaded into session");
}

std::string first_line_truncated(std::string_view text, std::size_t n) {
    // Cut before it is trimmed: a text that starts with a line break gives an empty first line.
    // With no line break, the whole text is the line.
    return platform::ellipsize(platform::trim_unicode(text.substr(0, text.find('\n'))), n);
}

} // namespace qov::pane
