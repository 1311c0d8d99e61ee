// tests/app/feature_info/feature_info_test.cpp
#include "app/src/feature_info/feature_info.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "imgui_internal.h"
#include "ui/src/headless.hpp"

namespace qov::feature_info {
namespace {
using namespace std::chrono_literals;

// Guards the table as a whole: adding or removing a row means changing the count here, and a new
// first or last row the two keys below.
TEST(FeatureRows, TheTableHoldsEachKeyOnceWithItsTitleAndKeys) {
    EXPECT_EQ(feature_infos().size(), 44u);
    std::set<std::string_view> keys;
    for (const FeatureInfo& row : feature_infos()) {
        // insert reports false in second for a key already seen, so a duplicate is named by its
        // key.
        EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        EXPECT_FALSE(row.title.empty() || row.body.empty() || row.great_for.empty()) << row.key;
    }
    EXPECT_EQ(feature_infos().front().key, "titlebar.sidebar");
    EXPECT_EQ(feature_infos().back().key, "chips.dir");
    const FeatureInfo* sidebar = find_feature_info("titlebar.sidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_EQ(sidebar->body, "Shows or hides the left rail with all your sessions and tabs.");
    EXPECT_EQ(sidebar->keys, (std::vector<std::string_view>{"ctrl", "shift", "B"}));
    EXPECT_EQ(find_feature_info("titlebar.tools")->keys, (std::vector<std::string_view>{"ctrl", "\\"}));
    EXPECT_EQ(find_feature_info("agent.send")->keys, (std::vector<std::string_view>{"\u21b5"}));
    EXPECT_EQ(find_feature_info("review.refresh")->great_for, "Great right after an agent turn finishes editing files.");
    // A feature without a shortcut has an empty list, which is valid, unlike an empty title or
    // text.
    EXPECT_TRUE(find_feature_info("titlebar.account")->keys.empty());
    // Two rows share a title and their key caps.
    const FeatureInfo* a = find_feature_info("agent.footer_fast_forward");
    const FeatureInfo* b = find_feature_info("agent.footer_fast_forward_auto");
    EXPECT_EQ(a->title, b->title);
    EXPECT_EQ(a->keys, b->keys);
    EXPECT_NE(a->body, b->body);
    EXPECT_EQ(find_feature_info("Titlebar.sidebar"), nullptr) << "keys compare byte for byte";
}

// Compares the wording in full, so a change of text in the table has to be made here too. An empty
// key list means that the card shows no shortcut.
TEST(FeatureRows, TheBeltCardsReadTheirOwnWords) {
    struct Row { std::string_view key, body, great_for; std::vector<std::string_view> keys; };
    const Row kRows[] = {
        {"belt.voice", "Dictate text into the running session instead of typing.", "Great for hands-free input.", {}},
        {"belt.explorer", "Opens the project file tree \u2014 drag a file in to paste its path into the session.",
         "Great for pointing a CLI tool at exact files.", {}},
        {"belt.changes", "Opens the code review panel with everything modified in this repo.",
         "Great for checking what a coding agent just did.", {"ctrl", "shift", "="}},
        {"belt.compose", "A pop-out box for writing multi-line text, then pasting it into the running tool at once.",
         "Great for long prompts to command-line agents.", {"ctrl", "G"}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.key);
        const FeatureInfo* info = find_feature_info(row.key);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->body, row.body);
        EXPECT_EQ(info->great_for, row.great_for);
        EXPECT_EQ(info->keys, row.keys);
    }
}

// The anchor is the point where the card meets its 8-point gap to the widget: its bottom centre
// when above, its top centre when below. For a top of 300 that is 300 - 8 = 292; for a widget
// ending at 137 and placed below, 137 + 8 = 145. Sideways it is the widget's centre, held between
// 158 and 1000 - 158 = 842, which is half the card's 300 points plus 8 at each side.
TEST(FeatureCard, PlacedAboveOrBelowAndKeptInsideTheSides) {
    const ui::Rect screen{ImVec2(0, 0), ImVec2(1000, 680)};
    struct Case {
        ui::Rect widget;
        ImVec2 anchor;
        bool below;
    };
    const Case cases[] = {
        {{ImVec2(480, 300), ImVec2(520, 320)}, ImVec2(500, 292), false},
        {{ImVec2(480, 117), ImVec2(520, 137)}, ImVec2(500, 145), true},   // 117 < 118: no room above
        {{ImVec2(480, 118), ImVec2(520, 138)}, ImVec2(500, 110), false},
        {{ImVec2(2, 300), ImVec2(22, 320)}, ImVec2(158, 292), false},     // near the left edge
        {{ImVec2(980, 300), ImVec2(998, 320)}, ImVec2(842, 292), false},  // near the right edge
    };
    for (const Case& c : cases) {
        const FeatureCardPlacement p = feature_card_placement(screen, c.widget);
        EXPECT_EQ(p.below, c.below) << c.widget.min.x << "," << c.widget.min.y;
        EXPECT_FLOAT_EQ(p.anchor.x, c.anchor.x);
        EXPECT_FLOAT_EQ(p.anchor.y, c.anchor.y);
    }
    // Narrower than 316: the middle of the two bounds.
    const FeatureCardPlacement narrow = feature_card_placement(ui::Rect{ImVec2(0, 0), ImVec2(300, 680)},
                                                               ui::Rect{ImVec2(10, 300), ImVec2(20, 310)});
    // The bounds are 158 and 300 - 158 = 142, so they cross and no position satisfies both; their
    // middle is 150, wherever the widget lies.
    EXPECT_FLOAT_EQ(narrow.anchor.x, 150);
}

// One widget drawn each frame; whether its card was shown in that frame.
struct CardWindow {
    ui::HeadlessContext ui;
    std::string key = "titlebar.sidebar";
    ui::Rect widget{ImVec2(400, 300), ImVec2(426, 326)};
    ImVec2 card_min, card_max;

    // Draws the widget as an invisible button, hands its id and hover state to show_feature_info,
    // then looks up the card's window by name. The name is built from that id, so it must match
    // the one used by the code under test.
    bool frame() {
        bool shown = false;
        ui.frame([&](ui::Frame& f) {
            ImGuiID id = 0;
            bool hovered = false;
            if (f.begin_area(ui::area("host").at(ImVec2(0, 0)).sized(ImVec2(1000, 680)))) {
                ImGui::SetCursorScreenPos(widget.min);
                ImGui::InvisibleButton("btn", ImVec2(widget.width(), widget.height()));
                id = ImGui::GetItemID();
                // Both calls speak of the last item drawn, so they must directly follow the
                // button.
                hovered = ImGui::IsItemHovered();
            }
            f.end_area();
            show_feature_info(f, id, widget, hovered, key, true);
            const ImGuiWindow* card = ImGui::FindWindowByName(("feature_info_card" + std::to_string(id)).c_str());
            // ImGui keeps a window after it is no longer drawn, so finding it is not enough;
            // Active is set only if it was begun in this frame.
            shown = card && card->Active;
            if (shown) card_min = card->Pos, card_max = ImVec2(card->Pos.x + card->Size.x, card->Pos.y + card->Size.y);
        });
        return shown;
    }
    // Frames until `seconds` have passed on the clock (each frame adds 1/60 s).
    bool wait(double seconds) {
        bool shown = false;
        // Returns the state of the last frame only: wait(0.40) draws about 24 frames, and a card
        // that came and went in between would not be noticed.
        for (double t = 0; t < seconds; t += 1.0 / 60) shown = frame();
        return shown;
    }
};

TEST(FeatureCard, ShownAfterTheDwellAndTheWaitRestartsOffTheWidget) {
    CardWindow w;
    w.ui.mouse_move(ImVec2(410, 310));
    // Not there after 0.40 s but there 0.10 s later, so the dwell ends between 0.40 and 0.50 s.
    EXPECT_FALSE(w.wait(0.40));
    ASSERT_TRUE(w.ui.repaint_wait());
    // A resting pointer sends no events, so without this request nothing would draw the frame in
    // which the card is due.
    EXPECT_LE(*w.ui.repaint_wait(), std::chrono::nanoseconds(60ms)) << "a repaint is asked for while waiting";
    EXPECT_TRUE(w.wait(0.10));
    EXPECT_FLOAT_EQ(w.card_max.x - w.card_min.x, 300);
    EXPECT_NEAR(w.card_max.y, 300 - 8, 1.0) << "above the widget, 8 points over its top";
    // The widget spans 400 to 426, so its centre is 413.
    EXPECT_NEAR((w.card_min.x + w.card_max.x) / 2, 413, 1.0);

    // Still inside the host area but off the button, for a single frame.
    w.ui.mouse_move(ImVec2(700, 600));
    EXPECT_FALSE(w.frame());
    w.ui.mouse_move(ImVec2(410, 310));
    EXPECT_FALSE(w.wait(0.40)) << "leaving for one frame restarts the wait";
    EXPECT_TRUE(w.wait(0.10));
}

// A click must hide the card and keep it hidden for as long as the pointer rests there; leaving
// the widget is what makes it possible again.
TEST(FeatureCard, AClickPutsTheCardAwayUntilThePointerLeaves) {
    CardWindow w;
    w.ui.mouse_move(ImVec2(410, 310));
    ASSERT_TRUE(w.wait(0.5));
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    // Press and release get a frame each, so the widget sees a full click.
    w.frame();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    EXPECT_FALSE(w.frame()) << "the click leaves the card over the content";
    // Twice the time that was enough before, so a dwell that merely restarted would show the card.
    EXPECT_FALSE(w.wait(1.0)) << "shown again while the pointer stays";
    w.ui.mouse_move(ImVec2(700, 600));
    w.frame();
    w.ui.mouse_move(ImVec2(410, 310));
    EXPECT_TRUE(w.wait(0.5)) << "back after the pointer left";
}

// The widget's top of 4 leaves no room above, so the card starts at 30 + 8 = 38. Its centre of 18
// is moved to 158 to keep the card on the screen.
TEST(FeatureCard, BelowNearTheTopAndNothingForAnUnknownKey) {
    CardWindow top;
    top.widget = ui::Rect{ImVec2(5, 4), ImVec2(31, 30)};
    top.ui.mouse_move(ImVec2(15, 15));
    EXPECT_TRUE(top.wait(0.5));
    EXPECT_NEAR(top.card_min.y, 38, 1.0) << "8 points under the widget's bottom";
    EXPECT_NEAR((top.card_min.x + top.card_max.x) / 2, 158, 1.0) << "kept 158 points from the left edge";

    CardWindow unknown;
    // No row has this key, so hovering far past the dwell must show nothing.
    unknown.key = "titlebar.nothing";
    unknown.ui.mouse_move(ImVec2(410, 310));
    EXPECT_FALSE(unknown.wait(1.0));
}

} // namespace
} // namespace qov::feature_info
