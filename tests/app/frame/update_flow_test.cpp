// tests/app/frame/update_flow_test.cpp
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/src/app/frame/update_flow.hpp"
#include "update/view/update_dialog.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {
namespace {

using namespace std::chrono_literals;

// Polls `pending` until it reports done, for at most 10 s.
template <class Pending> bool settles(Pending pending) {
    // The steady clock keeps the limit independent of changes to the system time. `pending` is
    // asked before the clock is read, so work that finishes on a late poll still counts as
    // settled.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pending()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// An App in the state spawn_update_install needs: a release marked Available, here 9.9.9. The
// hooks are copied in, but lambdas that capture by reference still point at the test's locals, so
// those must outlive the worker that runs them.
App available_app(update::UpdateHooks hooks) {
    App app;
    app.update_status = update::UpdateStatus{update::UpdateStatus::Kind::Available, "9.9.9", "https://example.test/r", {}};
    app.update_hooks = std::move(hooks);
    return app;
}

// The same function takes the result of both kinds of check; manual_update_check alone decides
// whether the user sees a toast. The last argument is the current time in seconds.
TEST(UpdateFlow, ManualCheckIsAnnouncedAutomaticOnlyUpdatesTheStatus) {
    App app;
    take_release_check(app, update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::Available, "2.0.0", "https://r", {}}, 10);
    EXPECT_EQ(app.update_status.kind, update::UpdateStatus::Kind::Available);
    EXPECT_EQ(app.update_status.version, "2.0.0");
    // The time passed in becomes the time of the last check, which a later age text can be counted
    // from.
    EXPECT_EQ(app.last_update_check, std::optional<double>(10));
    EXPECT_FALSE(app.status.toast_text) << "an automatic check shows nothing";

    // Set by hand in place of request_update_check. Taking the result clears the flag, so it has
    // to be set again before the next manual result below.
    app.manual_update_check = true;
    take_release_check(app, update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::Failed, {}, {}, "timed out"}, 20);
    EXPECT_EQ(app.status.toast_text, std::optional<std::string>("Couldn't check for updates — timed out"));
    // The toast carries the time of the result, 20, and not that of the earlier automatic check at
    // 10.
    EXPECT_DOUBLE_EQ(app.status.toast_shown_at, 20);
    EXPECT_FALSE(app.manual_update_check);

    app.manual_update_check = true;
    take_release_check(app, update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::UpToDate, {}, {}, {}}, 30);
    ASSERT_TRUE(app.status.toast_text);
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // running version between the two fixed parts is left open, so a new version number does not
    // break the test.
    EXPECT_EQ(app.status.toast_text->rfind("Qov ", 0), 0u);
    EXPECT_NE(app.status.toast_text->find(" is the latest version"), std::string::npos);
    EXPECT_EQ(app.status.toast_text->find('\n'), std::string::npos);
}

// The return value tells the caller whether to quit: true once the installer has started, false
// when it has not. On failure the error's detail goes into the status line; on success the status
// line stays empty.
TEST(UpdateFlow, FailedInstallerLaunchKeepsTheProgramRunning) {
    App app;
    EXPECT_TRUE(after_installer_launch(app, Result<void>{}));
    EXPECT_FALSE(app.status.status);
    EXPECT_FALSE(after_installer_launch(app, fail(ErrorKind::Other, "permission denied")));
    EXPECT_EQ(app.status.status, std::optional<std::string>("Couldn't start the installer — permission denied"));
}

TEST(UpdateFlow, CheckAgeTexts) {
    struct Case { double seconds; const char* text; };
    // Ages are cut down to whole units, not rounded: 150 s is 2.5 minutes and reads as 2, and
    // 86399 s is one second short of a day and reads as 23 hours. The pairs around 60 and 86400
    // pin the borders, and a negative age, as after the clock was set back, reads as "just now".
    const Case kCases[] = {
        {0, "just now"},          {59.9, "just now"},       {60, "1 minute ago"},
        {90, "1 minute ago"},     {150, "2 minutes ago"},   {3600, "1 hour ago"},
        {7200, "2 hours ago"},    {86399, "23 hours ago"},  {86400, "1 day ago"},
        {3 * 86400, "3 days ago"}, {-5, "just now"},
    };
    for (const Case& c : kCases) EXPECT_EQ(update::check_age_text(c.seconds), c.text) << c.seconds;
}

// Feeds the dialog's state from a channel filled by hand, so no worker runs and the order of
// events is exactly the order of the sends below.
TEST(UpdateFlow, InstallEventsMoveTheDialog) {
    using Dialog = update::UpdateDialogState::Kind;
    auto [sender, receiver] = platform::make_channel<update::InstallEvent>();
    update::UpdateInstall install;
    install.rx = std::move(receiver);
    // Sends one progress event with the prepared update and error text left empty; those two
    // matter only for Finished.
    auto progress = [&](update::UpdateProgress::Kind kind, std::uint64_t done = 0, std::optional<std::uint64_t> total = {}) {
        sender.send(update::InstallEvent{update::InstallEvent::Kind::Progress, update::UpdateProgress{kind, done, total}, std::nullopt, {}});
    };
    progress(update::UpdateProgress::Kind::Downloading, 5, 10);
    progress(update::UpdateProgress::Kind::Checking);
    // One call empties the channel. Downloading 5 of 10 is applied first, then Checking replaces
    // it with nothing done and no total, still shown as the Downloading dialog. True means the
    // installation is still going on.
    EXPECT_TRUE(update::take_install_events(install));
    EXPECT_EQ(install.state.kind, Dialog::Downloading);
    EXPECT_EQ(install.state.done, 0u) << "checking counts as nothing done, and events are taken in order";
    EXPECT_FALSE(install.state.total);

    // 3 * 1048576 bytes read as 3.0 MB, so a megabyte here is 1048576 bytes. Without a total there
    // is nothing to divide by and the bar stays at 0.
    progress(update::UpdateProgress::Kind::Downloading, 3 * 1048576, std::nullopt);
    EXPECT_TRUE(update::take_install_events(install));
    EXPECT_EQ(update::view::download_progress_text(install.state), "Downloading… 3.0 MB") << "no length: bytes done only";
    EXPECT_FLOAT_EQ(update::view::download_fraction(install.state), 0);

    progress(update::UpdateProgress::Kind::Verifying);
    EXPECT_TRUE(update::take_install_events(install));
    EXPECT_EQ(install.state.kind, Dialog::Verifying);
    progress(update::UpdateProgress::Kind::Ready);
    // False already comes with Ready, one event before the installer's path. A caller that wants
    // to launch must therefore look at `prepared` and not rely on the return value alone.
    EXPECT_FALSE(update::take_install_events(install));
    EXPECT_FALSE(install.prepared) << "ready before the installer arrives";
    // Finished with a PreparedUpdate is the success form; the same kind with an empty one and an
    // error text, sent further down, is the failure form.
    sender.send(update::InstallEvent{update::InstallEvent::Kind::Finished, {}, update::PreparedUpdate{"/tmp/setup"}, {}});
    EXPECT_FALSE(update::take_install_events(install));
    ASSERT_TRUE(install.prepared);
    EXPECT_EQ(install.prepared->path, "/tmp/setup");

    EXPECT_FALSE(install.rx) << "Finished is the last event";

    // The first receiver was let go at Finished, so the failure case needs a channel of its own.
    auto [failing, failing_rx] = platform::make_channel<update::InstallEvent>();
    install.rx = std::move(failing_rx);
    // With no prepared update the event counts as a failure, and its text becomes the dialog's
    // message unchanged.
    failing.send(update::InstallEvent{update::InstallEvent::Kind::Finished, {}, std::nullopt, "no update is available"});
    update::take_install_events(install);
    EXPECT_EQ(install.state.kind, Dialog::Failed);
    EXPECT_EQ(install.state.message, "no update is available");
}

TEST(UpdateFlow, ProgressTexts) {
    // 12,897,484 / 1,048,576 is 12.29999…, which rounds to one decimal as 12.3.
    EXPECT_EQ(update::view::megabytes_text(12'897'484), "12.3 MB");
    EXPECT_EQ(update::view::megabytes_text(0), "0.0 MB");
    // 1,572,864 bytes are exactly 1.5 MB, so the text shows done and total side by side, both in
    // the same unit.
    update::UpdateDialogState state{update::UpdateDialogState::Kind::Downloading, 1'572'864, 12'897'484, {}};
    EXPECT_EQ(update::view::download_progress_text(state), "Downloading… 1.5 MB / 12.3 MB");
    // 20,000,000 of 12,897,484 would be a fraction of about 1.55; it is held at 1 so the bar does
    // not run past its end.
    state.done = 20'000'000;
    EXPECT_FLOAT_EQ(update::view::download_fraction(state), 1) << "a server announcing too little shows a full bar, never more";
    // Zero must be caught before the division. The text then drops the total and shows 20,000,000
    // / 1,048,576, about 19.07, as 19.1 MB.
    state.total = 0;
    EXPECT_EQ(update::view::download_progress_text(state), "Downloading… 19.1 MB") << "a zero length counts as unknown";
    EXPECT_FLOAT_EQ(update::view::download_fraction(state), 0);
}

TEST(UpdateFlow, InstallStartsOnlyForAnAvailableReleaseAndOnceAtATime) {
    // Atomic because the prepare hook counts on the install worker's thread while the test reads
    // the number on its own.
    std::atomic<int> runs{0};
    update::UpdateHooks hooks = default_update_hooks();
    hooks.prepare = [&](const update::ProgressReport& report) -> Result<update::PreparedUpdate> {
        ++runs;
        report(update::UpdateProgress{update::UpdateProgress::Kind::Verifying, 0, std::nullopt});
        return update::PreparedUpdate{"/tmp/qov-setup"};
    };
    App app = available_app(hooks);
    // The same App with just the status changed, so the refusal below can come only from the
    // release not being Available.
    app.update_status.kind = update::UpdateStatus::Kind::UpToDate;
    spawn_update_install(app);
    EXPECT_FALSE(app.update_install) << "nothing to install";

    app = available_app(hooks);
    spawn_update_install(app);
    ASSERT_TRUE(app.update_install);
    // The dialog state is set before spawn_update_install returns: no event has been taken yet,
    // and it already shows Downloading for the version named in the status.
    EXPECT_EQ(app.update_install->state.kind, update::UpdateDialogState::Kind::Downloading);
    EXPECT_EQ(app.update_install->version, "9.9.9");
    spawn_update_install(app);  // a second request while the dialog is open is dropped
    // Events reach the dialog only when this thread takes them, so the App is not touched from the
    // worker. The first call to return false ends the wait.
    ASSERT_TRUE(settles([&] { return update::take_install_events(*app.update_install); }));
    // The hook itself reports nothing later than Verifying; Ready follows from it having returned
    // a PreparedUpdate.
    EXPECT_EQ(app.update_install->state.kind, update::UpdateDialogState::Kind::Ready);
    ASSERT_TRUE(app.update_install->prepared);
    EXPECT_EQ(runs.load(), 1);
}

// Carries out each choice of the dialog without a worker. True asks the caller to close the
// program, which happens only when the installer was launched; each of the choices tried here also
// ends the installation.
TEST(UpdateFlow, DialogActions) {
    ::setenv("QOV_DISABLE_EXTERNAL_OPEN", "1", 1);
    std::optional<update::PreparedUpdate> launched;
    bool launch_fails = false;
    update::UpdateHooks hooks = default_update_hooks();
    // Stands in for starting a real installer: it notes what it was given and fails on demand
    // through launch_fails.
    hooks.launch = [&](const update::PreparedUpdate& p) -> Result<void> {
        launched = p;
        if (launch_fails) return fail(ErrorKind::Spawn, "permission denied");
        return {};
    };
    App app = available_app(hooks);
    // An empty UpdateInstall is enough to stand for an open dialog. It is put back before the next
    // choices because carrying one out removes it.
    app.update_install = update::UpdateInstall{};
    // A default-made action is the plain closing one. It leaves the update status alone, so the
    // release can still be installed later.
    EXPECT_FALSE(carry_out_update_action(app, update::UpdateDialogAction{}));
    EXPECT_FALSE(app.update_install) << "Later and Close end the installation";
    EXPECT_EQ(app.update_status.kind, update::UpdateStatus::Kind::Available) << "so the user can start again";

    app.update_install = update::UpdateInstall{};
    EXPECT_FALSE(carry_out_update_action(app, update::UpdateDialogAction{update::UpdateDialogAction::Kind::DownloadManually, {}, "https://r"}));
    EXPECT_FALSE(app.update_install);

    app.update_install = update::UpdateInstall{};
    const update::UpdateDialogAction launch{update::UpdateDialogAction::Kind::Launch, update::PreparedUpdate{"/tmp/setup"}, {}};
    EXPECT_TRUE(carry_out_update_action(app, launch));
    ASSERT_TRUE(launched);
    EXPECT_EQ(launched->path, "/tmp/setup");

    // The hook captured this flag by reference, so the copy already stored in the App changes its
    // behaviour too.
    launch_fails = true;
    EXPECT_FALSE(carry_out_update_action(app, launch)) << "a failed launch keeps the window";
    EXPECT_FALSE(app.update_install);
    // Only the error's detail reaches the text: the kind is Spawn here and Other in the earlier
    // launch test, and the words are the same.
    EXPECT_EQ(app.status.status, std::optional<std::string>("Couldn't start the installer — permission denied"));
}

TEST(UpdateFlow, RequestedCheckRunsOnceAndIsAnnouncedOnce) {
    std::atomic<int> checks{0};
    // Holds the worker inside the check until the test lets it go, so the second request and the
    // first poll are sure to meet a running check and do not depend on timing.
    std::promise<void> release;
    // The hooks are copied into the App, so the lambda needs a future that can be copied; a plain
    // std::future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    update::UpdateHooks hooks = default_update_hooks();
    hooks.check = [&checks, released] {
        ++checks;
        released.wait();
        return update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::UpToDate, {}, {}, {}};
    };
    App app;
    // Starting from Failed shows that a request replaces the old outcome with Checking straight
    // away.
    app.update_status.kind = update::UpdateStatus::Kind::Failed;
    app.update_hooks = hooks;
    request_update_check(app);
    EXPECT_EQ(app.update_status.kind, update::UpdateStatus::Kind::Checking);
    request_update_check(app);
    // True means the check has not finished yet; this poll must leave the status and the toast
    // alone.
    EXPECT_TRUE(poll_update_check(app, 1)) << "still running";
    // Has to come before the wait below, since the check cannot return until the promise is
    // fulfilled.
    release.set_value();
    ASSERT_TRUE(settles([&] { return poll_update_check(app, 5); }));
    EXPECT_EQ(checks.load(), 1) << "a request during a running check starts no second one";
    EXPECT_EQ(app.update_status.kind, update::UpdateStatus::Kind::UpToDate);
    ASSERT_TRUE(app.status.toast_text);
    EXPECT_NE(app.status.toast_text->find("is the latest version"), std::string::npos);
    EXPECT_FALSE(app.manual_update_check);
    // The finished check is cleared away together with the manual flag, so a later request can
    // start a new one.
    EXPECT_FALSE(app.update_check);
}

TEST(UpdateFlow, WorkerThreadsCarryTheirNames) {
    // Both hooks return the name of the thread they run on as their error text, which brings it
    // back through the normal failure path where the test can read it.
    update::UpdateHooks hooks;
    hooks.check = [] { return update::ReleaseCheckResult{update::ReleaseCheckResult::Kind::Failed, {}, {}, platform::thread_name()}; };
    hooks.prepare = [](const update::ProgressReport&) -> Result<update::PreparedUpdate> {
        return fail(ErrorKind::Other, platform::thread_name());
    };
    App app = available_app(hooks);
    request_update_check(app);
    ASSERT_TRUE(settles([&] { return poll_update_check(app, 1); }));
    EXPECT_EQ(app.update_status.error, "update-check") << "crash reports name the thread";
    // A fresh App gives the install half its Available status back, as the failed check has
    // changed the first one.
    app = available_app(hooks);
    spawn_update_install(app);
    ASSERT_TRUE(settles([&] { return update::take_install_events(*app.update_install); }));
    EXPECT_EQ(app.update_install->state.message, "update-install");
}

// "Download manually" opens only a web address from the manifest.
TEST(UpdateFlow, DownloadManuallyOpensOnlyWebAddresses) {
    // An accepted address is passed on unchanged, capitals in its scheme included. An empty one,
    // another scheme, a plain path, a scheme with no host, a blank inside or a word that looks
    // like an option gives kDownloadPageUrl instead.
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.com/r/1", "https://example.com/r/1"},
        {"HTTP://example.com/r", "HTTP://example.com/r"},
        {"", update::kDownloadPageUrl},
        {"file:///etc/passwd", update::kDownloadPageUrl},
        {"/usr/bin/xterm", update::kDownloadPageUrl},
        {"javascript:alert(1)", update::kDownloadPageUrl},
        {"https://", update::kDownloadPageUrl},
        {"https://a b", update::kDownloadPageUrl},
        {"--help", update::kDownloadPageUrl},
    };
    for (const auto& [given, opened] : cases) EXPECT_EQ(update::manual_download_address(given), opened) << given;
}

} // namespace
} // namespace qov::app
