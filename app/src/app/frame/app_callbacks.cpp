// app/src/app/frame/app_callbacks.cpp
#include "app/src/app/frame/app_callbacks.hpp"

#include "app/src/agent/session/actions.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/tools/jobs.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/tools/drive_editor.hpp"

namespace qov::app {

void on_exit(App& app) {
    for (Tab& tab : app.ws.tabs) {
        for_each_pane(tab.root, [](Pane& pane) {
            if (!pane.agent) return;
            agent::AgentSession& session = *pane.agent;
            // A turn still running is kept as a stopped one.
            if (session.busy || agent::needs_attention(session)) agent::stop_turn(session);
            else agent::save_session(session);
        });
    }
    agent::stop_all_jobs(agent::lazy_job_registry());
    // The last keystrokes of the Drive object being edited.
    (void)tools::flush_drive_editor(app.tools_panel.drive.editor, tools::personal_folder(app.tools_panel.drive));
}

} // namespace qov::app
