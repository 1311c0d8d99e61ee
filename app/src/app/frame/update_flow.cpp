// app/src/app/frame/update_flow.cpp
#include "app/src/app/frame/update_flow.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/src/core/background.hpp"
#include "app/src/core/build_settings.hpp"
#include "app/src/core/opener.hpp"
#include "platform/src/version.hpp"
#include "update/src/release_check.hpp"

namespace qov::app {

namespace {

// A build that tests releases signed by another key is given it by cmake.
#ifdef QOV_RELEASE_PUBLIC_KEY
constexpr std::string_view kReleaseKey = QOV_RELEASE_PUBLIC_KEY;
#else
constexpr std::string_view kReleaseKey = build::kReleasePublicKey;
#endif

ReleaseCheckResult check_result(const update::UpdateCheck& check) {
    if (const auto* release = std::get_if<update::ReleaseInfo>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Available, release->version, release->html_url, {}};
    if (const auto* error = std::get_if<update::UpdateCheckError>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Failed, {}, {}, update::display(*error)};
    return ReleaseCheckResult{};
}

std::string counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

void apply_install_event(UpdateInstall& install, InstallEvent& event) {
    using Dialog = UpdateDialogState::Kind;
    if (event.kind == InstallEvent::Kind::Finished) {
        if (event.prepared) {
            install.prepared = std::move(event.prepared);
            install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}};
        } else {
            install.state = UpdateDialogState{Dialog::Failed, 0, std::nullopt, std::move(event.error)};
        }
        return;
    }
    const UpdateProgress& p = event.progress;
    switch (p.kind) {
    case UpdateProgress::Kind::Checking: install.state = UpdateDialogState{}; break;
    case UpdateProgress::Kind::Downloading: install.state = UpdateDialogState{Dialog::Downloading, p.done, p.total, {}}; break;
    case UpdateProgress::Kind::Verifying: install.state = UpdateDialogState{Dialog::Verifying, 0, std::nullopt, {}}; break;
    case UpdateProgress::Kind::Applying: install.state = UpdateDialogState{Dialog::Applying, 0, std::nullopt, {}}; break;
    case UpdateProgress::Kind::Ready: install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}}; break;
    }
}

} // namespace

UpdateHooks update_hooks_for(update::UpdateSource source) {
    UpdateHooks hooks;
    hooks.check = [source] { return check_result(update::check_for_update(source)); };
    hooks.prepare = [source](const ProgressReport& report) { return update::prepare_update(source, report); };
    hooks.launch = [](const PreparedUpdate& prepared) { return update::launch_update(prepared); };
    return hooks;
}

UpdateHooks default_update_hooks() {
    return update_hooks_for(update::default_update_source(build::kUpdateManifestUrl, kReleaseKey));
}

platform::Receiver<ReleaseCheckResult> spawn_update_check(const UpdateHooks& hooks) {
    // The frame polls the check, so it asks for no repaint of its own beyond
    // the one every background job sends.
    return spawn_job([check = hooks.check] { return check(); }, "update-check");
}

void request_update_check(App& app) {
    if (!app.update_check) {
        app.update_status = UpdateStatus{};
        app.update_check = spawn_update_check(app.update_hooks);
    }
    app.manual_update_check = true;
    request_repaint();
}

bool poll_update_check(App& app, double now) {
    if (!app.update_check) return false;
    platform::RecvResult<ReleaseCheckResult> got = app.update_check->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    app.update_check.reset();
    // A check thread that ended without an answer would otherwise leave
    // Checking for good, and no new check could start.
    take_release_check(app,
                       got ? std::move(*got.value)
                           : ReleaseCheckResult{ReleaseCheckResult::Kind::Failed, {}, {}, "the update check stopped unexpectedly"},
                       now);
    return false;
}

void spawn_update_install(App& app) {
    if (app.update_status.kind != UpdateStatus::Kind::Available || app.update_install) return;
    auto [sender, receiver] = platform::make_channel<InstallEvent>();
    platform::spawn_detached([prepare = app.update_hooks.prepare, sender = std::move(sender)]() mutable {
        const ProgressReport report = [&sender](const UpdateProgress& progress) {
            sender.send(InstallEvent{InstallEvent::Kind::Progress, progress, std::nullopt, {}});
            request_repaint();
        };
        Result<PreparedUpdate> prepared = prepare(report);
        InstallEvent finished{InstallEvent::Kind::Finished, {}, std::nullopt, {}};
        if (prepared) finished.prepared = std::move(prepared.value());
        else finished.error = prepared.error().detail;
        sender.send(std::move(finished));
        request_repaint();
    }, "update-install");
    UpdateInstall install;
    install.rx = std::move(receiver);
    install.version = app.update_status.version;
    install.html_url = app.update_status.page_url;
    app.update_install = std::move(install);
}

bool take_install_events(UpdateInstall& install) {
    while (install.rx) {
        platform::RecvResult<InstallEvent> got = install.rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) break;
        if (got.status == platform::RecvStatus::Disconnected) {
            // The thread ended without its last word: without this the dialog
            // would wait with no button and the window stay locked.
            install.state = UpdateDialogState{UpdateDialogState::Kind::Failed, 0, std::nullopt,
                                              "The update stopped before it finished."};
            install.rx.reset();
            break;
        }
        const bool finished = got->kind == InstallEvent::Kind::Finished;
        apply_install_event(install, *got.value);
        if (finished) install.rx.reset();
    }
    const auto kind = install.state.kind;
    return kind != UpdateDialogState::Kind::Ready && kind != UpdateDialogState::Kind::Failed;
}

bool carry_out_update_action(App& app, const UpdateDialogAction& action) {
    switch (action.kind) {
    case UpdateDialogAction::Kind::Launch: {
        const bool end = after_installer_launch(app, app.update_hooks.launch(action.prepared));
        if (!end) app.update_install.reset();
        return end;
    }
    case UpdateDialogAction::Kind::DownloadManually:
        // A manifest without a release page still leaves somewhere to go.
        (void)open_external(action.url.empty() ? std::string(kDownloadPageUrl) : action.url);
        break;
    case UpdateDialogAction::Kind::Close: break;
    }
    // The scratch files stay and the status stays Available: updating again
    // downloads anew.
    app.update_install.reset();
    return false;
}

void take_release_check(App& app, const ReleaseCheckResult& result, double now) {
    const bool manual = app.manual_update_check;
    app.manual_update_check = false;
    UpdateStatus status;
    std::string message;
    switch (result.kind) {
    case ReleaseCheckResult::Kind::UpToDate:
        status.kind = UpdateStatus::Kind::UpToDate;
        message = "Qov " + std::string(platform::program_version()) + " is the latest version";
        break;
    case ReleaseCheckResult::Kind::Available:
        status = UpdateStatus{UpdateStatus::Kind::Available, result.version, result.page_url, {}};
        message = result.version + " is available — open the menu to install";
        break;
    case ReleaseCheckResult::Kind::Failed:
        status.kind = UpdateStatus::Kind::Failed;
        status.error = result.error;
        message = "Couldn't check for updates — " + result.error;
        break;
    }
    app.update_status = std::move(status);
    app.last_update_check = now;
    if (manual) {
        app.status.toast_text = std::move(message);
        app.status.toast_shown_at = now;
    }
}

bool after_installer_launch(App& app, const Result<void>& launched) {
    if (launched) return true;
    app.status.status = "Couldn't start the installer — " + launched.error().detail;
    return false;
}

std::string check_age_text(double seconds) {
    if (!(seconds >= 60)) return "just now";
    const auto whole = static_cast<long long>(std::floor(seconds));
    if (seconds < 3600) return counted(whole / 60, "minute");
    if (seconds < 86400) return counted(whole / 3600, "hour");
    return counted(whole / 86400, "day");
}

std::string update_status_line(const UpdateStatus& status) {
    switch (status.kind) {
    case UpdateStatus::Kind::Checking: return "Checking for updates…";
    case UpdateStatus::Kind::UpToDate: return "Up to date";
    case UpdateStatus::Kind::Available: return status.version + " is available";
    case UpdateStatus::Kind::Failed: return "Couldn't check for updates — " + status.error;
    }
    return {};
}

} // namespace qov::app
