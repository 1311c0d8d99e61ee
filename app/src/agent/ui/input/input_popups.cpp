// app/src/agent/ui/input/input_popups.cpp
#include "app/src/agent/ui/input/input_popups.hpp"

#include <variant>

#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::ui::input {

// Answers what the input's popups ask of the session and carries out the chosen menu command.
// Three of the functions only read the session; apply_agent_slash_command changes it, mostly by
// leaving a request for the pane to pick up. The two row builders are called anew for fresh data,
// since nothing is cached here.
std::vector<const slash::SlashCommand*> agent_slash_rows(const session::AgentSession& session, bool focused) {
    if (!focused || session.compose_open || !session.input.starts_with('/')) return {};
    return slash::slash_menu_rows(slash::slash_query(session.input));
}

void apply_agent_slash_command(session::AgentSession& session, std::string_view name) {
    if (name == "/model") {
        session.model_menu = ui_menu::open_model_menu_state(session);
    } else if (name == "/explorer") {
        session.open_explorer_requested = true;
    } else if (name == "/open-file") {
        session.open_file_requested = true;
    } else if (name == "/plan") {
        // A running turn reads the flag as it goes; plan mode starts with the next prompt.
        if (!session.busy) session.plan_mode->store(true);
    } else {
        // The name is copied because the view may not outlive this call, while the pending command
        // has to.
        session.pending_slash = std::string(name);
    }
}

std::vector<std::string> user_prompts(const session::AgentSession& session) {
    std::vector<std::string> prompts;
    for (const records::ChatItem& item : session.items)
        if (const auto* user = std::get_if<records::ChatItem::User>(&item.value)) prompts.push_back(user->text);
    return prompts;
}

std::vector<history::HistoryEntry> agent_history_entries(const session::AgentSession& session,
                                                         const history::TimedTexts& saved_prompts, std::uint64_t now) {
    history::TimedTexts prompts;
    // The temporary vector lives until the loop ends, so each text can be moved out of it instead
    // of copied a second time.
    for (std::string& text : user_prompts(session))
        if (!platform::trim_unicode(text).empty()) prompts.emplace_back(std::move(text), now);
    return history::load_history_entries(session.shell_history, saved_prompts, prompts);
}

} // namespace qov::agent::ui::input
