// tests/app/frame/update_flow_test.cpp
#include <gtest/gtest.h>

#include "app/src/app/frame/update_flow.hpp"

namespace qov::app {
namespace {

TEST(UpdateFlow, ManualCheckIsAnnouncedAutomaticOnlyUpdatesTheStatus) {
    App app;
    take_release_check(app, ReleaseCheckResult{ReleaseCheckResult::Kind::Available, "2.0.0", "https://r", {}}, 10);
    EXPECT_EQ(app.update_status.kind, UpdateStatus::Kind::Available);
    EXPECT_EQ(app.update_status.version, "2.0.0");
    EXPECT_EQ(app.last_update_check, std::optional<double>(10));
    EXPECT_FALSE(app.status.toast_text) << "an automatic check shows nothing";

    app.manual_update_check = true;
    take_release_check(app, ReleaseCheckResult{ReleaseCheckResult::Kind::Failed, {}, {}, "timed out"}, 20);
    EXPECT_EQ(app.status.toast_text, std::optional<std::string>("Couldn't check for updates — timed out"));
    EXPECT_DOUBLE_EQ(app.status.toast_shown_at, 20);
    EXPECT_FALSE(app.manual_update_check);

    app.manual_update_check = true;
    take_release_check(app, ReleaseCheckResult{ReleaseCheckResult::Kind::UpToDate, {}, {}, {}}, 30);
    ASSERT_TRUE(app.status.toast_text);
    EXPECT_EQ(app.status.toast_text->rfind("Qov ", 0), 0u);
    EXPECT_NE(app.status.toast_text->find(" is the latest version"), std::string::npos);
    EXPECT_EQ(app.status.toast_text->find('\n'), std::string::npos);
}

TEST(UpdateFlow, FailedInstallerLaunchKeepsTheProgramRunning) {
    App app;
    EXPECT_TRUE(after_installer_launch(app, Result<void>{}));
    EXPECT_FALSE(app.status.status);
    EXPECT_FALSE(after_installer_launch(app, fail(ErrorKind::Other, "permission denied")));
    EXPECT_EQ(app.status.status, std::optional<std::string>("Couldn't start the installer — permission denied"));
}

TEST(UpdateFlow, CheckAgeTexts) {
    struct Case { double seconds; const char* text; };
    const Case kCases[] = {
        {0, "just now"},          {59.9, "just now"},       {60, "1 minute ago"},
        {90, "1 minute ago"},     {150, "2 minutes ago"},   {3600, "1 hour ago"},
        {7200, "2 hours ago"},    {86399, "23 hours ago"},  {86400, "1 day ago"},
        {3 * 86400, "3 days ago"}, {-5, "just now"},
    };
    for (const Case& c : kCases) EXPECT_EQ(check_age_text(c.seconds), c.text) << c.seconds;
}

} // namespace
} // namespace qov::app
