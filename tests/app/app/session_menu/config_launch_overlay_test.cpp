/*
 * Checks where the config launch card sits in a window and which input closes it or confirms its
 * form. The placement test calls the origin function directly, while the other tests draw a small
 * form in a headless UI and click on it. Each drawn frame records the dialog's result, the card's
 * rectangle and the centre of the button, and later clicks aim at those recorded places. Frames
 * must therefore be drawn before a test reads a position or clicks.
 */
#include <gtest/gtest.h>

#include "app/src/app/session_menu/config_launch_overlay.hpp"
#include "app/src/widgets/widgets.hpp"
#include "ui/src/headless.hpp"

namespace qov::app {
namespace {

TEST(ConfigLaunchOverlay, CardPlacement) {
    struct Case { ImVec2 window; float x, y; };
    // The x of 270 depends on the width alone. The y is 18% of the window height with a floor of
    // 40: 680 gives 122.4 and 300 gives 54, but 200 would give 36 and is raised to 40.
    const Case kCases[] = {
        {ImVec2(1000, 680), 270, 122.4f},
        {ImVec2(1000, 300), 270, 54},
        {ImVec2(1000, 200), 270, 40},
    };
    for (const Case& c : kCases) {
        const ImVec2 at = config_launch_origin(c.window);
        EXPECT_FLOAT_EQ(at.x, c.x) << c.window.y;
        EXPECT_NEAR(at.y, c.y, 1e-3) << c.window.y;
    }
}

// A form with one field and an "Open" button, over the overlay.
struct Form {
    ui::HeadlessContext ui{ImVec2(1000, 680)};
    std::string branch = "main";
    ConfigLaunchResult last;
    ui::Rect card;
    ImVec2 open_button;
    // Running totals over all drawn frames, so a result that lasts one frame is still counted and
    // a second close shows as 2.
    int closed = 0, confirmed = 0;

    void draw(ui::Frame& f) {
        last = show_config_launch_dialog(f, [&] {
            ImGui::TextUnformatted("Open review tab");
            widgets::input_text("##branch", branch);
            ConfigLaunchResult r;
            if (ImGui::Button("Open")) r = ConfigLaunchResult{ConfigLaunchResult::Kind::Confirmed, {{"branch", branch}}};
            // GetItemRect describes the last item submitted, so this has to stay between the
            // button and the Dummy.
            open_button = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                                 (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            // Empty space at the foot of the card, which gives the test a point inside it that
            // touches no widget.
            ImGui::Dummy(ImVec2(0, 60));
            return r;
        });
        card = f.area_rect("config_launch");
        closed += last.kind == ConfigLaunchResult::Kind::Closed;
        confirmed += last.kind == ConfigLaunchResult::Kind::Confirmed;
    }
    void click(ImVec2 at) {
        ui.click(at, [&](ui::Frame& f) { draw(f); });
    }
};

TEST(ConfigLaunchOverlay, ClosesOnEscapeOrOutsideClickButNotInside) {
    Form form;
    // An auto-sized ImGui window knows its size only after it has been drawn, so a few frames pass
    // before the card is measured.
    for (int i = 0; i < 3; ++i) form.ui.frame([&](ui::Frame& f) { form.draw(f); });
    EXPECT_FLOAT_EQ(form.card.min.x, 270);
    EXPECT_NEAR(form.card.min.y, 122.4f, 0.5f);
    EXPECT_FLOAT_EQ(form.card.width(), kConfigLaunchWidth);

    const ImVec2 inside(form.card.max.x - 10, form.card.max.y - 10);
    form.click(inside);
    EXPECT_EQ(form.closed, 0) << "a click on the card keeps the form";

    // The pointer rests on the card first, so that Escape is tested apart from any click outside.
    form.ui.mouse_move(inside);
    form.ui.press_key(ui::kNoModifiers, ImGuiKey_Escape, [&](ui::Frame& f) { form.draw(f); });
    EXPECT_EQ(form.closed, 1) << "Escape closes even with the pointer over the card";

    // 40 left of the card's edge at 270 is x = 230, on the overlay but off the card.
    form.click(ImVec2(form.card.min.x - 40, form.card.min.y + 20));
    EXPECT_EQ(form.closed, 2) << "a click beside the card closes it";
    EXPECT_EQ(form.confirmed, 0);
}

TEST(ConfigLaunchOverlay, FormResultPassesThrough) {
    Form form;
    for (int i = 0; i < 3; ++i) form.ui.frame([&](ui::Frame& f) { form.draw(f); });
    form.click(form.open_button);
    // The result of the click's final frame. Another frame drawn before this check would overwrite
    // it.
    ASSERT_EQ(form.last.kind, ConfigLaunchResult::Kind::Confirmed);
    EXPECT_EQ(form.last.values.at("branch"), "main");
    EXPECT_EQ(form.closed, 0);
}

} // namespace
} // namespace qov::app
