// tests/ui/frame_test.cpp
#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/src/draw_signature.hpp"
#include "ui/src/headless.hpp"
#include "ui/src/repaint.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/ui.hpp"
#include "ui/src/wrapped_field.hpp"

namespace qov::ui {
namespace {

using Kind = InputEvent::Kind;

// Runs frames until the toolkit has taken all queued input, collecting the
// events each frame offered.
std::vector<InputEvent> settle(HeadlessContext& ui, int frames = 4) {
    std::vector<InputEvent> seen;
    // The toolkit may spread queued input over several frames, so a single frame could leave
    // events waiting.
    for (int i = 0; i < frames; ++i)
        ui.frame([&](Frame& f) {
            for (InputEvent& e : f.events()) seen.push_back(std::move(e));
        });
    return seen;
}

// Both cases press the same keys on "abc": End, then Backspace. Only the early consume_key call
// differs, so "abc" or "ab" shows whether the field saw the key.
TEST(Frame, ConsumedKeyNeverReachesALaterTextField) {
    struct Case { const char* name; bool consume; const char* expected; };
    const Case kCases[] = {
        {"consumed Backspace leaves the field alone", true, "abc"},
        {"unconsumed Backspace edits the field", false, "ab"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessContext ui;
        char buffer[32] = "abc";
        bool consumed = false;
        bool listed_after_consume = false;
        auto draw = [&](Frame& f, bool focus) {
            // Has to run before InputText, which handles its keys at the moment it is called. In
            // the second case the condition stops at c.consume and the key is never asked for.
            if (c.consume && f.consume_key(kNoModifiers, ImGuiKey_Backspace)) {
                consumed = true;
                // Within the same frame, the taken key must also be gone from the list of events.
                for (const InputEvent& e : f.events()) listed_after_consume |= e.key == ImGuiKey_Backspace;
                EXPECT_FALSE(f.consume_key(kNoModifiers, ImGuiKey_Backspace)) << "taken twice";
            }
            f.begin_area(area("field").at(ImVec2(10, 10)));
            if (focus) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##prompt", buffer, sizeof buffer);
            f.end_area();
        };
        // The focus is asked for in the first frame only; the other two let the request take
        // effect and WantTextInput follow it.
        for (int i = 0; i < 3; ++i) ui.frame([&](Frame& f) { draw(f, i == 0); });
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "the field never took the focus";
        auto draw_unfocused = [&](Frame& f) { draw(f, false); };
        // Focusing selects all; End puts the caret after the text.
        ui.press_key(kNoModifiers, ImGuiKey_End, draw_unfocused);
        ui.press_key(kNoModifiers, ImGuiKey_Backspace, draw_unfocused);
        // Spare frames, so that a Backspace delivered late would still show in the buffer.
        for (int i = 0; i < 3; ++i) ui.frame(draw_unfocused);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(consumed, c.consume);
        EXPECT_FALSE(listed_after_consume);
    }
}

// Each chord is pressed, settled and then released, and the release goes into the next settle. The
// final count of five shows that releases and the Ctrl key itself add no events.
TEST(Frame, EventsKeepOrderAndTurnClipboardChordsIntoCommands) {
    HeadlessContext ui;
    ui.set_clipboard("pasted");
    ui.type_text("é");
    ui.key(kNoModifiers, ImGuiKey_Enter, ui::Press::Down);
    std::vector<InputEvent> seen = settle(ui);
    ui.key(kNoModifiers, ImGuiKey_Enter, ui::Press::Up);
    ui.key(kCtrl, ImGuiKey_C, ui::Press::Down);
    // Four frames are too short for a held key to repeat; a repeat would break the count below.
    for (InputEvent& e : settle(ui)) seen.push_back(e);
    ui.key(kCtrl, ImGuiKey_C, ui::Press::Up);
    ui.key(kCtrl, ImGuiKey_V, ui::Press::Down);
    for (InputEvent& e : settle(ui)) seen.push_back(e);
    ui.key(kCtrl, ImGuiKey_V, ui::Press::Up);
    settle(ui);

    // In order: the typed text, Enter, the copy, the V key and the paste.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind, Kind::Text);
    EXPECT_EQ(seen[0].text, "é");
    EXPECT_EQ(seen[1].kind, Kind::Key);
    EXPECT_EQ(seen[1].key, ImGuiKey_Enter);
    EXPECT_EQ(seen[2].kind, Kind::Copy) << "Ctrl+C is a copy, not also a key press";
    // Unlike Ctrl+C, Ctrl+V is listed twice: first as a key press with its modifier, then as a
    // paste carrying the clipboard's text.
    EXPECT_EQ(seen[3].kind, Kind::Key);
    EXPECT_EQ(seen[3].key, ImGuiKey_V);
    EXPECT_TRUE(seen[3].modifiers == kCtrl);
    EXPECT_EQ(seen[4].kind, Kind::Paste);
    EXPECT_EQ(seen[4].text, "pasted");
}

TEST(Frame, ConsumedPasteNeverReachesALaterTextField) {
    HeadlessContext ui;
    ui.set_clipboard("xyz");
    char buffer[32] = "";
    std::optional<InputEvent> taken;
    auto draw = [&](Frame& f, bool focus) {
        // Asked in every frame but assigned only when a paste is there, so later frames do not
        // wipe the one taken. As with keys, it must come before the field is drawn.
        if (auto paste = f.consume_command(InputEvent::Kind::Paste)) taken = paste;
        f.begin_area(area("field").at(ImVec2(10, 10)));
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##prompt", buffer, sizeof buffer);
        f.end_area();
    };
    for (int i = 0; i < 3; ++i) ui.frame([&](Frame& f) { draw(f, i == 0); });
    ui.press_key(kCtrl, ImGuiKey_V, [&](Frame& f) { draw(f, false); });
    // One more frame, in case the field would take the paste a frame late.
    ui.frame([&](Frame& f) { draw(f, false); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text, "xyz");
    EXPECT_STREQ(buffer, "") << "the field pasted as well";
}

TEST(Frame, HeldKeyRepeats) {
    HeadlessContext ui;
    ui.key(kNoModifiers, ImGuiKey_Backspace, ui::Press::Down);
    // The key goes down once and is not released until after these frames, so everything beyond
    // the first event is a repeat.
    std::vector<InputEvent> seen = settle(ui, 60);  // one second held
    ui.key(kNoModifiers, ImGuiKey_Backspace, ui::Press::Up);
    // At least the press and two repeats; only the first may be unmarked.
    ASSERT_GT(seen.size(), 2u);
    EXPECT_FALSE(seen.front().repeat);
    EXPECT_TRUE(seen.back().repeat);
    for (const InputEvent& e : seen) EXPECT_EQ(e.key, ImGuiKey_Backspace);
}

// A surface that closed holds the pointer until it moves. With the pointer
// outside the focused window the backend reports where it is in every frame
// the toolkit has none: that is no move, and no input, which would ask for
// the next frame and keep the window from ever sleeping.
TEST(Frame, AHeldPointerReportedWhereItRestsIsNoInput) {
    HeadlessContext ui;
    bool hovered = false;
    int input_events = 0;
    auto draw = [&](Frame& f) {
        // The trail holds the input events the toolkit took in at the start of this frame, so its
        // size tells whether the reported position counted as input.
        input_events = ImGui::GetCurrentContext()->InputEventsTrail.Size;
        f.begin_area(area("under").at(ImVec2(0, 0)).sized(ImVec2(200, 200)));
        ImGui::Button("under", ImVec2(100, 100));
        hovered = ImGui::IsItemHovered();
        f.end_area();
    };
    const ImVec2 rest(50, 50);
    ui.mouse_move(rest);
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    ASSERT_TRUE(hovered);
    // The hold is set after the area was drawn, so this frame still hovers; the loop below checks
    // the frames from the next one on.
    ui.frame([&](Frame& f) {
        draw(f);
        f.hold_pointer_until_moved();
    });
    for (int i = 0; i < 4; ++i) {
        // The same position is queued before each frame, as a backend would that keeps reporting a
        // resting pointer.
        ui.mouse_move(rest);
        ui.frame(draw);
        EXPECT_FALSE(hovered) << "frame " << i << ": the held pointer hovers";
        // The first report after the hold may still be taken as an event; from the second on, none
        // may be.
        if (i > 0) EXPECT_EQ(input_events, 0) << "frame " << i << " took input";
    }
    // Still over the same button, so the hover can only come back because the pointer moved.
    ui.mouse_move(ImVec2(60, 60));
    ui.frame(draw);
    EXPECT_TRUE(hovered) << "a move gives the pointer back";
}

TEST(Frame, HigherLayerGetsTheClickOverALowerOne) {
    struct Case { const char* name; Layer lower, upper; };
    const Case kCases[] = {
        {"foreground over middle", Layer::Middle, Layer::Foreground},
        {"middle over background", Layer::Background, Layer::Middle},
        {"tooltip over foreground", Layer::Foreground, Layer::Tooltip},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        HeadlessContext ui;
        int lower_clicks = 0, upper_clicks = 0;
        // The upper area is begun first, so the toolkit's own focus order
        // alone would put the lower one on top.
        auto draw = [&](Frame& f) {
            // The upper button covers x 150 to 250 and y 120 to 170, inside the lower one's x 100
            // to 300 and y 100 to 200. The point (110, 190) therefore hits the lower alone, and
            // (200, 140) lies over both.
            f.begin_area(area("upper", c.upper).at(ImVec2(150, 120)));
            upper_clicks += ImGui::Button("upper", ImVec2(100, 50));
            f.end_area();
            f.begin_area(area("lower", c.lower).at(ImVec2(100, 100)));
            lower_clicks += ImGui::Button("lower", ImVec2(200, 100));
            f.end_area();
        };
        // Areas sized by their content know their size only after one drawing, so two frames run
        // before the first click.
        ui.frame(draw);
        ui.frame(draw);
        ui.click(ImVec2(110, 190), draw);  // the lower area only: it gets the focus
        EXPECT_EQ(lower_clicks, 1);
        ui.click(ImVec2(200, 140), draw);  // where both overlap
        EXPECT_EQ(upper_clicks, 1);
        // Still the one click from before: the covered button got nothing from the second.
        EXPECT_EQ(lower_clicks, 1);
        ui.frame([&](Frame& f) {
            Rect upper = f.area_rect("upper");
            EXPECT_FLOAT_EQ(upper.min.x, 150);
            EXPECT_FLOAT_EQ(upper.width(), 100);
            // A name that was never drawn gives an empty rectangle, not an error.
            EXPECT_TRUE(f.area_rect("never shown").is_empty());
        });
    }
}

// The calls come in the reverse of the expected order: foreground area, middle painter, middle
// area. The layers alone must then put the area lowest, the painter over it and the foreground on
// top.
TEST(Frame, LayerPainterDrawsOverItsLayerAndUnderTheNext) {
    HeadlessContext ui;
    ImDrawList* middle_painter = nullptr;
    auto draw = [&](Frame& f) {
        f.begin_area(area("above", Layer::Foreground).at(ImVec2(0, 0)));
        ImGui::TextUnformatted("foreground");
        f.end_area();
        middle_painter = &f.painter(Layer::Middle);
        middle_painter->AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32_WHITE);
        f.begin_area(area("below", Layer::Middle).at(ImVec2(0, 0)));
        ImGui::TextUnformatted("middle");
        f.end_area();
    };
    ui.frame(draw);
    ui.frame(draw);
    // The lists are painted in this order, so a higher index covers a lower one.
    const ImVector<ImDrawList*>& lists = ImGui::GetDrawData()->CmdLists;
    auto position = [&](const ImDrawList* list) {
        for (int i = 0; i < lists.Size; ++i)
            if (lists[i] == list) return i;
        return -1;
    };
    int below = position(ImGui::FindWindowByName("below")->DrawList);
    int painter = position(middle_painter);
    int above = position(ImGui::FindWindowByName("above")->DrawList);
    // With -1 standing for a list that is not there, this check and the two comparisons after it
    // also prove that all three lists were drawn.
    ASSERT_GE(below, 0);
    EXPECT_LT(below, painter);
    EXPECT_LT(painter, above);
}

TEST(Frame, WidgetMemorySurvivesFramesUntilForgotten) {
    HeadlessContext ui;
    ImGuiID counter = 0;
    for (int i = 0; i < 3; ++i)
        ui.frame([&](Frame& f) {
            counter = f.id("counter");
            // The first use creates the value as zero, so three frames count it up to 3.
            ++f.memory<int>(counter);
        });
    ui.frame([&](Frame& f) {
        // A failed ASSERT returns from this lambda only; the frame after it would still run.
        ASSERT_NE(f.find_memory<int>(counter), nullptr);
        EXPECT_EQ(*f.find_memory<int>(counter), 3);
        EXPECT_EQ(f.find_memory<float>(counter), nullptr) << "another type is not reinterpreted";
        // Looking up an unused id gives null, where memory() would create a value.
        EXPECT_EQ(f.find_memory<int>(f.id("other")), nullptr);
        f.memory<std::string>(f.id("text")) = "kept";
        // Forgetting goes by id: the next frame must find the counter gone and the text stored
        // beside it kept.
        f.forget(counter);
    });
    ui.frame([&](Frame& f) {
        EXPECT_EQ(f.find_memory<int>(counter), nullptr);
        EXPECT_EQ(f.memory<std::string>(f.id("text")), "kept");
    });
}

TEST(Frame, ZoomAndNewSizesRebuildTheAtlasBetweenFrames) {
    HeadlessContext ui;
    ui.frame([](Frame&) {});
    int builds = ui.atlas_builds();
    EXPECT_FLOAT_EQ(ui.atlas_density(), 1.0f);
    ImFont* body_before = nullptr;
    // Zoom and a new font size are both requested in this frame, and neither may show before it
    // ends: fonts already handed out would otherwise change under the drawing that uses them.
    ui.frame([&](Frame& f) {
        body_before = f.font(TextStyle::Body);
        f.set_zoom(2.0f);
        ImFont* odd = f.font(FontFamily::Bold, 13.0f);  // not baked yet
        EXPECT_EQ(f.font(TextStyle::Body), body_before) << "the atlas changed inside a frame";
        // Until 13 points are baked, the caller gets a font of another size to draw with.
        EXPECT_NE(odd->FontSize, 13.0f);
        EXPECT_FLOAT_EQ(f.zoom(), 1.0f);
        EXPECT_EQ(ui.atlas_builds(), builds);
    });
    EXPECT_EQ(ui.repaint_wait(), std::chrono::nanoseconds(0)) << "a change asks for the next frame";
    ui.frame([&](Frame& f) {
        EXPECT_FLOAT_EQ(f.zoom(), 2.0f);
        EXPECT_FLOAT_EQ(f.font(FontFamily::Bold, 13.0f)->FontSize, 13.0f);
        EXPECT_FLOAT_EQ(f.font(TextStyle::Body)->FontSize, 15.0f) << "sizes stay in points";
    });
    // The zoom and the new size share a single rebuild.
    EXPECT_EQ(ui.atlas_builds(), builds + 1);
    // Zoom 2 doubles the atlas density, not the font sizes: body text still reports 15 points.
    EXPECT_FLOAT_EQ(ui.atlas_density(), 2.0f);
    ui.frame([](Frame& f) {
        // A size that is not a number, or is negative, falls back to the body font.
        EXPECT_EQ(f.font(FontFamily::Proportional, std::numeric_limits<float>::quiet_NaN()), f.font(TextStyle::Body));
        EXPECT_EQ(f.font(FontFamily::Proportional, -3.0f), f.font(TextStyle::Body));
        f.set_zoom(100.0f);
        // This second call must be ignored: the 100 requested before it stays pending and is
        // limited to 5, which the next frame reports.
        f.set_zoom(std::numeric_limits<float>::quiet_NaN());
    });
    ui.frame([](Frame& f) { EXPECT_FLOAT_EQ(f.zoom(), 5.0f); });
}

TEST(Frame, TextSizesChangeFromTheNextFrame) {
    HeadlessContext ui;
    ui.frame([](Frame& f) {
        TextSizes sizes;
        sizes.body = 20;
        sizes.monospace = 19;
        f.set_text_sizes(sizes);
        // The old size holds to the end of the frame that changed it, so text measured early and
        // drawn late in that frame agrees.
        EXPECT_FLOAT_EQ(f.text_size(TextStyle::Body), 15.0f);
    });
    ui.frame([](Frame& f) {
        EXPECT_FLOAT_EQ(f.text_size(TextStyle::Body), 20.0f);
        EXPECT_FLOAT_EQ(f.font(TextStyle::Body)->FontSize, 20.0f);
        EXPECT_FLOAT_EQ(f.font(TextStyle::Monospace)->FontSize, 19.0f);
        EXPECT_FLOAT_EQ(ImGui::GetFont()->FontSize, 20.0f) << "toolkit widgets use the body text";
    });
}

TEST(Frame, RepaintWaitIsTheEarliestRequest) {
    HeadlessContext ui;
    ui.frame([](Frame& f) {
        // The smallest wait stands in the middle, so keeping just the first or the last request
        // would fail the test.
        f.request_repaint_after(std::chrono::milliseconds(500));
        f.request_repaint_after(std::chrono::milliseconds(33));
        f.request_repaint_after(std::chrono::milliseconds(250));
    });
    EXPECT_EQ(ui.repaint_wait(), std::chrono::milliseconds(33));
    // Requests last for one frame: an empty one leaves no wait at all, which is different from a
    // wait of zero.
    ui.frame([](Frame&) {});
    EXPECT_EQ(ui.repaint_wait(), std::nullopt) << "nothing asked: sleep until input";

    RepaintSchedule schedule;
    platform::SteadyTime now{};
    // One second overdue would come out as minus one second; the wait stops at zero.
    schedule.request_at(now - std::chrono::seconds(1));
    EXPECT_EQ(schedule.wait_from(now), std::chrono::nanoseconds(0)) << "overdue means now, never negative";
}

// An area sized by its content takes the last frame's size: when its
// content changes, the next frame is asked for until the two agree; a
// window whose content follows its own size stops asking after a few.
TEST(Frame, AnAreaThatOutgrewItsSizeAsksForTheFrameThatFitsIt) {
    HeadlessContext ui;
    int rows = 2;
    auto draw = [&](Frame& f) {
        if (f.begin_area(area("menu").at(ImVec2(10, 10))))
            for (int i = 0; i < rows; ++i) ImGui::Dummy(ImVec2(100, 20));
        f.end_area();
    };
    // Gives the area time to take on the size of its two rows, so that the change below is the
    // only reason for another frame.
    for (int i = 0; i < 4; ++i) ui.frame(draw);
    EXPECT_EQ(ui.repaint_wait(), std::nullopt) << "a fitted area asks for nothing";
    rows = 3;  // a worker's answer brought a row
    // Drawn with three rows in an area still sized for two; the mismatch is what asks for the next
    // frame.
    ui.frame(draw);
    EXPECT_EQ(ui.repaint_wait(), std::chrono::nanoseconds(0));
    int frames = 0;
    while (ui.repaint_wait() && frames < 10) ui.frame(draw), ++frames;
    // One frame is enough: it takes the size measured in the one before, and the two then agree.
    EXPECT_EQ(frames, 1);
    const ImGuiWindow* menu = ImGui::FindWindowByName("menu");
    ASSERT_TRUE(menu);
    EXPECT_GE(menu->Size.y, 3 * 20.0f) << "the third row is inside the area";

    float grow = 0;
    auto runaway = [&](Frame& f) {
        // The content grows by 5 points with each drawing, 25, then 30, then 35, so the size taken
        // from the last frame never fits.
        if (f.begin_area(area("runaway").at(ImVec2(10, 10)))) ImGui::Dummy(ImVec2(100, 20 + (grow += 5)));
        f.end_area();
    };
    frames = 0;
    ui.frame(runaway);
    while (ui.repaint_wait() && frames < 100) ui.frame(runaway), ++frames;
    // After at most four follow-up frames the area gives up asking; otherwise such a window would
    // keep the program drawing without end.
    EXPECT_LE(frames, 4);
}

TEST(Frame, RestingPointerGetsItsTooltipWithoutFurtherInput) {
    HeadlessContext ui;
    bool tooltip_shown = false;
    auto draw = [&](Frame& f) {
        f.begin_area(area("bar").at(ImVec2(0, 0)));
        ImGui::Button("tb_new", ImVec2(26, 26));
        tooltip_shown = ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip);
        f.end_area();
    };
    ui.frame(draw);
    ui.mouse_move(ImVec2(10, 10));
    for (int i = 0; i < 3; ++i) ui.frame(draw);  // the runner settles after input
    int frames = 0;
    // From here only the frames the schedule asks for, as the idle runner.
    while (!tooltip_shown && ui.repaint_wait() && frames < 100) {
        // Time is the test's own clock: it jumps to the moment the schedule named, so the
        // tooltip's delay passes without real waiting.
        ui.clock().advance(*ui.repaint_wait());
        ui.frame(draw);
        ++frames;
    }
    EXPECT_TRUE(tooltip_shown);
    // Also catches the loop giving up at 100 frames without a tooltip.
    EXPECT_LT(frames, 10);
    ui.frame(draw);
    EXPECT_FALSE(ui.repaint_wait()) << "no more frames once it shows";
}

// A focused field blinks its caret for ten seconds after the last key
// (0.8 s shown of every 1.2 s), then shows it solid. The blink runs no
// frame: it rewrites the last frame's caret between frames, and that picture
// is the one a frame would draw, whether the caret is hidden or shown. Each
// kind of field: a toolkit line, a toolkit field of many lines (drawn in a
// child area) and the wrapped field.
TEST(Frame, TheCaretBlinksBetweenFramesAndStopsTenSecondsAfterTheLastKey) {
    // Runs the blink from the last key to its end for each kind of field. Timed redraws rewrite
    // the caret, and DrawSignature tells whether the picture changed and where.
    enum class Field { Line, Lines, Wrapped };
    for (Field kind : {Field::Line, Field::Lines, Field::Wrapped}) {
        SCOPED_TRACE(static_cast<int>(kind));
        HeadlessContext ui;
        std::string text;
        auto draw = [&](Frame& f) {
            f.begin_area(area("field").at(ImVec2(10, 10)).sized(ImVec2(300, 200)));
            f.focus_next_field();
            if (kind == Field::Line) input_string("##field", nullptr, text);
            if (kind == Field::Lines) input_string_lines("##field", nullptr, text, ImVec2(200, 60));
            if (kind == Field::Wrapped)
                wrapped_text_field(f, WrappedFieldSpec{"##field", ImVec2(200, 60), ImVec2(0, 4),
                                                       f.font(FontFamily::Monospace, 14), 14, IM_COL32_WHITE, 0},
                                   text);
            f.end_area();
        };
        for (int i = 0; i < 4; ++i) ui.frame(draw);
        // The key marks the start of the ten seconds; the two frames after it put the letter and
        // the visible caret into the picture.
        ui.type_text("a");
        ui.frame(draw);
        ui.frame(draw);
        DrawSignature shown;
        // Records the picture with the caret shown, against which the first turn is measured.
        shown.update(*ImGui::GetDrawData(), {0, 0, 0, 1});
        ASSERT_TRUE(ui.timed_wait()) << "the caret blinks";
        int turns = 0;
        auto elapsed = std::chrono::nanoseconds(0);
        // timed_wait gives the time to the next change of the caret and turns empty once the caret
        // stays solid, which ends the loop.
        while (std::optional<std::chrono::nanoseconds> wait = ui.timed_wait()) {
            ASSERT_LT(turns, 100) << "still blinking after " << turns << " turns";
            ui.clock().advance(*wait);
            elapsed += *wait;
            const std::vector<ImVec4> boxes = ui.redraw_timed();
            const Damage damage = shown.update(*ImGui::GetDrawData(), {0, 0, 0, 1});
            // A redraw that leaves the picture as it was is no turn of the caret, but its wait has
            // already been added to the elapsed time.
            if (damage.is_empty()) continue;
            ++turns;
            ASSERT_FALSE(damage.everything);
            // The caret is the only timed drawing here, so exactly one box is redrawn, and the
            // damage must lie within it.
            ASSERT_EQ(boxes.size(), 1u);
            for (const ImVec4& r : damage.rects)
                EXPECT_TRUE(r.x >= boxes[0].x && r.y >= boxes[0].y && r.z <= boxes[0].z && r.w <= boxes[0].w)
                    << "the caret drew outside its box";
            // Checked at the first turn only, when the caret goes from shown to hidden.
            if (turns == 1) {
                // Hidden now: a frame draws it hidden too.
                ui.frame(draw);
                EXPECT_TRUE(shown.update(*ImGui::GetDrawData(), {0, 0, 0, 1}).is_empty()) << "hidden caret";
            }
        }
        // Ten seconds hold about 8.3 periods of 1.2 s, each with one hiding and one showing, which
        // makes about 16 turns.
        EXPECT_GE(turns, 14) << "about 16 turns in 10 s";
        EXPECT_LE(turns, 18);
        EXPECT_GE(elapsed, std::chrono::milliseconds(9800));
        EXPECT_LE(elapsed, std::chrono::milliseconds(10500));
        // The blink is scheduled through timed_wait alone; if it also asked through repaint_wait,
        // whole frames would run for it.
        EXPECT_FALSE(ui.repaint_wait()) << "the blink asks no frame";
        ui.frame(draw);
        EXPECT_TRUE(shown.update(*ImGui::GetDrawData(), {0, 0, 0, 1}).is_empty())
            << "the solid caret differs from a frame's";
        ui.type_text("b");
        ui.frame(draw);
        EXPECT_TRUE(ui.timed_wait()) << "a key starts the blinking again";
        // The "b" joins the "a" instead of replacing it, so asking for the focus in each frame
        // does not select the text again.
        EXPECT_EQ(text, "ab");
    }
}

// A timed drawing (a running block's spinner) is redrawn between frames
// only while some of it is in sight: scrolled out of its area it changes
// nothing on screen.
TEST(Frame, ATimedDrawingOutOfSightIsNotRedrawnBetweenFrames) {
    struct Case {
        const char* name;
        float top;  // of its box, within an area 200 points high
        bool redrawn;
    };
    // The area spans y 10 to 210 and the box is 20 points high. A top of 20 puts it at 30 to 50,
    // 190 at 200 to 220 with its lower half cut off, and 400 at 410 to 430, wholly below.
    for (const Case& c : {Case{"in sight", 20, true}, Case{"half in sight", 190, true},
                          Case{"far above", -1'000'000, false}, Case{"below", 400, false}}) {
        SCOPED_TRACE(c.name);
        HeadlessContext ui;
        const auto draw = [&](Frame& f) {
            f.begin_area(area("list").at(ImVec2(10, 10)).sized(ImVec2(300, 200)));
            const ImVec2 at(20, 10 + c.top);
            // The callback draws for the time it is given and returns when it wants to be drawn
            // next, here 0.1 s later. It can run after draw has returned, so it holds its position
            // by value.
            f.draw_timed(*ImGui::GetWindowDrawList(), Rect{at, ImVec2(at.x + 20, at.y + 20)},
                         [at](ImDrawList& list, double now) {
                             // The colour switches every half second, so the drawing really does
                             // change with time.
                             list.AddRectFilled(at, ImVec2(at.x + 20, at.y + 20), std::fmod(now, 1) < 0.5 ? 0xFFFFFFFFu : 0xFF0000FFu);
                             return now + 0.1;
                         });
            f.end_area();
        };
        ui.frame(draw);
        ui.frame(draw);
        // No wait at all for a box out of sight, although its callback would ask for one every 0.1
        // s.
        EXPECT_EQ(ui.timed_wait().has_value(), c.redrawn);
    }
}

TEST(Frame, TexturesByKeyAreReplacedAndFreedAfterTheFrame) {
    HeadlessContext ui;
    // One pixel of four bytes: enough for a 1 by 1 texture, while the 2 by 2 one below would need
    // 16.
    const std::vector<unsigned char> pixel{255, 0, 0, 255};
    ui.frame([&](Frame& f) {
        Texture first = f.set_texture("avatar", pixel, 1, 1);
        Texture second = f.set_texture("avatar", pixel, 1, 1);
        EXPECT_NE(first.id, second.id);
        // The key leads to the new texture at once, while the old one lives on until the frame is
        // over.
        EXPECT_EQ(f.find_texture("avatar")->id, second.id);
        EXPECT_EQ(ui.live_textures(), 2) << "the replaced one may still be drawn this frame";
        // A refused texture comes back with a null id and leaves nothing under its key.
        EXPECT_EQ(f.set_texture("bad", pixel, 2, 2).id, nullptr) << "too few bytes";
        EXPECT_FALSE(f.find_texture("bad"));
    });
    ui.frame([&](Frame& f) {
        EXPECT_EQ(ui.live_textures(), 1);
        // The key is gone at once, but the texture itself is released only after the frame, hence
        // the empty frame before the last count.
        f.forget_texture("avatar");
        EXPECT_FALSE(f.find_texture("avatar"));
    });
    ui.frame([](Frame&) {});
    EXPECT_EQ(ui.live_textures(), 0);
}

TEST(Frame, ClipboardCopyLandsAtTheEndOfTheFrame) {
    HeadlessContext ui;
    ui.frame([&](Frame& f) {
        // Only records the text; the clipboard is read once while the frame still runs and again
        // after it has ended.
        f.copy_text("0.1.23");
        EXPECT_EQ(ui.clipboard(), "");
    });
    EXPECT_EQ(ui.clipboard(), "0.1.23");
}

} // namespace
} // namespace qov::ui
