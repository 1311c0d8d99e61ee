// The update dialog in whole frames of the window, driven by a fake
// available release and scripted install hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <future>
#include <thread>

#include "app/src/app/frame/app_state.hpp"
#include "app/src/app/frame/frame_update.hpp"
#include "update/view/update_dialog.hpp"
#include "app/src/app/frame/update_flow.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/signed_release.hpp"
#include "ui/src/headless.hpp"

namespace qov::update::view {
namespace {

// Runs the whole application window without a display and clicks through an update as a user
// would. Window draws frames and remembers where the dialog was last laid out; the button helpers
// work out click points from that, so a frame must be drawn before a click on the dialog. The
// install hooks do their work beside the frames, and their reports and results show up only as
// more frames are drawn, which is why settle() and eventually() keep drawing or polling up to a
// limit. The tests use either scripted hooks or real ones fed by a signed release on a test
// server.
constexpr ImVec2 kUpdatePill(1000 - 196 - 10 - 6, 20);

// The order of the members matters: ui is declared before app, so the interface context exists
// when create_app runs and outlives the application.
struct Window {
    // Giving a version in AppEnv makes the window start with that update already available.
    explicit Window(update::UpdateHooks hooks) : Window(app::AppEnv{"9.9.9", std::move(hooks)}) {}
    explicit Window(const app::AppEnv& env) : app(app::create_app(env)) {}
    ui::HeadlessContext ui{ImVec2(1000, 680)};
    app::App app;
    pane::FrameContext ctx;
    ui::Rect dialog;

    void draw(ui::Frame& f) {
        app::update_frame(app, f, ctx);
        // Taken anew in each frame, because the dialog's size changes with its state.
        dialog = f.area_rect("update_dialog");
    }
    void frame() {
        ui.frame([&](ui::Frame& f) { draw(f); });
    }
    void click(ImVec2 at) {
        ui.click(at, [&](ui::Frame& f) { draw(f); });
    }
    // Frames until the dialog leaves its working states, for at most 10 s.
    bool settle() {
        // 2000 rounds with 5 ms of sleep make the 10 s. The loop also ends, with false, if the
        // dialog closes in the meantime.
        for (int i = 0; i < 2000 && app.update_install; ++i) {
            frame();
            const auto kind = app.update_install->state.kind;
            if (kind == update::UpdateDialogState::Kind::Ready || kind == update::UpdateDialogState::Kind::Failed) {
                frame();  // the dialog lays out its final state
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // The centre of the button row's first button and of a second one after it.
    ImVec2 first_button(float width) const {
        // Measured from the dialog's lower left corner: in past the padding and half the width, up
        // past the padding and half the button height.
        return ImVec2(dialog.min.x + kUpdateDialogPadX + width / 2, dialog.max.y - kUpdateDialogPadY - kUpdateButtonHeight / 2);
    }
    ImVec2 second_button(float first_width) const {
        const ImVec2 first = first_button(first_width);
        // Goes from the first button's centre to its right edge, over the gap and 15 points into
        // the next button, so the second button's width needn't be known.
        return ImVec2(first.x + first_width / 2 + kUpdateButtonGap + 15, first.y);
    }
};

TEST(UpdateDialog, FailedInstallShowsItsTextAndOnlyCloseEndsIt) {
    update::UpdateHooks hooks = app::default_update_hooks();
    // Fails without reporting any progress, so the dialog has to go from its first state straight
    // to Failed.
    hooks.prepare = [](const update::ProgressReport&) -> Result<update::PreparedUpdate> {
        return fail(ErrorKind::NotFound, "no update is available");
    };
    Window w(hooks);
    EXPECT_FALSE(w.app.update_check) << "a fake update starts no check";
    for (int i = 0; i < 3; ++i) w.frame();
    // The point is fixed for a window 1000 wide: 1000 - 196 - 10 - 6 puts it at x = 788.
    w.click(kUpdatePill);
    ASSERT_TRUE(w.app.update_install) << "the title bar's update pill starts the installation";
    EXPECT_EQ(w.app.update_install->version, "9.9.9");
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.app.update_install->state.kind, update::UpdateDialogState::Kind::Failed);
    EXPECT_EQ(w.app.update_install->state.message, "no update is available");
    // The one point less allows for rounding in the layout.
    EXPECT_GE(w.dialog.width(), kUpdateDialogContentWidth + 2 * kUpdateDialogPadX - 1);

    // Remembered so that a click reaching the sidebar button behind the layer would show as a
    // change.
    const bool vertical_tabs = w.app.tab_settings.use_vertical_tabs;
    w.click(ImVec2(25, 20));   // the sidebar button behind the dimmed layer
    w.click(ImVec2(20, 600));
    EXPECT_TRUE(w.app.update_install) << "a click on the dimmed layer leaves the dialog open";
    w.ui.press_key(ui::kCtrl, ImGuiKey_T, [&](ui::Frame& f) { w.draw(f); });
    EXPECT_EQ(w.app.ws.tabs.size(), 1u) << "window shortcuts wait for the dialog";
    EXPECT_EQ(w.app.tab_settings.use_vertical_tabs, vertical_tabs) << "the click went through to the title bar";

    // In the failed state the first button is the manual download and the second is Close.
    w.click(w.second_button(kDownloadManuallyButtonWidth));
    EXPECT_FALSE(w.app.update_install) << "Close ends the installation";
    // The release stays available after Close, so the user can try again.
    EXPECT_EQ(w.app.update_status.kind, update::UpdateStatus::Kind::Available);
    EXPECT_EQ(w.ui.window().closes, 0);
}

TEST(UpdateDialog, NoButtonWhileWorkingThenLaterAndCloseAndUpdate) {
    std::promise<void> go;
    // Shared, because the hook runs twice and waits each time. Once the value is set, the second
    // run passes straight through.
    std::shared_future<void> gone = go.get_future().share();
    // Atomic because the hook counts while the test goes on drawing frames.
    std::atomic<int> runs{0};
    std::optional<update::PreparedUpdate> launched;
    update::UpdateHooks hooks = app::default_update_hooks();
    hooks.prepare = [gone, &runs](const update::ProgressReport& report) -> Result<update::PreparedUpdate> {
        // Sent before the wait, so the dialog has progress to show while the work is held up.
        report(update::UpdateProgress{update::UpdateProgress::Kind::Downloading, 1'572'864, 12'897'484});
        gone.wait();
        ++runs;
        return update::PreparedUpdate{"/tmp/qov-setup"};
    };
    // Only notes what it was given; no installer is started.
    hooks.launch = [&launched](const update::PreparedUpdate& p) -> Result<void> {
        launched = p;
        return {};
    };
    Window w(hooks);
    for (int i = 0; i < 3; ++i) w.frame();
    w.click(kUpdatePill);
    ASSERT_TRUE(w.app.update_install);
    // Ends as soon as the report has reached the dialog, and after 200 rounds at the latest.
    for (int i = 0; i < 200 && w.app.update_install->state.done == 0; ++i) {
        w.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(w.app.update_install->state.done, 1'572'864u);
    ASSERT_TRUE(w.ui.repaint_wait());
    // Progress alone brings no input event, so the frame must ask for the next one itself, or the
    // bar would stand still.
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(app::kUpdatePollInterval)) << "progress is polled";
    // These are the places where the buttons of the ready state will be. Clicking them now shows
    // that they aren't active early.
    w.click(w.first_button(kInstallButtonWidth));
    w.click(w.second_button(kInstallButtonWidth));
    w.ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, [&](ui::Frame& f) { w.draw(f); });
    EXPECT_TRUE(w.app.update_install) << "nothing closes the dialog while it works";

    // Lets the held hook finish; until then settle() could only run out of time.
    go.set_value();
    ASSERT_TRUE(w.settle());
    ASSERT_EQ(w.app.update_install->state.kind, update::UpdateDialogState::Kind::Ready);
    // In the ready state the first button is Close & update and the second is Later.
    w.click(w.second_button(kInstallButtonWidth));
    EXPECT_FALSE(w.app.update_install) << "Later closes the dialog";

    // A user's clicks are frames apart; the prompt takes the keys back between them.
    w.frame();
    w.frame();
    w.click(kUpdatePill);
    ASSERT_TRUE(w.settle()) << "updating again downloads anew";
    // Later drops the prepared installer, so the second try has to run prepare again.
    EXPECT_EQ(runs.load(), 2);
    w.click(w.first_button(kInstallButtonWidth));
    ASSERT_TRUE(launched) << "Close & update starts the prepared installer";
    EXPECT_EQ(launched->path, "/tmp/qov-setup");
    EXPECT_EQ(w.ui.window().closes, 1) << "and the window closes";
}


// Polls `done` for at most 30 s.
template <class Done> bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tried before any sleep, and it may draw frames itself to move the work on.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(UpdateDialog, RealHooksDownloadVerifyAndStartTheInstaller) {
    test::TempDir work;
    const std::filesystem::path record = work / "record";
    // The rename at the end makes record appear only when complete, so its existence is enough to
    // wait for.
    const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" + record.string() +
                               ".tmp' '" + record.string() + "'\n";
    test::SignedRelease release(script);
    // The installer arrives in two parts, so the dialog is seen downloading.
    const std::size_t cut = script.find('\n');
    release.server.on("GET", std::string("/files/") + test::SignedRelease::kInstaller,
                      test::ScriptedReply{200, "", "application/octet-stream",
                                          {{script.substr(0, cut)}, {script.substr(cut + 1, script.size() - cut - 2), std::chrono::milliseconds(300)}}});
    Window w(update::update_hooks_for(release.source(work / "cache")));
    for (int i = 0; i < 3; ++i) w.frame();
    w.click(kUpdatePill);
    ASSERT_TRUE(w.app.update_install);
    bool seen_downloading = false;
    ASSERT_TRUE(eventually([&] {
        w.frame();
        const update::UpdateDialogState& state = w.app.update_install->state;
        // Kept with |= because later states would otherwise overwrite a sighting.
        seen_downloading |= state.kind == update::UpdateDialogState::Kind::Downloading && state.done > 0;
        return state.kind == update::UpdateDialogState::Kind::Ready || state.kind == update::UpdateDialogState::Kind::Failed;
    }));
    w.frame();
    EXPECT_TRUE(seen_downloading);
    ASSERT_EQ(w.app.update_install->state.kind, update::UpdateDialogState::Kind::Ready) << w.app.update_install->state.message;
    ASSERT_TRUE(w.app.update_install->prepared);

    w.click(w.first_button(kInstallButtonWidth));
    EXPECT_EQ(w.ui.window().closes, 1) << "Close & update closes the window";
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(record); })) << "the installer started";
    EXPECT_EQ(test::read_file(record), "--silent\n--wait-pid=" + std::to_string(::getpid()) + "\n");
}

TEST(UpdateDialog, ThreadsThatDieWithoutAnswerEndInFailed) {
    test::SignedRelease release;
    test::TempDir work;
    update::UpdateHooks hooks = update::update_hooks_for(release.source(work / "cache"));
    // Thrown outside the test's own calls, the exception must end as a failed status and not bring
    // down the process.
    hooks.check = []() -> update::ReleaseCheckResult { throw std::runtime_error("check broke"); };
    hooks.prepare = [](const update::ProgressReport& report) -> Result<update::PreparedUpdate> {
        // Progress comes first, so the dialog is already in Downloading when the hook dies and
        // must still leave that state.
        report(update::UpdateProgress{update::UpdateProgress::Kind::Downloading, 10, 100});
        throw std::runtime_error("download broke");
    };
    // Without a fake version no update is known yet, so the start-up check can run.
    Window w(app::AppEnv{std::nullopt, hooks});
    w.frame();
    app::start_after_first_frame(w.app);
    ASSERT_TRUE(w.app.update_check) << "the start-up check runs";
    ASSERT_TRUE(eventually([&] {
        w.frame();
        return w.app.update_status.kind != update::UpdateStatus::Kind::Checking;
    }));
    EXPECT_EQ(w.app.update_status.kind, update::UpdateStatus::Kind::Failed);
    EXPECT_EQ(w.app.update_status.error, "the update check stopped unexpectedly");
    app::request_update_check(w.app);
    EXPECT_TRUE(w.app.update_check) << "a new check can start";

    // The new check would fail as well and could overwrite the status set next, so it is dropped
    // first.
    w.app.update_check.reset();
    w.app.update_status = update::UpdateStatus{update::UpdateStatus::Kind::Available, "9.9.9", "", {}};
    w.frame();
    w.click(kUpdatePill);
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.app.update_install->state.kind, update::UpdateDialogState::Kind::Failed);
    // The user sees a general text, not the exception's own.
    EXPECT_EQ(w.app.update_install->state.message, "The update stopped before it finished.");
    w.click(w.second_button(kDownloadManuallyButtonWidth));
    EXPECT_FALSE(w.app.update_install) << "its Close button ends it";
}

TEST(UpdateDialog, ARefusedReleaseWithoutPageOpensTheDownloadPage) {
    test::TempDir work;
    const std::filesystem::path opened = work / "opened";
    // Stands in for the desktop's opener: found first through PATH, it writes down the address it
    // is given.
    work.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.string() + "'\n");
    std::filesystem::permissions(work / "bin/xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", ((work / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::unsetenv("QOV_DISABLE_EXTERNAL_OPEN");

    test::SignedRelease release;
    // Leaving out the signature gets the release refused, which brings up the manual download
    // button.
    release.assets = {test::SignedRelease::kInstaller, "SHA256SUMS"};
    release.publish();
    // This manifest gives no page address, so page_url stays empty and the button must fall back
    // to kDownloadPageUrl.
    release.server.on("GET", "/latest.json",
                      test::ScriptedReply{200, R"({"tag_name":"v9.9.9","assets":[{"name":")" +
                                                   std::string(test::SignedRelease::kInstaller) +
                                                   R"(","browser_download_url":")" + release.url("/files/x") +
                                                   R"("},{"name":"SHA256SUMS","browser_download_url":")" +
                                                   release.url("/files/SHA256SUMS") + R"("}]})"});
    Window w(app::AppEnv{std::nullopt, update::update_hooks_for(release.source(work / "cache"))});
    w.frame();
    app::start_after_first_frame(w.app);
    ASSERT_TRUE(eventually([&] {
        w.frame();
        return w.app.update_status.kind == update::UpdateStatus::Kind::Available;
    })) << "the start-up check finds the release";
    EXPECT_EQ(w.app.update_status.page_url, "");
    w.frame();
    w.click(kUpdatePill);
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.app.update_install->state.message, "this release isn't signed — update from the release page instead");
    w.click(w.first_button(kDownloadManuallyButtonWidth));
    EXPECT_FALSE(w.app.update_install);
    // The shell creates the file before printf fills it, so existence alone isn't enough here.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(opened) && !test::read_file(opened).empty(); }));
    EXPECT_EQ(test::read_file(opened), update::kDownloadPageUrl);
    ::setenv("QOV_DISABLE_EXTERNAL_OPEN", "1", 1);
}

} // namespace
} // namespace qov::update::view
