// app/src/app/orchestration.hpp
#pragma once
#include <vector>

#include "app/src/app/walks.hpp"
#include "app/src/app/worker_reports.hpp"
#include "app/src/app/workspace.hpp"
#include "app/src/pane/frame_context.hpp"

namespace qov::app {

// Carrying out the pane operations that agents queued, and replacing
// command-line workers that failed to start. UI thread, inside the frame;
// every request is answered before the frame draws.

inline constexpr std::string_view kSubstitutedPrefix =
    "(WORKER SUBSTITUTED: the original CLI harness failed to start, and a qov-agent replacement now carries the "
    "same task — this is the replacement's state. Report this substitution in the worker's roll-up entry.) ";

// Answers each request on its reply channel, in order; a reply whose turn
// already ended is dropped.
void carry_out_requests(Workspace& ws, std::vector<CollectedRequest> requests, pane::FrameContext& ctx);

// One substitute per record: a background worker pane with the same task,
// replaced_panes updated, the orchestrator told, the failed pane closed.
void restart_failed_workers(Workspace& ws, const std::vector<RestartRecord>& restarts);

// The frame's orchestration share, in frame order: agents' pane requests,
// conversation-open requests, the worker progress walks and the restarts they
// ask for, then pruning of closed panes from worker lists.
void orchestration_frame_step(Workspace& ws, pane::FrameContext& ctx);

} // namespace qov::app
