// app/src/app/frame/update_flow.hpp
#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "app/src/app/frame/app_state.hpp"
#include "platform/src/result.hpp"

namespace qov::app {

// The window's side of updating: the release check's result and the
// installation behind the update dialog. UI thread; the check and the
// download run on worker threads through the App's hooks.

// Starts `hooks.check` on a detached thread; its one result arrives on the
// receiver.
platform::Receiver<update::ReleaseCheckResult> spawn_update_check(const update::UpdateHooks& hooks);

// The user asked for a check: one starts unless one runs already, and the
// result of the running one is announced.
void request_update_check(App& app);

// Takes a check result at `now` (GUI seconds): the status follows it, and a
// check the user asked for is announced as a toast. The manual flag is
// cleared.
void take_release_check(App& app, const update::ReleaseCheckResult& result, double now);

// Polls the running check; true while it is still pending (the frame then
// looks again after kUpdatePollInterval).
inline constexpr std::chrono::milliseconds kUpdatePollInterval{120};
bool poll_update_check(App& app, double now);

// Starts downloading and preparing the available release. Nothing happens
// unless the status is Available or while an installation is open.
void spawn_update_install(App& app);

// Carries out the dialog's answer. True when the program should now end: the
// installer was started. A launch that failed keeps the program running and
// says why, so the user is not left without a window and without an update.
bool carry_out_update_action(App& app, const update::UpdateDialogAction& action);
bool after_installer_launch(App& app, const Result<void>& launched);

} // namespace qov::app
