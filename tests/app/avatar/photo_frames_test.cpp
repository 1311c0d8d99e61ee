// tests/app/avatar/photo_frames_test.cpp
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/app/frame/title_bar.hpp"
#include "app/src/settings/settings_window.hpp"
#include "app/src/avatar/avatar.hpp"
#include "tests/app/agent/relay/relay_fixture.hpp"
#include "tests/app/frame/frame_window.hpp"

namespace qov::app {
namespace {

using qov::test::command_output;

// Where a texture was painted in the last frame.
std::vector<ui::Rect> painted_rects(ImTextureID texture) {
    // Reads the draw data of the last rendered frame, so a frame must have been finished first.
    // Each draw command gives one bounding box, and images batched into one command come back as
    // one rectangle.
    std::vector<ui::Rect> rects;
    for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // User callbacks draw no triangles of their own, so they are skipped along with other
            // textures.
            if (cmd.UserCallback || cmd.TextureId != texture) continue;
            ui::Rect r;
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are relative to the command's VtxOffset: an index of 2 with a VtxOffset
                // of 100 means vertex 102.
                const ImVec2 p = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
                r.min = ImVec2(std::min(r.min.x, p.x), std::min(r.min.y, p.y));
                r.max = ImVec2(std::max(r.max.x, p.x), std::max(r.max.y, p.y));
            }
            if (cmd.ElemCount > 0) rects.push_back(r);
        }
    return rects;
}

// Signs in against the fixture relay, makes a 300x200 portrait, and starts and ends each test
// without a stored photo.
class PhotoFrames : public qov::test::RelayTest {
protected:
    PhotoFrames() {
        relay.on("GET", "/health", {.status = 204});
        relay.on("GET", "/v1/me", {.body = R"({"email":"ada@b.c","first_name":"Ada","last_name":"Byron"})"});
        env.unset("DBUS_SESSION_BUS_ADDRESS");
        const std::string made = command_output("convert -size 300x200 gradient:orange-purple " +
                                                (temp.path() / "portrait.jpg").string() + " && echo made");
        // Expectations here are EXPECT because googletest's ASSERT macros return from the
        // function, which a constructor does not allow.
        EXPECT_EQ(made, "made\n");
        EXPECT_TRUE(agent::relay::store_sign_in("tok", "ada@b.c"));
        // The order matters: the folder is read from the current account, so the account has to be
        // set first.
        agent::convo::set_current_account(agent::convo::account_id_from_email("ada@b.c"));
        folder = avatar::current_avatar_folder();
        (void)avatar::remove_avatar(folder);
        w.frames(2);
        w.app.update_check.reset();
    }
    ~PhotoFrames() override {
        (void)avatar::remove_avatar(folder);
        // The account is global and would otherwise carry over into the next test.
        agent::convo::set_current_account(std::nullopt);
    }

    // The texture's painted rectangles in a frame drawn now.
    std::vector<ui::Rect> photo_rects() {
        std::optional<ui::Texture> texture;
        // The texture is looked up while the frame is open, but its rectangles are read only after
        // the frame has ended and its draw data exists. No texture gives an empty list, which the
        // test reads as "initials shown".
        w.ui.frame([&](ui::Frame& f) {
            update_frame(w.app, f, w.ctx);
            texture = f.find_texture("avatar:" + folder);
        });
        return texture ? painted_rects(texture->id) : std::vector<ui::Rect>{};
    }
    // A side of `side` points, and the antialiased fringe.
    static bool about(float width, float side) { return width >= side && width <= side + 2; }
    // Accepts a 22-point image that ends inside the bar and starts within the rightmost 140
    // points, so x must be over 860.
    static bool in_title_bar(const ui::Rect& r) {
        return r.max.y <= kTitleBarHeight && about(r.width(), 22) && r.min.x > 1000 - 140;
    }
    // Clicks down a column until the photo row is busy; the y that did it.
    std::optional<float> click_photo_button(float x) {
        // Steps of 6 points cannot jump over a button taller than that.
        for (float y = kTitleBarHeight + 40; y < 1100; y += 6) {
            w.click(ImVec2(x, y));
            if (w.app.settings_window->avatar_rx) return y;
        }
        return std::nullopt;
    }

    // These sizes are repeated as plain numbers in in_title_bar and click_photo_button, so change
    // them together.
    test::Window w{ImVec2(1000, 1100)};
    std::string folder;
};

TEST_F(PhotoFrames, TheChosenPhotoShowsInTheTitleBarAndIsNeverUploaded) {
    // Stands in for the file dialog, and must be set before the click that starts the choice.
    env.set("QOV_TEST_AVATAR", (temp.path() / "portrait.jpg").string());
    w.app.settings_window = settings::new_settings_window(settings::SettingsPage::Profile);
    settings::SettingsWindow& window = *w.app.settings_window;
    ASSERT_TRUE(w.frames_until([&] { return window.profile_loaded; }));
    EXPECT_TRUE(photo_rects().empty()) << "no photo yet: initials";

    // The photo buttons stand right of the 38-point avatar in the Account card.
    const float controls_x = 236 + 28 + 16 + 38 + 10 + 30;
    const std::optional<float> row = click_photo_button(controls_x);
    ASSERT_TRUE(row) << "no photo button on the Profile page";
    ASSERT_TRUE(w.frames_until([&] { return !window.avatar_rx && window.avatar_status; }));
    EXPECT_EQ(*window.avatar_status, (avatar::AvatarOutcome{true, "Photo updated"}));
    // The centred square of a 300x200 picture has a side of 200, which is below 256 and so is not
    // enlarged.
    EXPECT_EQ(command_output("identify -format '%wx%h' " + avatar::avatar_path(folder).string()), "200x200");

    std::vector<ui::Rect> rects;
    ASSERT_TRUE(w.frames_until([&] {
        // Kept outside the lambda so that the header card check below looks at the same frame in
        // which the title bar showed the photo.
        rects = photo_rects();
        return std::any_of(rects.begin(), rects.end(), in_title_bar);
    })) << "the title bar never painted the photo";
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [](const ui::Rect& r) { return about(r.width(), 52); }))
        << "the Profile page's header card shows it too";
    for (const qov::test::RecordedRequest& request : relay.requests()) {
        // The PNG signature contains these letters, so the raw file in a request body would be
        // noticed.
        EXPECT_EQ(request.body.find("PNG"), std::string::npos) << request.method << " " << request.path;
        EXPECT_NE(request.method, "PATCH") << "the photo went to the relay";
    }

    // "Remove" sits right of "Change Photo…" on the same row; the scan may
    // hit "Change Photo…" first, which chooses the same file again: the
    // next click waits until the photo, and so "Remove", shows again.
    const avatar::AvatarOutcome removed{true, "Photo removed"};
    // Tries 30 positions, 8 points apart, from 358 up to 590. A click that hits nothing leaves the
    // photo showing, so its wait ends straight away.
    for (float x = controls_x; x < controls_x + 240 && window.avatar_status != removed; x += 8) {
        w.click(ImVec2(x, *row));
        ASSERT_TRUE(w.frames_until(
            [&] { return !window.avatar_rx && (window.avatar_status == removed || !photo_rects().empty()); }));
    }
    ASSERT_EQ(window.avatar_status, removed) << "no Remove button beside a shown photo";
    // The status can arrive before the cached texture is gone, so frames are drawn until nothing
    // is painted.
    ASSERT_TRUE(w.frames_until([&] { return photo_rects().empty(); })) << "the initials did not come back";
}

} // namespace
} // namespace qov::app
