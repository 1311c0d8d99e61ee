// tests/app/agent/ui/transcript/transcript_fixture.hpp
// A transcript with one item of every kind, and a host that draws it in a
// headless frame as the agent panel would.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "app/src/agent/ui/transcript/transcript.hpp"
#include "ui/src/headless.hpp"

namespace qov::agent::ui::transcript::test {

using records::ChatItem;

// Builds sample items and draws them through a host that keeps what must outlast a frame, such as
// the items, the scroll state and the markdown cache. A test changes the host's fields, runs some
// frames and then reads last, which the next draw replaces. The order of the samples matters: a
// test looks for the images at index 1, and neighbouring tool calls are gathered into runs.
inline std::vector<ChatItem> every_variant() {
    using records::ToolStatus;
    std::vector<ChatItem> items;
    items.push_back({ChatItem::User{"fix the failing test"}});
    ChatItem::Images images;
    // A 96 × 60 board of orange and blue squares.
    images.thumbs.push_back({"image/png",
                             "iVBORw0KGgoAAAANSUhEUgAAAGAAAAA8CAIAAAAWtijjAAAAgUlEQVR42u3ZQQ0AIAwDwMlBBMJ4o5M3OjDREEIuqYDunl31uSLZo0XyWp8CBAgQIECAAAECBAgQIECAAAECBAgQIEAxoF8PS/UBBAgQIECAAAECBAgQIECAAAECBAgQIEA5IKO9rwYgQIAAAQIECBAgQIAAAQIECBAgQIAAXepzAJmmKg5+16uwAAAAAElFTkSuQmCC"});
    items.push_back({images});
    ChatItem::Assistant thinking;
    thinking.text = "Looking at the test first.";
    items.push_back({thinking});
    // These two neighbouring calls make one run, the notice ends it, and the three calls after it
    // make a group whose last member is still running.
    items.push_back({ChatItem::Tool{"Read", "src/parser.cpp", ToolStatus::Ok, "line 1\nline 2\n"}});
    items.push_back({ChatItem::Tool{"Read", "src/lexer.cpp", ToolStatus::Ok, ""}});
    items.push_back({ChatItem::Notice{"▸ Plan — read, then fix"}});
    items.push_back({ChatItem::Tool{"Search", "\"TODO\"", ToolStatus::Ok, "3 matches"}});
    items.push_back({ChatItem::Tool{"Search", "\"FIXME\"", ToolStatus::Denied, ""}});
    items.push_back({ChatItem::Tool{"Run", "make test", ToolStatus::Running, "\x1b[32mok\x1b[0m 1\nok 2\n"}});
    items.push_back({ChatItem::Tasks{{{records::TaskState::Done, "Read the parser"},
                                      {records::TaskState::InProgress, "Fix the off-by-one"},
                                      {records::TaskState::Pending, "Run the tests"}}}});
    items.push_back({ChatItem::Shell{"ls -la", "total 0\n", 0}});
    items.push_back({ChatItem::Shell{"false", "", 1}});
    items.push_back({ChatItem::Approval{"rm -rf build", "command", true}});
    items.push_back({ChatItem::Question{"Which branch?", {"main", "dev"}, std::nullopt, std::nullopt}});
    items.push_back({ChatItem::Diff{"src/parser.cpp", 3, 1, {{-1, "int n = 0;"}, {1, "int n = 1;"}, {0, "return n;"}}}});
    items.push_back({ChatItem::Pdf{"/tmp/out/report.pdf", "builtin"}});
    items.push_back({ChatItem::Notice{"✓ Saved the plan"}});
    items.push_back({ChatItem::Notice{"⚠ The relay is slow"}});
    items.push_back({ChatItem::WorkerNote{"docs", records::WorkerNoteKind::Complete, "wrote the README"}});
    // No decision is set, so this card still waits for an answer, unlike the earlier one that
    // holds true.
    items.push_back({ChatItem::Approval{"make install", "background", std::nullopt}});
    ChatItem::Assistant answer;
    answer.text = "Fixed: the loop started at 1.";
    answer.done = true;
    records::UsageView usage;
    usage.model = "m-large";
    usage.prompt_tokens = 1'000'000;
    usage.completion_tokens = 1234;
    usage.files_changed = 1;
    answer.usage = usage;
    answer.is_usage_open = true;
    items.push_back({answer});
    return items;
}

struct TranscriptHost {
    std::vector<ChatItem> items;
    // The open flag of a tool group is kept per pane, so two hosts drawn in one context need
    // different ids to stay apart.
    std::uint64_t pane_id = 7;
    TranscriptScroll scroll;
    ui_menu::Look look;
    ImVec2 size{900, 600};
    TranscriptOutput last;
    markdown_view::MarkdownCache markdown;
    // A span owns nothing: the caller's notes must stay alive, and their vector must not
    // reallocate, while frames are drawn.
    std::span<const agent::turn::MemoryPreview> memories{};
    bool* memories_open = nullptr;
    std::chrono::microseconds layout_budget = kLayoutBudget;
    const platform::Clock* clock = nullptr;
    bool offers_review = true;

    void draw(qov::ui::Frame& f) {
        // The area is 40 points larger than the transcript, which begins 20 points in, so the
        // margin is even. Tests add that 20 when they aim a click.
        f.begin_area(qov::ui::area("host").at(ImVec2(0, 0)).sized(ImVec2(size.x + 40, size.y + 40)));
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        // Worked out again on each draw, because tests add and remove items between frames.
        const bool has_tools = std::any_of(items.begin(), items.end(), [](const ChatItem& item) {
            return std::holds_alternative<ChatItem::Tool>(item.value);
        });
        TranscriptInput input{items, markdown, pane_id, has_tools, 2, look, memories, memories_open, layout_budget, clock};
        input.offers_review = offers_review;
        last = draw_transcript(f, size, input, scroll);
        f.end_area();
    }
    // The lambda holds this, so the host must outlive it and must not be moved while it is in use.
    auto drawer() {
        return [this](qov::ui::Frame& f) { draw(f); };
    }
    // Heights and scrolling settle over several frames, so tests draw a few before they read last.
    // With n at zero or below nothing is drawn and last keeps its old value.
    void frames(qov::ui::HeadlessContext& ui, int n = 3) {
        for (int i = 0; i < n; ++i) ui.frame(drawer());
    }
};

} // namespace qov::agent::ui::transcript::test
