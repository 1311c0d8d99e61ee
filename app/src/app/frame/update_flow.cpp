// app/src/app/frame/update_flow.cpp
#include "app/src/app/frame/update_flow.hpp"

#include "app/src/core/background.hpp"
#include "app/src/core/build_settings.hpp"
#include "app/src/core/opener.hpp"
#include "platform/src/version.hpp"

namespace qov::app {

namespace {

// A build that tests releases signed by another key is given it by cmake.
#ifdef QOV_RELEASE_PUBLIC_KEY
constexpr std::string_view kReleaseKey = QOV_RELEASE_PUBLIC_KEY;
#else
constexpr std::string_view kReleaseKey = build::kReleasePublicKey;
#endif

} // namespace

// Points the hooks at the manifest address built into the program and at the release key chosen
// above, so a build given another key checks releases against that one without further changes.
update::UpdateHooks default_update_hooks() {
    return update::update_hooks_for(update::default_update_source(build::kUpdateManifestUrl, kReleaseKey));
}

// The job gets its own copy of the check hook, so the worker thread holds no reference to the App
// or to `hooks`.
platform::Receiver<update::ReleaseCheckResult> spawn_update_check(const update::UpdateHooks& hooks) {
    // The frame polls the check, so it asks for no repaint of its own beyond
    // the one every background job sends.
    return core::spawn_job([check = hooks.check] { return check(); }, "update-check");
}

void request_update_check(App& app) {
    // A held receiver is what marks a check as running. A second request then starts no thread and
    // leaves the status alone; it just joins the check under way.
    if (!app.update_check) {
        app.update_status = update::UpdateStatus{};
        app.update_check = spawn_update_check(app.update_hooks);
    }
    // Set even when a check was already running, so a check that began quietly still announces its
    // result once the user has asked.
    app.manual_update_check = true;
    core::request_repaint();
}

bool poll_update_check(App& app, double now) {
    if (!app.update_check) return false;
    platform::RecvResult<update::ReleaseCheckResult> got = app.update_check->try_recv();
    if (got.status == platform::RecvStatus::Empty) return true;
    // Dropped for an answer and for a dead thread alike: while the receiver is held,
    // request_update_check would not start another check.
    app.update_check.reset();
    // A check thread that ended without an answer would otherwise leave
    // Checking for good, and no new check could start.
    take_release_check(app,
                       got ? std::move(*got.value)
                           : update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::Failed, {}, {}, "the update check stopped unexpectedly"},
                       now);
    return false;
}

void spawn_update_install(App& app) {
    // Both conditions matter: the version and page copied below come from an Available status, and
    // replacing an open installation would drop the receiver its worker reports to.
    if (app.update_status.kind != update::UpdateStatus::Kind::Available || app.update_install) return;
    auto [sender, receiver] = platform::make_channel<update::InstallEvent>();
    platform::spawn_detached([prepare = app.update_hooks.prepare, sender = std::move(sender)]() mutable {
        // The report borrows the sender by reference, so it may be called only while this thread
        // function runs. The sender itself is moved away after prepare has returned.
        const update::ProgressReport report = [&sender](const update::UpdateProgress& progress) {
            sender.send(update::InstallEvent{update::InstallEvent::Kind::Progress, progress, std::nullopt, {}});
            core::request_repaint();
        };
        Result<update::PreparedUpdate> prepared = prepare(report);
        // Finished carries either the prepared update or an error text, and follows the progress
        // events sent during prepare. The repaint request comes after the send, so the frame it
        // wakes can find the event.
        update::InstallEvent finished{update::InstallEvent::Kind::Finished, {}, std::nullopt, {}};
        if (prepared) finished.prepared = std::move(prepared.value());
        else finished.error = prepared.error().detail;
        sender.send(std::move(finished));
        core::request_repaint();
    }, "update-install");
    // The worker may already have sent events by now; they wait in the channel. Version and page
    // are copied because a later check can overwrite update_status while the installation is open.
    update::UpdateInstall install;
    install.rx = std::move(receiver);
    install.version = app.update_status.version;
    install.html_url = app.update_status.page_url;
    app.update_install = std::move(install);
}

bool carry_out_update_action(App& app, const update::UpdateDialogAction& action) {
    switch (action.kind) {
    case update::UpdateDialogAction::Kind::Launch: {
        // On success the installation is left in place, as the program is about to end. On failure
        // it is reset, which closes the dialog and lets spawn_update_install run again.
        const bool end = after_installer_launch(app, app.update_hooks.launch(action.prepared));
        if (!end) app.update_install.reset();
        return end;
    }
    case update::UpdateDialogAction::Kind::DownloadManually:
        // A manifest without a usable release page still leaves somewhere to go.
        (void)core::open_external(update::manual_download_address(action.url));
        break;
    case update::UpdateDialogAction::Kind::Close: break;
    }
    // The scratch files stay and the status stays Available: updating again
    // downloads anew.
    app.update_install.reset();
    return false;
}

void take_release_check(App& app, const update::ReleaseCheckResult& result, double now) {
    // Read and cleared before the result is looked at, so one request is announced once and a
    // later automatic check stays quiet.
    const bool manual = app.manual_update_check;
    app.manual_update_check = false;
    update::UpdateStatus status;
    std::string message;
    switch (result.kind) {
    case update::ReleaseCheckResult::Kind::UpToDate:
        status.kind = update::UpdateStatus::Kind::UpToDate;
        message = "Qov " + std::string(platform::program_version()) + " is the latest version";
        break;
    case update::ReleaseCheckResult::Kind::Available:
        status = update::UpdateStatus{update::UpdateStatus::Kind::Available, result.version, result.page_url, {}};
        message = result.version + " is available — open the menu to install";
        break;
    case update::ReleaseCheckResult::Kind::Failed:
        status.kind = update::UpdateStatus::Kind::Failed;
        status.error = result.error;
        message = "Couldn't check for updates — " + result.error;
        break;
    }
    app.update_status = std::move(status);
    // The time moves for a failed check too, not just for one that got an answer.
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
