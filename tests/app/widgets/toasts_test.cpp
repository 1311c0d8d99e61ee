// tests/app/widgets/toasts_test.cpp
#include "app/src/widgets/toasts.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/src/agent/convo/store.hpp"
#include "app/src/core/notices.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::widgets {
namespace {

using namespace std::chrono_literals;
using app::test::Window;

core::Notification toast_of(core::NotificationKind kind, std::uint64_t pane_id) {
    core::Notification n;
    n.title = "~/project";
    n.text = kind == core::NotificationKind::Failed ? "The relay refused the request" : "Task completed.";
    n.kind = kind;
    n.pane_id = pane_id;
    n.toast = true;
    n.time = std::chrono::steady_clock::now();
    return n;
}

// The card is 320 points wide, 16 from the window's right edge; a failed
// agent's card has no "Open conversation", so a click at the foot of the
// card opens nothing.
TEST(NotificationToast, CardFitsTheCornerAndFailedOffersNoConversation) {
    for (const core::NotificationKind kind : {core::NotificationKind::Finished, core::NotificationKind::Failed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Window w;
        w.press(ui::kCtrl, ImGuiKey_T);
        ASSERT_EQ(w.app.ws.active_tab, 1u);
        core::push_notification(w.app.notifications, toast_of(kind, w.pane(0).id));
        w.frames(2);
        const ui::Rect card = w.area("notif_flash");
        ASSERT_FALSE(card.is_empty());
        EXPECT_FLOAT_EQ(card.min.x, 1000 - 336);
        EXPECT_FLOAT_EQ(card.max.x, 1000 - 16) << "the card runs past its place at the right edge";
        EXPECT_FLOAT_EQ(card.min.y, 60);
        w.click(ImVec2(card.min.x + 60, card.max.y - 22));
        if (kind == core::NotificationKind::Failed) {
            EXPECT_TRUE(w.app.notifications.toast) << "a failed card reacted to a click below its text";
            EXPECT_EQ(w.app.ws.active_tab, 1u);
        } else {
            EXPECT_FALSE(w.app.notifications.toast);
            EXPECT_EQ(w.app.ws.active_tab, 0u);
        }
    }
}

// The failed card is shorter by the button row.
TEST(NotificationToast, FailedCardHasNoButtonRow) {
    Window w;
    core::push_notification(w.app.notifications, toast_of(core::NotificationKind::Finished, w.pane().id));
    w.frames(2);
    const float with_button = w.area("notif_flash").height();
    push_notification(w.app.notifications, toast_of(core::NotificationKind::Failed, w.pane().id));
    w.frames(2);
    EXPECT_LT(w.area("notif_flash").height(), with_button - 10);
}

// The status line's card: centred 48 points down, its text wrapped at
// max(0.55 × width, 220) plus 14 on each side.
// A damaged conversation file has no row in the history: the window says
// once how many could not be read; an empty file (a stem claimed before its
// first save) is no damage.
TEST(StatusToast, SaysOnceHowManyConversationsCouldNotBeRead) {
    Window w;
    const std::filesystem::path folder = agent::convo::conversations_dir();
    std::filesystem::create_directories(folder);
    for (const char* name : {"1700000000-cut.json", "1700000001-garbage.json"}) {
        std::ofstream(folder / name) << "{\"id\": \"cut";
    }
    std::ofstream(folder / "1700000002-claimed.json").flush();
    agent::convo::invalidate_conversation_list();
    (void)agent::convo::list_conversations();
    ASSERT_TRUE(w.frames_until([&] {
        return w.app.status.toast_text == std::optional<std::string>("2 saved conversation(s) could not be read");
    }, 30s));
    w.app.status.toast_text.reset();
    (void)agent::convo::list_conversations();
    w.frames(5);
    EXPECT_FALSE(w.app.status.toast_text) << "said again for the same files";
    for (const char* name : {"1700000000-cut.json", "1700000001-garbage.json", "1700000002-claimed.json"})
        std::filesystem::remove(folder / name);
}

TEST(MenuNotice, WrapsInsideItsCard) {
    Window w(ImVec2(300, 400));
    w.frames(2);
    core::push_notice("Couldn't check for updates — the release feed answered 503 Service Unavailable");
    w.frames(2);
    const ui::Rect card = w.area("menu_notice");
    ASSERT_FALSE(card.is_empty());
    EXPECT_LE(card.width(), 220 + 2 * 14 + 0.5f);
    EXPECT_FLOAT_EQ(card.min.y, 48);
    EXPECT_NEAR((card.min.x + card.max.x) / 2, 150, 0.5f);
    EXPECT_GT(card.height(), 2 * 8 + 30) << "a long text stays on one line";
}

} // namespace
} // namespace qov::widgets
