// app/src/app/frame/app_callbacks.cpp
#include "app/src/app/frame/app_callbacks.hpp"

#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/tools/drive_editor.hpp"

namespace qov::app {
namespace {

constexpr std::string_view kSavingNote = "Saving…";

} // namespace

void on_exit(App& app, const ExitNote& show, std::chrono::milliseconds save_bound) {
    for (pane::Tab& tab : app.ws.tabs) {
        for_each_pane(tab.root, [](pane::Pane& pane) {
            // Quitting closes every terminal: what commands left running is hung up.
            pane.left_running.hang_up();
            if (!pane.agent) return;
            agent::session::AgentSession& session = *pane.agent;
            // A turn still running is kept as a stopped one.
            if (session.busy || agent::session::needs_attention(session)) agent::session::stop_turn(session);
            else agent::session::save_closing_session(session);
        });
    }
    agent::tools::stop_all_jobs(agent::tools::lazy_job_registry());
    // The last keystrokes of the Drive object being edited.
    (void)tools::flush_drive_editor(app.tools_panel.drive.editor, tools::personal_folder(app.tools_panel.drive));
    if (!agent::convo::conversation_saves_pending()) return;
    if (show) show(kSavingNote);
    (void)agent::session::wait_for_saves(save_bound);
}

} // namespace qov::app
