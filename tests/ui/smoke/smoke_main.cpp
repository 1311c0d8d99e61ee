// tests/ui/smoke/smoke_main.cpp
// Opens the real window through the runner: a custom title bar with working
// window buttons and a drag area, and text with the interface's symbols.
// Arguments: the data directory and the zoom. A background thread wakes
// the window once it has been idle for 1.5 s. Exits 0 when the window is
// closed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "ui/src/runner.hpp"
#include "ui/src/ui.hpp"

namespace {

using namespace qov::ui;

// Draws one window per frame as two areas, a title bar and a body of symbol text. main gives
// run_window the options and a factory for SmokeApp, whose update stamps the time of the frame and
// then calls title_bar and body. A second thread compares that stamp with the clock and calls
// wake_ui once the window has been idle long enough; the update that follows prints its frame
// number. What the two threads share is held in atomics, while reported_ belongs to update alone.
constexpr float kBarHeight = 40;
constexpr float kButton = 26;
constexpr ImU32 kBarFill = IM_COL32(13, 13, 13, 255);
constexpr ImU32 kBright = IM_COL32(225, 225, 225, 255);
constexpr ImU32 kDim = IM_COL32(138, 138, 138, 255);
constexpr ImU32 kHover = IM_COL32(28, 28, 28, 255);
constexpr ImU32 kCloseHover = IM_COL32(58, 32, 34, 255);

// `at` is the top left corner in screen coordinates. Only the hover disc is drawn here; the caller
// adds the glyph afterwards, so that it lies on top of the disc.
bool window_button(const char* id, ImVec2 at, bool is_close) {
    ImGui::SetCursorScreenPos(at);
    bool clicked = ImGui::InvisibleButton(id, ImVec2(kButton, kButton));
    if (ImGui::IsItemHovered()) {
        ImVec2 c(at.x + kButton / 2, at.y + kButton / 2);
        ImGui::GetWindowDrawList()->AddCircleFilled(c, 10, is_close ? kCloseHover : kHover);
    }
    return clicked;
}

void title_bar(Frame& f) {
    Rect screen = f.screen_rect();
    f.begin_area(area("titlebar").at(ImVec2(0, 0)).sized(ImVec2(screen.width(), kBarHeight)));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(ImVec2(0, 0), ImVec2(screen.width(), kBarHeight), kBarFill);
    // The bar's empty space moves the window.
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    // The drag item covers the whole bar and is submitted first. Unless it allows overlap it keeps
    // the hover for itself, and the three buttons placed over it later get no clicks.
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("drag", ImVec2(screen.width(), kBarHeight));
    // Activation is true only in the frame where the press starts, so one press begins one drag.
    if (ImGui::IsItemActivated()) f.window().begin_drag();
    draw.AddText(f.font(FontFamily::Bold, 13), 13, ImVec2(14, 12), kBright, "Qov ⌘ ⚙ ✓ ⚠ ✦ ⏹ ❯ ⟳");
    float cy = kBarHeight / 2, right = screen.max.x;
    // Offsets count from the right edge. Buttons 26 wide start every 28, which leaves gaps of 2:
    // in a window 800 wide they start at 706, 734 and 762, and the last ends at 788. The 13 is
    // half of kButton and centres them in the bar's height, from 7 to 33.
    ImVec2 min_at(right - 94, cy - 13), max_at(right - 66, cy - 13), close_at(right - 38, cy - 13);
    if (window_button("tb_min", min_at, false)) f.window().minimize();
    if (window_button("tb_max", max_at, false)) f.window().toggle_maximize();
    if (window_button("tb_close", close_at, true)) f.window().close();
    auto centre = [](ImVec2 at) { return ImVec2(at.x + kButton / 2, at.y + kButton / 2); };
    ImVec2 c = centre(min_at);
    draw.AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), kDim, 1.3f);
    c = centre(max_at);
    draw.AddRect(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), kDim, 1.5f, 0, 1.3f);
    c = centre(close_at);
    draw.AddLine(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), kBright, 1.4f);
    draw.AddLine(ImVec2(c.x - 4.5f, c.y + 4.5f), ImVec2(c.x + 4.5f, c.y - 4.5f), kBright, 1.4f);
    f.end_area();
}

void body(Frame& f) {
    Rect screen = f.screen_rect();
    f.begin_area(area("body").at(ImVec2(24, kBarHeight + 20)));
    std::optional<Texture> icon = f.find_texture("icon");
    // The icon's pixels are produced only when the lookup by name finds no texture, not in every
    // frame.
    if (!icon) {
        IconImage image = window_icon();
        icon = f.set_texture("icon", image.rgba, image.width, image.height);
    }
    ImGui::Image(icon->id, ImVec2(48, 48));
    ImGui::SameLine();
    ImGui::PushFont(f.font(TextStyle::Heading));
    ImGui::TextUnformatted("Symbols");
    ImGui::PopFont();
    const std::vector<TextRun> runs = {
        {"Arrows ← ↑ → ↓ ↩ ↵ ↻ ⇄ ⇥ ⇧ ⌃ ⌄ ⌘ ⌥ ⏎  ", IM_COL32(225, 225, 225, 255)},
        {"marks ✓ ✕ ✗ ✦ ✱ ✻ ❯ ⟳ ★ ☐ ☑ ⚙ ⚠ ⚡ ✎ ⊛ ⋮ ⋯ ⌂ ⏩ ⏱ ⏹ ⧉ ⤴ ⓘ ⑂ ⚿  ", IM_COL32(91, 155, 255, 255)},
        {"shapes ■ ▣ ▦ ▶ ▷ ▸ ◈ ● ▁ ▌ ─ │ ┌ ┐  ", IM_COL32(61, 191, 88, 255)},
        {"math − √ ∞ ≈ ≠ ≤ ≥ π ⁺ ⁹ ⌊ ⌋ ⌕  ", IM_COL32(232, 180, 76, 255)},
        {"pictographs 🔒 🔓 🔑 🔍 🔧 📄 📌 📍 📎 💬 💾 🌐 🎁 🐞 👁 👍 👎 👤 🗑 🗨 🤖", IM_COL32(232, 131, 107, 255)},
    };
    f.text_runs(runs, screen.width() - 60);
    ImGui::Spacing();
    ImGui::PushFont(f.font(TextStyle::Monospace));
    ImGui::TextUnformatted("┌──────────┐ ⣿⣶⣤⣀ ▁▂▃▄▅▆▇█");
    ImGui::TextUnformatted("│ ls -la   │ exit 0 ✓  “quoted” — dash … §±·×éïü");
    ImGui::TextUnformatted("└──────────┘");
    ImGui::PopFont();
    ImGui::PushFont(f.font(FontFamily::Bold, 15));
    ImGui::TextUnformatted("Bold: Agent finished ✓  Needs your approval •");
    ImGui::PopFont();
    ImGui::PushFont(f.font(TextStyle::Small));
    ImGui::TextUnformatted("small text ⚠️ with variation selector");
    ImGui::PopFont();
    f.end_area();
}

// The steady clock doesn't jump when the system time is set, so such a change can't look like idle
// time.
std::int64_t now_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

class SmokeApp final : public WindowApp {
public:
    // Once the window has slept 1.5 s without a frame, only wake_ui can
    // bring the next one.
    SmokeApp() : waker_([this] {
        using namespace std::chrono;
        // Polling every 100 ms puts the wake at roughly 1.5 to 1.6 s after the last frame, and
        // lets the thread see closing_ within about one sleep.
        while (!closing_) {
            std::this_thread::sleep_for(milliseconds(100));
            if (now_ns() - last_frame_ < nanoseconds(1500ms).count()) continue;
            // Set before the wake, so that the frame wake_ui brings already finds it true. The
            // thread then ends: there is one wake per run.
            woken_ = true;
            wake_ui();
            return;
        }
    }) {}
    ~SmokeApp() override {
        // The flag has to come before the join, which would otherwise wait for the idle time to
        // run out. The join itself is required, as destroying a joinable std::thread terminates
        // the program.
        closing_ = true;
        waker_.join();
    }

    void update(Frame& f) override {
        last_frame_ = now_ns();
        // woken_ stays true for good, so reported_ is what limits the message to one frame.
        if (woken_ && !reported_) {
            std::printf("smoke: woken by a background thread at frame %llu\n",
                        static_cast<unsigned long long>(f.frame_nr()));
            // Output to a pipe is buffered, so without the flush a script watching it might not
            // see the line until exit.
            std::fflush(stdout);
            reported_ = true;
        }
        title_bar(f);
        body(f);
    }
    void on_exit(ExitScreen&) override { std::puts("smoke: window closed"); }

private:
    std::atomic<bool> woken_{false}, closing_{false};
    // Starts at the current time, not zero, so that the wait for the first frame isn't taken for a
    // long idle spell.
    std::atomic<std::int64_t> last_frame_{now_ns()};
    bool reported_ = false;
    // Declared last because members are initialised in this order: the thread starts at once and
    // reads the atomics above.
    std::thread waker_;
};

} // namespace

int main(int argc, char** argv) {
    WindowOptions options;
    options.with_icon = true;
    if (argc > 1) options.data_dir = argv[1];
    if (argc > 2) options.zoom = std::strtof(argv[2], nullptr);
    auto result = run_window(options, [] { return std::make_unique<SmokeApp>(); });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().detail.c_str());
        return 1;
    }
    return 0;
}
