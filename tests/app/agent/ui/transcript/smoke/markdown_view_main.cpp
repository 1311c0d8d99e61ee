// tests/app/agent/ui/transcript/smoke/markdown_view_main.cpp
// The agent's answer view in a real window, for looking at under a virtual
// display until the agent pane draws its transcript: a finished answer with
// thinking, headings, lists, a quote, a table, a code block and links, and
// one still thinking. Arguments: "light" for the light palette.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/src/agent/ui/transcript/assistant.hpp"
#include "app/src/markdown_view/links.hpp"
#include "ui/src/runner.hpp"

namespace {

using namespace qov;

// Opens a window on two answers drawn one under the other from a shared markdown cache, one
// finished and one still running. An update draws both into a scrolling child, then runs the link
// confirmation and keeps the line it returns as a status, shown above the view and printed to
// stdout. What must last between frames lives in the app object, since the view structs are made
// anew for each update.
constexpr const char* kAnswer = R"(## Found the cause

The build fails because **`CMAKE_CXX_STANDARD`** is set *after* the targets. See https://cmake.org/cmake/help/latest/ and [the local docs](http://localhost:8000/docs).

1. Move the line up
   - before `add_library`
   - ~~after the tests~~
2. Re-run the build

> Configure once more: cached values stay.

| file | change | lines |
|:-----|:------:|------:|
| CMakeLists.txt | moved | 2 |
| src/main.cpp | none | 0 |

```bash
cmake -S . -B build && cmake --build build --parallel 4 --target all_the_things_with_a_very_long_name_that_scrolls
```

---
That's all. <b>raw html</b> stays text.)";

class MarkdownViewApp final : public qov::ui::WindowApp {
public:
    // running_ leaves done unset, which makes it the answer in progress. done_ carries 75 seconds
    // of thinking and has that section open from the first frame.
    explicit MarkdownViewApp(bool light) : light_(light) {
        done_.text = kAnswer;
        done_.thinking = "The user wants the build fixed. Let me read CMakeLists.txt first.";
        done_.done = true;
        done_.think_secs = 75;
        done_.is_thinking_open = true;
        running_.thinking = "Checking the tests next";
        running_.text = "Working on it…";
    }
    std::array<float, 4> clear_colour() const override {
        return light_ ? std::array<float, 4>{1, 1, 1, 1} : std::array<float, 4>{0.05f, 0.05f, 0.06f, 1};
    }
    void update(qov::ui::Frame& f) override {
        const qov::ui::Rect screen = f.screen_rect();
        if (f.begin_area(qov::ui::area("transcript").at(ImVec2(0, 0)).sized(ImVec2(screen.width(), screen.height())))) {
            ImGui::BeginChild("scroll", ImVec2(screen.width(), screen.height()));
            agent::ui::transcript::draw_assistant_item(f, cache_, done_, agent::ui::transcript::AssistantView{1, 0, light_});
            agent::ui::transcript::AssistantView last{1, 1, light_};
            last.memories = memories_;
            // The view struct lasts one frame, so it gets a pointer to the member: a flag changed
            // by a click is then still there for the next frame.
            last.is_memories_open = &is_memories_open;
            agent::ui::transcript::draw_assistant_item(f, cache_, running_, last);
            ImGui::EndChild();
        }
        // This runs whether or not begin_area returned true, while EndChild pairs with BeginChild
        // inside the branch.
        f.end_area();
        if (auto line = markdown_view::show_link_confirm(f, light_)) {
            status_ = *line;
            std::printf("status: %s\n", status_.c_str());
            std::fflush(stdout);
        }
        if (!status_.empty() && f.begin_area(qov::ui::area("status", qov::ui::Layer::Tooltip).at(ImVec2(screen.width() / 2, 8), ImVec2(0.5f, 0)))) {
            ImGui::TextUnformatted(status_.c_str());
        }
        // With an empty status_ the && above stops before begin_area, so end_area needs the same
        // test to stay paired.
        if (!status_.empty()) f.end_area();
    }

private:
    bool light_;
    markdown_view::MarkdownCache cache_;
    records::ChatItem::Assistant done_, running_;
    std::string status_;
    std::vector<agent::turn::MemoryPreview> memories_{{"Tests run with ctest -j4 from build/", "2 days ago"},
                                                    {"The relay URL comes from QOV_RELAY_URL", ""}};
    bool is_memories_open = true;
};

} // namespace

int main(int argc, char** argv) {
    const bool light = argc > 1 && std::strcmp(argv[1], "light") == 0;
    qov::ui::WindowOptions options;
    options.title = "Qov markdown view";
    // The runner builds the app through this factory, which holds its own copy of light. A failed
    // run becomes exit code 1.
    auto result = qov::ui::run_window(options, [light] { return std::make_unique<MarkdownViewApp>(light); });
    return result ? 0 : 1;
}
