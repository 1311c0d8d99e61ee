// tests/app/frame/link_confirm_test.cpp
// The link confirmation card as one of the window's overlays.
#include <gtest/gtest.h>

#include "app/src/markdown_view/links.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

// Drives the link confirmation card through whole frames of a test window. A link is put into the
// prompt's pending slot, the frame update shows the card, and Escape or a click outside it must
// clear the slot and raise the toast. The tests read the outcome from the app's state, so frames
// have to run between an input and its check.
struct LinkWindow : test::Window {
    // A frame in which a link of an agent's answer was clicked.
    void click_link(std::string address) {
        ui.frame([&](ui::Frame& f) {
            // Set before update_frame so that the same frame already finds the link waiting.
            markdown_view::link_prompt(f).pending = std::move(address);
            update_frame(app, f, ctx);
        });
        frames(2);
    }
};

TEST(LinkConfirm, EscapeClosesTheCardWithoutOpening) {
    LinkWindow w;
    w.frames(2);
    w.click_link("https://docs.example/guide");
    EXPECT_FALSE(w.area("link_confirm_card").is_empty());
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    EXPECT_EQ(w.app.status.toast_text, "Link not opened");
    // Starts as true so that the check fails unless the frame body really ran and found the slot
    // empty.
    bool still_pending = true;
    w.ui.frame([&](ui::Frame& f) {
        update_frame(w.app, f, w.ctx);
        still_pending = markdown_view::link_prompt(f).pending.has_value();
    });
    EXPECT_FALSE(still_pending);
}

TEST(LinkConfirm, EscapeOverAnAgentPaneAnswersOnlyTheCard) {
    LinkWindow w;
    w.frames(2);
    // The agent pane has to be open before the link is clicked, since it reacts to Escape as well
    // and the test is about which of the two gets the key.
    w.press(ui::kCtrl, ImGuiKey_Enter);
    w.frames(2);
    ASSERT_TRUE(w.pane().agent.has_value()) << "Ctrl+Enter opened no agent pane";
    w.click_link("https://docs.example/guide");
    w.press(ui::kNoModifiers, ImGuiKey_Escape);
    w.frames(2);
    EXPECT_EQ(w.app.status.toast_text, "Link not opened");
    EXPECT_TRUE(w.pane().agent.has_value()) << "the Escape meant for the card left the agent pane";
    // Typed without clicking the input first, so the text arrives only if closing the card gave
    // the keyboard back.
    w.type_per_frame("next");
    EXPECT_EQ(w.pane().agent->input, "next") << "the keys did not come back to the input";
}

TEST(LinkConfirm, AClickOnTheBackdropDismisses) {
    LinkWindow w;
    w.frames(2);
    w.click_link("https://docs.example/guide");
    // A point close to the window's left edge, clear of the card.
    w.click(ImVec2(10, 660));
    EXPECT_EQ(w.app.status.toast_text, "Link not opened");
}

} // namespace
} // namespace qov::app
