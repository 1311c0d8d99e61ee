// tests/app/frame/smoke/fleet_main.cpp
// The real window and frame with a lead agent and three workers already in
// place (working, done, blocked), for looking at the fleet strip under a
// virtual display. The theme comes from the settings file as in the program.
#include <memory>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/pane_tree.hpp"
#include "app/src/app/tab_ops.hpp"
#include "app/src/app/frame/app_callbacks.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/cell_metrics.hpp"
#include "ui/src/runner.hpp"

namespace {

using namespace qov;

// Opens the real window on an app whose first pane holds an orchestrator session with three
// made-up workers. The main function sets the options and wakers, then run_window builds the
// FleetWindow, whose constructor creates the app, applies the theme, makes the lead's session and
// adds the workers; from then on each update measures the cell width and passes the frame to
// update_frame. add_worker writes into the lead's session in the first tab, so that session must
// exist before the first call.
void add_worker(app::App& app, const char* name, agent::session::WorkerStatus status, const char* model,
                std::uint64_t tokens) {
    const std::uint64_t pane = app::open_background_pane(app.ws, std::nullopt);
    agent::session::WorkerEntry worker;
    worker.name = name;
    worker.pane = pane;
    worker.status = status;
    worker.model = model;
    worker.tokens = tokens;
    worker.harness = agent::session::HarnessChoice::QovAgent;
    worker.command = std::string("Task of ") + name;
    // The lead is looked up again after the new pane has been opened, not held across that change
    // to the workspace.
    app::first_leaf(app.ws.tabs[0].root).agent->workers.push_back(worker);
}

class FleetWindow final : public ui::WindowApp {
public:
    FleetWindow() : app_(app::create_app(app::app_env_from_process())) {
        widgets::apply_theme_style(core::current_settings()->theme);
        pane::Pane& lead = app::first_leaf(app_.ws.tabs[0].root);
        lead.agent = agent::session::new_agent_orchestrator_session(lead.cwd, std::nullopt, lead.id);
        add_worker(app_, "parser-rewrite", agent::session::WorkerStatus::Running, "auto", 0);
        add_worker(app_, "docs", agent::session::WorkerStatus::Done, "m1", 12345);
        add_worker(app_, "Refactor the authentication layer", agent::session::WorkerStatus::Failed, "auto", 0);
    }
    void update(ui::Frame& frame) override {
        ctx_.m_advance = ui::cell_metrics(frame).width;
        app::update_frame(app_, frame, ctx_);
    }
    std::array<float, 4> clear_colour() const override { return app::kClearColor; }
    std::optional<std::chrono::milliseconds> take_repaint_after() override { return core::take_repaint_after(); }

private:
    app::App app_;
    pane::FrameContext ctx_;
};

} // namespace

int main() {
    ui::WindowOptions options;
    options.with_icon = true;
    options.data_dir = core::data_dir();
    options.text_sizes = widgets::text_sizes_for(core::current_settings()->font_size);
    // Both wakers are in place before the window runs, so a repaint request or terminal output can
    // bring on a frame while the window is idle. They are emptied once run_window returns, when
    // there is no window left to wake.
    core::set_repaint_waker([] { ui::wake_ui(); });
    shell::set_pty_output_waker([] { ui::wake_ui(); });
    Result<void> opened = ui::run_window(options, [] { return std::make_unique<FleetWindow>(); });
    core::set_repaint_waker({});
    shell::set_pty_output_waker({});
    return opened ? 0 : 1;
}
