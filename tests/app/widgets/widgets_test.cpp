// tests/app/widgets/widgets_test.cpp
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "app/src/widgets/widgets.hpp"
#include "ui/src/headless.hpp"

namespace qov::widgets {
namespace {

constexpr float kChrome = 40;  // the body's search field and margins

// One picker frame whose body draws a 40-point header above its rows.
struct Picker {
    ui::HeadlessContext ui{ImVec2(1000, 680)};
    ModalSpec spec;
    std::size_t count = 100;
    ModalOutcome last;
    // Stays empty until the modal has called its body once; the tests dereference it only after a
    // frame in which the body ran.
    std::optional<bool> just_opened;

    // The anchor is 200 wide and 20 high, so a picker hanging below it starts from anchor_top + 20
    // and one above it ends over anchor_top.
    Picker(float anchor_top, bool below) {
        spec.name = "picker";
        spec.anchor = ui::Rect{ImVec2(100, anchor_top), ImVec2(300, anchor_top + 20)};
        spec.max_rows = 14;
        spec.row_height = 26;
        spec.width = 260;
        spec.below = below;
    }
    void draw(ui::Frame& f) {
        // The callback runs inside show_modal and fills exactly the chrome plus the list height it
        // is given. The modal can learn the chrome's height only from what the body drew, so a row
        // count that allows for it comes one frame later.
        last = show_modal(f, spec, count, [&](const ModalBody& body) {
            just_opened = body.just_opened;
            ImGui::Dummy(ImVec2(body.spec.width, kChrome));
            ImGui::Dummy(ImVec2(body.spec.width, body.list_height));
        });
    }
    void frame() { ui.frame([&](ui::Frame& f) { draw(f); }); }
};

// With 284 points of room the first frame fits 284 / 26 = 10.9, so 10 rows. Once the 40 points of
// chrome are known, 244 / 26 = 9.4 leaves 9. The third frame shows that the count then stays put.
TEST(ModalPicker, RowsSettleOverTwoFrames) {
    Picker p(300, false);  // above an anchor at y 300: 284 points of room
    p.ui.frame([](ui::Frame&) {});
    p.ui.frame([](ui::Frame&) {});  // opened later than the toolkit's first frames
    p.frame();
    EXPECT_TRUE(*p.just_opened);
    EXPECT_EQ(p.last.rows, 10u) << "first frame: no chrome known yet";
    p.frame();
    EXPECT_FALSE(*p.just_opened);
    EXPECT_EQ(p.last.rows, 9u) << "second frame: (284 − 40) / 26";
    p.frame();
    EXPECT_EQ(p.last.rows, 9u);
    EXPECT_FLOAT_EQ(p.last.rect.max.y, 300 - kModalGap) << "hangs by its bottom edge above the anchor";
    EXPECT_FLOAT_EQ(p.last.rect.min.x, 100);
}

// The anchor spans y 60 to 80 in a window 680 high. Fourteen rows need 14 × 26 = 364 points, so
// max_rows is the limit here and not the room.
TEST(ModalPicker, BelowKeepsItsTopEdgeAndMaxRows) {
    Picker p(60, true);
    p.frame();
    p.frame();
    EXPECT_FLOAT_EQ(p.last.rect.min.y, 80 + kModalGap);
    EXPECT_EQ(p.last.rows, 14u) << "a tall window still shows at most max_rows";
}

// The arguments are the room, the row height, the chrome, the number of entries and the row limit.
// The result never drops below one in these cases, even with a row height of zero, which gives no
// usable quotient. In the last one 1000 / 26 would fit 38 rows, but only 3 entries exist.
TEST(ModalPicker, RowCountEdges) {
    EXPECT_EQ(modal_rows(500, 26, 0, 0, 14), 1u) << "an empty list still gets one row";
    EXPECT_EQ(modal_rows(-50, 26, 0, 100, 14), 1u) << "no room still shows one row";
    EXPECT_EQ(modal_rows(500, 0, 0, 100, 14), 1u);
    EXPECT_EQ(modal_rows(1000, 26, 0, 3, 14), 3u);
}

TEST(ModalPicker, EscapeAndOutsideClickClose) {
    Picker p(300, false);
    p.frame();
    bool escape_left = false;
    p.ui.key(ui::kNoModifiers, ImGuiKey_Escape, ui::Press::Down);
    p.ui.frame([&](ui::Frame& f) {
        p.draw(f);
        // The events are read after the picker has drawn, so an Escape still in the list is one
        // that later widgets would also receive. The picker has to take it out while closing.
        for (const ui::InputEvent& e : f.events()) escape_left |= e.key == ImGuiKey_Escape;
    });
    p.ui.key(ui::kNoModifiers, ImGuiKey_Escape, ui::Press::Up);
    EXPECT_TRUE(p.last.closed);
    EXPECT_EQ(p.last.rows, 0u);
    EXPECT_FALSE(escape_left) << "Escape reached the widgets below";

    // A second picker is used because the first has already closed. The point 800, 600 lies far
    // from the anchor and from the 260-wide list above it.
    Picker q(300, false);
    q.frame();
    q.frame();
    bool closed = false;
    q.ui.click(ImVec2(800, 600), [&](ui::Frame& f) {
        q.draw(f);
        // Gathered over the frames of the click, since last is overwritten by each draw and may no
        // longer say closed at the end.
        closed |= q.last.closed;
    });
    EXPECT_TRUE(closed);
}

TEST(FitWords, CutsAfterAWholeWordWithAnEllipsis) {
    ui::HeadlessContext ui(ImVec2(400, 300));
    // Text can be measured only inside a frame, where a font is current. Each room is the measured
    // width of a candidate string, so the cases hold for any font.
    ui.frame([&](ui::Frame&) {
        const std::string text = "Qov anything e.g. Set up log aggregation";
        const auto width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
        struct Case {
            float room;
            std::string expected;
        };
        // The first room fits the text whole, so no ellipsis is added. The third would hold "Set
        // up l…", but that splits "log", so the cut moves back to "Set up…". The last is too
        // narrow even for "Qov…" and is the only one cut inside a word.
        const Case kCases[] = {
            {width(text), text},
            {width("Qov anything e.g. Set up…"), "Qov anything e.g. Set up…"},
            {width("Qov anything e.g. Set up l…"), "Qov anything e.g. Set up…"},
            {width("Qov…"), "Qov…"},
            {width("Qo…"), "Qo…"},  // no whole word fits: cut at a character
        };
        for (const Case& c : kCases) EXPECT_EQ(fit_words_to_width(text, c.room), c.expected) << c.room;
    });
}

TEST(TextButtons, ClickReportedOnce) {
    ui::HeadlessContext ui(ImVec2(400, 300));
    int primary = 0, secondary = 0;
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("buttons").at(ImVec2(10, 10)));
        // The returned bool is added on every frame, so a click reported in two frames would count
        // as 2 and fail the check.
        primary += primary_button(f, "Adopt");
        secondary += secondary_button(f, "Not now");
        paint_divider();
        themed_tooltip(f, "Ctrl+Shift+K");
        f.end_area();
    };
    ui.frame(draw);
    ui.frame(draw);
    // This is the corner of the whole area, taken from a drawn frame, so 12 right and 8 down from
    // it lands on the first button.
    const ImVec2 second = [&] {
        ImVec2 at;
        ui.frame([&](ui::Frame& f) {
            draw(f);
            at = f.area_rect("buttons").min;
        });
        return at;
    }();
    ui.click(ImVec2(second.x + 12, second.y + 8), draw);
    EXPECT_EQ(primary, 1);
    EXPECT_EQ(secondary, 0);
}

TEST(AboutCard, CopyGlyphCopiesTheBareVersion) {
    ui::HeadlessContext ui(ImVec2(600, 400));
    float glyph_x = 0;
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("about", ui::Layer::Foreground).at(ImVec2(10, 10)));
        draw_version_row(f, "1.4.2");
        f.end_area();
        // The glyph follows the text "v1.4.2" after one item spacing, and the area starts at x 10.
        // Measuring with the same font and size as the row keeps the click on the glyph; the
        // copied text must lack the leading v.
        glyph_x = 10 + f.text_extent(ui::FontFamily::Proportional, 12, "v1.4.2").x + ImGui::GetStyle().ItemSpacing.x;
    };
    ui.frame(draw);
    ui.frame(draw);
    ui.click(ImVec2(glyph_x + 3, 17), draw);
    EXPECT_EQ(ui.clipboard(), "1.4.2");
}

TEST(ColumnDivider, DragFractionIsClamped) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    const ui::Rect area{ImVec2(0, 40), ImVec2(1000, 680)};
    std::optional<float> fraction;
    float position = 500;
    // The fraction is overwritten in each frame, so it holds only the latest answer: a value while
    // dragging, empty otherwise. The position stays at 500 throughout, so the results come from
    // the pointer and not from a divider that moves along.
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("panel", ui::Layer::Background).at(ImVec2(0, 0)).sized(ImVec2(1000, 680)));
        fraction = drag_column_divider(f, "tools_divider", area, position, DividerAxis::Vertical);
        f.end_area();
    };
    // The pointer rests on the divider for one frame before the button goes down, so the press
    // begins on it.
    ui.mouse_move(ImVec2(500, 300));
    ui.frame(draw);
    ui.mouse_button(ui::Press::Down);
    ui.frame(draw);
    struct Step { float x; float expected; };
    // The area is 1000 wide from x 0, so x 700 gives 0.7. The other two run past the limits: 0.995
    // is held at 0.88 and 0.003 at 0.12.
    for (const Step& s : {Step{700, 0.7f}, Step{995, 0.88f}, Step{3, 0.12f}}) {
        ui.mouse_move(ImVec2(s.x, 300));
        ui.frame(draw);
        ASSERT_TRUE(fraction) << "not dragging at x " << s.x;
        EXPECT_FLOAT_EQ(*fraction, s.expected);
    }
    ui.mouse_button(ui::Press::Up);
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FALSE(fraction) << "released, still dragging";
}

TEST(RowTooltip, AreaCoversTheGroupAndIsAtLeast24High) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(row_tooltip_rect({}));
    EXPECT_FALSE(row_tooltip_rect({ui::Rect{ImVec2(nan, 0), ImVec2(10, 10)}})) << "only broken rectangles";
    // The two whole rectangles span x 100 to 200 and y 50 to 66, and the NaN one is left out. Four
    // points are added on each side, giving 96 to 204. The height of 16 grows to 24 around the
    // middle at 58, giving 46 to 70.
    const std::optional<ui::Rect> low = row_tooltip_rect(
        {ui::Rect{ImVec2(100, 50), ImVec2(140, 66)}, ui::Rect{ImVec2(150, 52), ImVec2(200, 60)},
         ui::Rect{ImVec2(nan, nan), ImVec2(nan, nan)}});
    ASSERT_TRUE(low);
    EXPECT_FLOAT_EQ(low->min.x, 96);
    EXPECT_FLOAT_EQ(low->max.x, 204);
    EXPECT_FLOAT_EQ(low->min.y, 46) << "16 high grows to 24 around its middle";
    EXPECT_FLOAT_EQ(low->max.y, 70);
    const std::optional<ui::Rect> tall = row_tooltip_rect({ui::Rect{ImVec2(0, 100), ImVec2(50, 130)}});
    ASSERT_TRUE(tall);
    EXPECT_FLOAT_EQ(tall->height(), 30) << "taller groups keep their height";
}

TEST(RowTooltip, HoverShowsThePillBesideAndClicksAnywhereOnTheGroup) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    RowTooltipResponse response;
    int clicks = 0;
    ui::Rect pill;
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("row", ui::Layer::Background).at(ImVec2(0, 0)).sized(ImVec2(1000, 680)));
        // The buttons cover x 100 to 160 and 180 to 240, at y 200 to 216. Their area grows to x 96
        // to 244 and y 196 to 220.
        ImGui::SetCursorScreenPos(ImVec2(100, 200));
        ImGui::Button("Run", ImVec2(60, 16));
        const ui::Rect run{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        ImGui::SameLine(0, 20);
        ImGui::Button("Stop", ImVec2(60, 16));
        const ui::Rect stop{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        response = row_tooltip_area(f, {run, stop}, "Runs the block again");
        clicks += response.clicked;
        f.end_area();
        // The tooltip's area is named after its text, so this string must match the one passed to
        // row_tooltip_area.
        pill = f.area_rect("tools_tt_Runs the block again");
    };
    ui.mouse_move(ImVec2(600, 600));
    ui.frame(draw);
    EXPECT_FALSE(response.hovered);
    ui.mouse_move(ImVec2(170, 197));  // in the gap between the buttons, inside the grown area
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_TRUE(response.hovered);
    ASSERT_GT(pill.width(), 0) << "the tooltip shows while hovered";
    EXPECT_GE(pill.min.x, response.rect.max.x) << "right of the group";
    EXPECT_GE(pill.min.y, response.rect.min.y - 1) << "over no row above";
    EXPECT_LE(pill.max.y, response.rect.max.y + 4) << "over no row below (the area holds a little padding)";
    // x 170 lies in the gap between the buttons, so neither of them takes the click and the group
    // as a whole has to report it.
    ui.click(ImVec2(170, 205), draw);
    EXPECT_EQ(clicks, 1);
}

TEST(TabViewOptions, PopupHangsBelowTheAnchorAndReportsChanges) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    const ui::Rect anchor{ImVec2(10, 50), ImVec2(300, 80)};
    bool compact = false;
    ImVec2 toggle;
    TabViewOptionsPopup popup;
    auto draw = [&](ui::Frame& f) {
        // The popup passes on the callback's return value as changed. Its corner is 4 left of the
        // anchor's right edge, 300 − 4 = 296, and 10 below its bottom, 80 + 10 = 90.
        popup = show_tab_view_options_popup(f, anchor, [&] {
            const bool changed = ImGui::Checkbox("Compact", &compact);
            // Kept from the drawn frames, so that the click can aim at the checkbox itself.
            toggle = ImGui::GetItemRectMin();
            return changed;
        });
    };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_FLOAT_EQ(popup.rect.min.x, 296);
    EXPECT_FLOAT_EQ(popup.rect.min.y, 90);
    EXPECT_FALSE(popup.changed);
    bool seen_change = false;
    ui.click(ImVec2(toggle.x + 6, toggle.y + 6), [&](ui::Frame& f) {
        draw(f);
        seen_change = seen_change || popup.changed;
    });
    EXPECT_TRUE(compact);
    EXPECT_TRUE(seen_change);
}

// A widget at `widget` showing one tooltip per frame on a screen `width`
// wide: the pill's corner and its width from the text.
struct Pill {
    ImVec2 at;
    float width = 0;
};
Pill tooltip_rect(float width, const ui::Rect& widget, bool above, std::string_view text) {
    ui::HeadlessContext ui(ImVec2(width, 400));
    Pill pill;
    auto draw = [&](ui::Frame& f) {
        if (above) tooltip_above(f, widget, text);
        else tooltip_below(f, widget, text);
        // The two kinds of tooltip use different name prefixes, so the lookup must follow the same
        // choice as the call above.
        pill.at = f.area_rect(std::string(above ? "tools_tt_above_" : "tools_tt_") + std::string(text)).min;
        // The width is worked out from the text, with the font size and side padding of each kind:
        // 12 and 20 above, 12.5 and 22 below.
        pill.width = f.text_extent(ui::FontFamily::Proportional, above ? 12 : 12.5f, text).x + (above ? 20 : 22);
    };
    ui.frame(draw);
    ui.frame(draw);
    return pill;
}

TEST(ToolsTooltips, PlacedAgainstTheScreenEdges) {
    const std::string text = "Close session";
    const ui::Rect at_left{ImVec2(0, 100), ImVec2(10, 120)};
    const ui::Rect at_right{ImVec2(990, 100), ImVec2(1000, 120)};
    // Centred on the widget's middle at x 5, the pill would start left of the screen, so it is
    // moved to x 6.
    const Pill below_left = tooltip_rect(1000, at_left, false, text);
    EXPECT_FLOAT_EQ(below_left.at.x, 6);
    EXPECT_FLOAT_EQ(below_left.at.y, 126) << "6 under the widget";
    const Pill below_right = tooltip_rect(1000, at_right, false, text);
    EXPECT_GT(below_right.at.x + below_right.width, 1000) << "nothing keeps it inside the right edge";
    const Pill above_right = tooltip_rect(1000, at_right, true, text);
    EXPECT_NEAR(above_right.at.x + above_right.width, 994, 0.5f) << "ends 6 before the right edge";
    EXPECT_FLOAT_EQ(above_right.at.y, 100 - 30);
    const Pill above_top = tooltip_rect(1000, ui::Rect{ImVec2(400, 10), ImVec2(440, 30)}, true, text);
    EXPECT_LT(above_top.at.y, 0) << "may start above the screen";
    // The screen is 8 wider than the pill, less than the 12 that two margins of 6 need, so the 8
    // is split into 4 on each side.
    const Pill narrow = tooltip_rect(above_right.width + 8, at_left, true, text);
    EXPECT_NEAR(narrow.at.x, 4, 0.5f) << "centred on a screen narrower than the pill and its margins";
}

// The painted pill's box on the top layer, read from what it drew.
ui::Rect painted_pill(float width, const ui::Rect& widget, std::string_view text) {
    ui::HeadlessContext ui(ImVec2(width, 400));
    // The box starts inside out, so the first vertex sets all four edges; if nothing is painted it
    // stays inside out and the position checks fail.
    ui::Rect box{ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f)};
    ui.frame([&](ui::Frame& f) {
        paint_tooltip_above(f, widget, text);
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
            box.min = ImVec2(std::min(box.min.x, v.pos.x), std::min(box.min.y, v.pos.y));
            box.max = ImVec2(std::max(box.max.x, v.pos.x), std::max(box.max.y, v.pos.y));
        }
    });
    return box;
}

// The painted pill is placed as the one in an area, but never above the
// screen's top: it paints in the frame it is called, with no area.
TEST(ToolsTooltips, APaintedPillKeepsSixInsideTheTopAndTheSides) {
    const std::string text = "Open beside the current conversation";
    constexpr float kFringe = 1;  // the toolkit's smoothing runs half a point past a shape
    // A top 30 over the widget would be 10 − 30 = −20, so the pill is held at 6, and its height of
    // 24 puts the bottom at 30. It may then cover the widget.
    const ui::Rect near_top = painted_pill(1000, ui::Rect{ImVec2(400, 10), ImVec2(440, 30)}, text);
    EXPECT_NEAR(near_top.min.y, 6, kFringe) << "kept 6 below the screen's top";
    EXPECT_NEAR(near_top.max.y, 30, kFringe) << "24 high";
    EXPECT_NEAR((near_top.min.x + near_top.max.x) / 2, 420, kFringe) << "centred over the widget";
    const ui::Rect lower = painted_pill(1000, ui::Rect{ImVec2(400, 100), ImVec2(440, 120)}, text);
    EXPECT_NEAR(lower.min.y, 70, kFringe) << "its top 30 over the widget's";
    const ui::Rect at_right = painted_pill(1000, ui::Rect{ImVec2(990, 100), ImVec2(1000, 120)}, text);
    EXPECT_NEAR(at_right.max.x, 994, kFringe);
    const ui::Rect at_left = painted_pill(1000, ui::Rect{ImVec2(0, 100), ImVec2(10, 120)}, text);
    EXPECT_NEAR(at_left.min.x, 6, kFringe);
    // The same text gives the same width at both edges, so the pill is shifted to fit and not
    // squeezed.
    EXPECT_NEAR(at_left.max.x - at_left.min.x, at_right.max.x - at_right.min.x, kFringe);
}

TEST(ToolsTooltips, TwoTextsInOneFrameUseTwoAreas) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    ui::Rect first, second;
    auto draw = [&](ui::Frame& f) {
        // Each area takes its name from the text. The widgets are 200 apart, so the two pills keep
        // clear of each other only if each has a place of its own.
        tooltip_below(f, ui::Rect{ImVec2(100, 100), ImVec2(120, 120)}, "Sort");
        tooltip_below(f, ui::Rect{ImVec2(300, 100), ImVec2(320, 120)}, "Search");
        first = f.area_rect("tools_tt_Sort");
        second = f.area_rect("tools_tt_Search");
    };
    ui.frame(draw);
    ui.frame(draw);
    EXPECT_LT(first.max.x, second.min.x);
}

TEST(ToolsSearchBox, FieldIs15NarrowerAndTakesFocusAtOnce) {
    ui::HeadlessContext ui(ImVec2(1000, 680));
    std::string text;
    SearchBoxResult result;
    // Focus is asked for in the first frame alone; the typing two frames later shows that the box
    // keeps it without further requests.
    bool focus = true;
    auto draw = [&](ui::Frame& f) {
        f.begin_area(ui::area("panel", ui::Layer::Background).at(ImVec2(0, 0)).sized(ImVec2(1000, 680)));
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        result = draw_tools_search_box(f, 200, "tools_conv_search", text, "Search", focus);
        focus = false;
        f.end_area();
    };
    ui.frame(draw);
    // The field is 200 − 15 = 185 wide, and it starts at least 9 right of the box's left edge at x
    // 50.
    EXPECT_NEAR(result.field.width(), 185, 0.5f);
    EXPECT_GE(result.field.min.x, 59);
    ui.frame(draw);
    ui.type_text("abc");
    ui.frame(draw);
    EXPECT_EQ(text, "abc") << "typing went to the box without a click";
    EXPECT_FALSE(focus);
}

} // namespace
} // namespace qov::widgets
