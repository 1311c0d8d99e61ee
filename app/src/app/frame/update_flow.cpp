// app/src/app/frame/update_flow.cpp
#include "app/src/app/frame/update_flow.hpp"

#include "app/src/core/background.hpp"
#include "app/src/core/opener.hpp"
#include "platform/src/version.hpp"

namespace qov::app {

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

bool carry_out_update_action(App& app, const UpdateDialogAction& action) {
    switch (action.kind) {
    case UpdateDialogAction::Kind::Launch: {
        const bool end = after_installer_launch(app, app.update_hooks.launch(action.prepared));
        if (!end) app.update_install.reset();
        return end;
    }
    case UpdateDialogAction::Kind::DownloadManually:
        // A manifest without a usable release page still leaves somewhere to go.
        (void)open_external(manual_download_address(action.url));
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

} // namespace qov::app
