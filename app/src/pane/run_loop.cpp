// app/src/pane/run_loop.cpp
#include "app/src/pane/run_loop.hpp"

#include <algorithm>

#include "app/src/pane/run_command.hpp"
#include "app/src/pane/unicode_text.hpp"
#include "platform/src/thread.hpp"

namespace qov::pane {
namespace {

using platform::RecvStatus;

shell::Block* block_with_id(app::Pane& pane, std::uint64_t id) {
    auto found = std::find_if(pane.blocks.begin(), pane.blocks.end(), [&](const shell::Block& b) { return b.id == id; });
    return found == pane.blocks.end() ? nullptr : &*found;
}

// The exit code once the run has ended; none while it is live. Its output
// lives in the grid, so Output events are only drained.
std::optional<std::int32_t> drain_interactive(InteractiveRun& run, FrameContext& ctx) {
    for (;;) {
        auto event = run.session.events.try_recv();
        if (event.status == RecvStatus::Empty) {
            ctx.repaint(kInteractiveRepaint);
            return std::nullopt;
        }
        if (event.status == RecvStatus::Disconnected) return -1;
        if (event->kind == shell::PtyEvent::Kind::Exit) return event->exit_code;
    }
}

std::optional<std::int32_t> drain_plain(app::Pane& pane) {
    for (;;) {
        auto event = pane.session->events.try_recv();
        if (event.status == RecvStatus::Empty) return std::nullopt;
        if (event.status == RecvStatus::Disconnected) return -1;
        if (event->kind == shell::PtyEvent::Kind::Exit) return event->exit_code;
        if (shell::Block* block = block_with_id(pane, pane.running_block)) shell::push_output(*block, event->text);
    }
}

void step_plain_command(app::Pane& pane, FrameContext& ctx) {
    if (!pane.session) return;
    ctx.repaint_now();
    std::optional<std::int32_t> code = drain_plain(pane);
    if (!code) return;
    if (shell::Block* block = block_with_id(pane, pane.running_block)) {
        shell::finish_block(*block, *code, *ctx.clock);
        if (*code == 0) apply_cd(pane, std::string(block->command));
    }
    pane.session.reset();
    pane.focus_prompt = true;
    pane.detect_project = true;
}

void start_detection(app::Pane& pane, FrameContext& ctx) {
    std::optional<review::ProjectLanguages> previous;
    if (!pane.detect_project) previous = pane.project;
    pane.detect_project = false;
    pane.last_detect = ctx.clock->now();
    auto [sender, receiver] = platform::make_channel<review::ProjectLanguages>();
    pane.project_rx = std::move(receiver);
    platform::spawn_detached([sender = std::move(sender), detector = ctx.detector, dir = pane.cwd,
                              node = pane.node_version, previous = std::move(previous)]() mutable {
        detect_project_thread(std::move(sender), std::move(detector), std::move(dir), std::move(node),
                              std::move(previous));
    });
}

void step_detection(app::Pane& pane, FrameContext& ctx) {
    if (pane.project_rx) {
        auto result = pane.project_rx->try_recv();
        if (result.status == RecvStatus::Value) {
            pane.project = std::move(*result.value);
            pane.project_rx.reset();
            ctx.repaint_now();
        } else if (result.status == RecvStatus::Disconnected) {
            pane.project_rx.reset();
        } else {
            ctx.repaint(kDetectRepaint);
        }
        return;
    }
    if (!pane.detect_project && ctx.clock->now() - pane.last_detect <= kDetectInterval) {
        ctx.repaint(std::chrono::duration_cast<std::chrono::milliseconds>(kDetectInterval));
        return;
    }
    start_detection(pane, ctx);
}

void step_agent(app::Pane& pane, std::optional<std::uint64_t> details_pane) {
    if (!pane.agent) return;
    agent::poll_turn(*pane.agent);
    if (auto cd = std::exchange(pane.agent->pending_cd, std::nullopt)) {
        apply_cd(pane, *cd);
        pane.detect_project = true;
    }
    if (pane.agent) pane.agent->details_open = details_pane == pane.id;
}

} // namespace

void end_interactive_run(app::Pane& pane, std::int32_t exit_code, const platform::Clock& clock) {
    if (!pane.interactive) return;
    InteractiveRun run = std::move(*pane.interactive);
    pane.interactive.reset();
    std::string screen;
    {
        std::lock_guard lock(run.session.terminal->mutex);
        screen = shell::screen_text(run.session.terminal->terminal.grid);
    }
    if (shell::Block* block = block_with_id(pane, run.block_id)) {
        if (!trim_unicode(screen).empty()) shell::push_output(*block, screen + "\n");
        shell::finish_block(*block, exit_code, clock);
    }
    pane.focus_prompt = true;
    pane.detect_project = true;
}  // the run drops here, closing its pseudo-terminal

void pane_run_loop(app::Pane& pane, FrameContext& ctx, std::optional<std::uint64_t> details_pane) {
    if (pane.interactive) {
        if (std::optional<std::int32_t> code = drain_interactive(*pane.interactive, ctx)) {
            end_interactive_run(pane, *code, *ctx.clock);
        }
    }
    step_plain_command(pane, ctx);
    step_detection(pane, ctx);
    step_agent(pane, details_pane);
}

void detect_project_thread(platform::Sender<review::ProjectLanguages> sender, ProjectDetector detector,
                           std::filesystem::path dir, std::optional<std::string> node_version,
                           std::optional<review::ProjectLanguages> previous) {
    sender.send(detector(dir, node_version, previous));
}

} // namespace qov::pane
