// app/src/app/frame/window_app.cpp
#include "app/src/app/frame/window_app.hpp"

#include <cstdio>
#include <memory>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "app/src/widgets/theme.hpp"
#include "app/src/app/frame/app_callbacks.hpp"
#include "app/src/core/background.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/core/settings_store.hpp"
#include "app/src/history/command_history.hpp"
#include "ui/src/cell_metrics.hpp"
#include "shell/src/pty.hpp"
#include "ui/src/runner.hpp"
#include "ui/src/system_theme.hpp"

namespace qov::app {

namespace {

// Runs the application inside a toolkit window: it builds the App and the frame context once, then
// passes the toolkit's calls on to the application's functions. Settings are read first, for the
// window's options and the theme. Wake-up hooks for background jobs and terminal output are
// installed before the window opens and removed after it closes. Work that can wait, such as the
// caller's callback, runs when the first frame has been shown.
class QovWindow final : public ui::WindowApp {
public:
    QovWindow(std::function<void()> after_first_frame, history::SuggestionAsker ask)
        : app_(create_app(app_env_from_process())), after_first_frame_(std::move(after_first_frame)) {
        ctx_.ghost = std::make_shared<history::GhostSuggestState>(platform::steady_clock(), std::move(ask));
        std::shared_ptr<const records::QovSettings> settings = core::current_settings();
        widgets::apply_theme_style(settings->theme);
        ctx_.history = history::open_command_history(core::data_dir() / "command_history");
    }

    void update(ui::Frame& frame) override {
        // Measured again for each frame and set before update_frame, so the panes work with this
        // frame's cell width and not an earlier one.
        ctx_.m_advance = ui::cell_metrics(frame).width;
        update_frame(app_, frame, ctx_);
    }
    std::array<float, 4> clear_colour() const override { return kClearColor; }
    void on_exit(ui::ExitScreen& screen) override {
        // The `app::` is needed: inside the class the plain name finds this member, which hides
        // the free function.
        app::on_exit(app_, [&screen](std::string_view line) { screen.show(line); });
    }
    std::optional<std::chrono::milliseconds> take_repaint_after() override { return core::take_repaint_after(); }
    void first_frame_shown() override {
        start_after_first_frame(app_);
        if (after_first_frame_) after_first_frame_();
    }

private:
    App app_;
    pane::FrameContext ctx_;
    std::function<void()> after_first_frame_;
};

} // namespace

int run_window_app(std::function<void()> after_first_frame, history::SuggestionAsker ask) {
    std::shared_ptr<const records::QovSettings> settings = core::current_settings();
    ui::WindowOptions options;
    options.with_icon = true;
    options.data_dir = core::data_dir();
    options.text_sizes = widgets::text_sizes_for(settings->font_size);
    options.zoom = widgets::clamp_zoom(settings->zoom);
    // Installed before the window runs, so jobs and terminals started while it is being built can
    // already wake the interface thread.
    core::set_repaint_waker([] { ui::wake_ui(); });
    shell::set_pty_output_waker([] { ui::wake_ui(); });
    // The desktop's preference is read through GIO and the session bus.
    // When the theme follows it, the reader starts before the window opens,
    // so the first frame mostly has it; otherwise it waits until the first
    // frame is shown, for a later switch to the system theme.
    const auto follow_desktop = [] { ui::follow_system_theme([] { ui::wake_ui(); }); };
    const bool first_frame_follows_desktop = settings->theme == records::Theme::System;
    if (first_frame_follows_desktop) follow_desktop();
    auto after_shown = [after_first_frame = std::move(after_first_frame), first_frame_follows_desktop, follow_desktop] {
        if (!first_frame_follows_desktop) follow_desktop();
        if (after_first_frame) after_first_frame();
    };
    // The factory borrows both locals and moves out of them, so it must run at most once and
    // before run_window returns. A second call would build a window with its callbacks already
    // moved away.
    Result<void> opened = ui::run_window(options, [&after_shown, &ask] {
        return std::make_unique<QovWindow>(std::move(after_shown), std::move(ask));
    });
    // Both wakers are cleared before the outcome is looked at, so a failed opening leaves none
    // behind either.
    core::set_repaint_waker({});
    shell::set_pty_output_waker({});
    if (!opened) {
        std::fprintf(stderr, "Error: %s\n", opened.error().detail.c_str());
        return 1;
    }
    return 0;
}

} // namespace qov::app
