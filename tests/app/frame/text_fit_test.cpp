// tests/app/frame/text_fit_test.cpp
// Texts that must end before what stands beside them or at their card's
// edge, read back from whole headless frames.
#include <gtest/gtest.h>

#include <string>

#include "app/src/core/settings_store.hpp"
#include "app/src/widgets/theme.hpp"
#include "tests/app/frame/agent_window.hpp"
#include "tests/app/frame/drawn_text.hpp"

namespace qov::app {
namespace {

using test::DrawnText;
using test::drawn_texts;
using test::text_faults;

// The first text holding `part` (blanks are not drawn, so not looked for).
const DrawnText* find_text(const std::vector<DrawnText>& texts, std::string_view part) {
    std::string wanted(part);
    std::erase(wanted, ' ');
    for (const DrawnText& t : texts)
        if (t.text.find(wanted) != std::string::npos) return &t;
    return nullptr;
}

// A recalled note's text ends with "…" before its right-aligned age, and a
// note's preview with "…" before the panel's edge, hovered or not.
TEST(TextFit, MemoryRowsEndBeforeTheAgeAndThePanelEdge) {
    test::AgentWindow w;
    const std::string long_text = "Refactoring plan: keep the pane tree immutable between frames and rebuild";
    w.session().memories = {{long_text, "just now", false, 82}};
    tools::MemoryTab& memory = w.app.tools_panel.memory;
    memory.consent = true;
    memory.project_id = "proj";
    memory.identity_dir = w.pane().cwd;
    tools::MemoryRow row;
    row.id = "n1";
    row.note = row.preview = "Whenever the build breaks, run the cleanup script then rebuild everything from scratch";
    row.author = "agent";
    row.age = "just now";
    memory.rows = {row};
    const tools::ToolsView before = w.app.tools_panel.view;
    w.app.tools_panel.open = true;
    w.app.tools_panel.view = tools::ToolsView::Memory;
    w.frames(4);

    const std::vector<DrawnText> texts = drawn_texts();
    const DrawnText* recalled = find_text(texts, "Refactoring");
    const DrawnText* meta = find_text(texts, "82%");
    ASSERT_TRUE(recalled && meta);
    EXPECT_TRUE(recalled->text.ends_with("…")) << recalled->text;
    EXPECT_LT(recalled->shown.z, meta->shown.x) << "the note runs under its age";
    const DrawnText* note = find_text(texts, "Whenever");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text.ends_with("…")) << note->text;
    EXPECT_FALSE(note->is_cut);
    const ui::Rect panel = test::Window::drawn_area("mem_body");
    EXPECT_LE(note->shown.z, w.app.tools_width + panel.min.x);
    EXPECT_EQ(test::joined(text_faults(drawn_texts("tools"))), "");

    // Hovered, the row's icons stand at its right end: the preview ends before them.
    w.ui.mouse_move(ImVec2(note->shown.x + 20, note->shown.y + 4));
    w.frames(3);
    const std::vector<DrawnText> hovered = drawn_texts();
    const DrawnText* shorter = find_text(hovered, "Whenever");
    ASSERT_TRUE(shorter);
    EXPECT_LT(shorter->text.size(), note->text.size()) << "the preview keeps its length under the icons";
    EXPECT_EQ(test::joined(text_faults(drawn_texts("tools"))), "");

    // The panel's place is saved with the settings: leave it as it was found.
    w.app.tools_panel.open = false;
    w.app.tools_panel.view = before;
    w.frames(2);
}

// Under an answer that changed files, the review link stands whole in a
// narrow agent view: its key cap is never cut at the view's edge.
TEST(TextFit, ReviewLinkFitsANarrowAgentView) {
    for (float width : {240.0f, 400.0f, 1000.0f}) {
        SCOPED_TRACE(width);
        test::Window w(ImVec2(width, 680));
        w.app.tab_settings.use_vertical_tabs = false;  // the view takes the window's width
        w.app.tools_panel.open = false;
        w.frames(2);
        w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
        records::UsageView usage;
        usage.model = "claude sonnet 4.6";
        usage.files_changed = 2;
        usage.prompt_tokens = 182400;
        usage.completion_tokens = 3100;
        w.pane().agent->items.push_back(records::ChatItem{records::ChatItem::User{.text = "change two files"}});
        w.pane().agent->items.push_back(
            records::ChatItem{records::ChatItem::Assistant{.text = "Done.", .done = true, .usage = usage}});
        w.frames(5);
        const std::vector<DrawnText> texts = drawn_texts();
        const DrawnText* link = find_text(texts, "Review changes");
        ASSERT_TRUE(link) << "no review link in\n" << test::listed(texts);
        // The footer row: the usage toggle, the link and its key cap, whole and apart.
        std::vector<DrawnText> footer;
        for (const DrawnText& t : texts)
            if (t.text.find("tokens") != std::string::npos || t.text.find("Review") != std::string::npos ||
                t.text.starts_with("Ctrl"))
                footer.push_back(t);
        for (const DrawnText& t : footer) EXPECT_LE(t.shown.z, width - 4) << t.text << " reaches the view's edge";
        EXPECT_EQ(test::joined(text_faults(footer)), "") << test::listed(texts);
        if (width >= 400) EXPECT_TRUE(find_text(texts, "Ctrl+Shift+=")) << "a wide view shows the key cap";
    }
}

// The spawn card's harness list opens over the card and the turn's status
// row, inside the window, every row whole inside the list's rounded edge,
// under the style, zoom and text size the real window applies; a choice
// there reaches every worker.
TEST(TextFit, SpawnCardHarnessListOpensWhole) {
    const records::QovSettings before = *core::current_settings();
    struct Case { float zoom, font_size; };
    for (const Case c : {Case{1.0f, widgets::kMinFontSize}, Case{1.5f, widgets::kMaxFontSize}, Case{1.1f, 15}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " font " << c.font_size);
        records::QovSettings s = before;
        s.zoom = c.zoom;
        s.font_size = c.font_size;
        core::save_settings(s);
        test::AgentWindow w;
        widgets::apply_theme_style(s.theme);  // as the window does when it opens
        auto [reply, request] = platform::make_channel<std::optional<std::vector<agent::turn::WorkerSpec>>>();
        agent::turn::WorkerSpec worker;
        worker.name = "alice";
        w.session().pending_spawn =
            agent::session::PendingSpawn{std::move(reply), "Split the refactor across two workers", {worker, worker}};
        w.session().busy = true;  // the turn waits for the answer: its status row shows
        w.frames(4);
        const DrawnText* closed = find_text(drawn_texts(), "qov-agent");
        ASSERT_TRUE(closed) << "no harness box";
        w.click(ImVec2(closed->shown.x + 10, (closed->shown.y + closed->shown.w) / 2));
        // Only the frames the window would run by itself after the click.
        w.idle_frames();
        const std::vector<DrawnText> open = drawn_texts("##Combo");
        const ui::Rect list = test::Window::drawn_area("##Combo_00");
        ASSERT_FALSE(list.is_empty()) << "the list did not open";
        EXPECT_LE(list.max.y, 680) << "the list runs out of the window";
        const float rounding = ImGui::GetStyle().PopupRounding;
        for (std::string_view label : {"qov-agent", "claude", "codex"}) {
            const DrawnText* item = find_text(open, label);
            ASSERT_TRUE(item) << label << " is not shown in\n" << test::listed(open);
            EXPECT_FALSE(item->is_cut) << label;
            EXPECT_GE(item->shown.y, list.min.y + rounding) << label << " is cut at the list's top";
            EXPECT_LE(item->shown.w, list.max.y - rounding) << label << " is cut at the list's bottom";
        }
        const DrawnText* codex = find_text(open, "codex");
        w.click(ImVec2(codex->shown.x + 4, (codex->shown.y + codex->shown.w) / 2));
        ASSERT_TRUE(w.session().pending_spawn);
        for (const agent::turn::WorkerSpec& planned : w.session().pending_spawn->workers)
            EXPECT_EQ(planned.harness, agent::turn::WorkerHarness::Codex);
    }
    core::save_settings(before);
}

// In a narrow agent view the card's question ends before its buttons and
// its boxes stay inside the card.
TEST(TextFit, SpawnCardFitsANarrowAgentView) {
    for (float width : {400.0f, 700.0f}) {
        SCOPED_TRACE(width);
        test::Window w(ImVec2(width, 680));
        w.app.tab_settings.use_vertical_tabs = false;
        w.app.tools_panel.open = false;
        w.frames(2);
        w.pane().agent = agent::session::new_agent_session(w.pane().cwd, std::nullopt, w.pane().id);
        auto [reply, request] = platform::make_channel<std::optional<std::vector<agent::turn::WorkerSpec>>>();
        w.pane().agent->pending_spawn = agent::session::PendingSpawn{std::move(reply), "Two workers", {agent::turn::WorkerSpec{}}};
        w.frames(4);
        std::vector<DrawnText> card;
        for (const DrawnText& t : drawn_texts())
            if (t.shown.y > 300) card.push_back(t);  // the card and what stands under it
        EXPECT_EQ(test::joined(text_faults(card)), "") << test::listed(card);
        const DrawnText* model = find_text(card, "auto (genius)");
        ASSERT_TRUE(model);
        EXPECT_LE(model->shown.z, width - 14 - 12);
    }
}

} // namespace
} // namespace qov::app
