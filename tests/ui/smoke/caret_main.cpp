// tests/ui/smoke/caret_main.cpp
// A focused text field in the real window, for the caret's blink: prints
// each frame's number and the caret's spot, and on SIGUSR1 paints the whole
// window twice over (another clear colour, then its own) without input.
// A mark sits in the bottom right corner.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "imgui_internal.h"
#include "ui/src/runner.hpp"
#include "ui/src/text_field.hpp"
#include "ui/src/ui.hpp"

namespace {

using namespace qov::ui;

std::atomic<bool> g_repaint_asked{false};
void ask_repaint(int) { g_repaint_asked = true; }

class CaretApp final : public WindowApp {
public:
    CaretApp() : repainter_([this] { repaint_when_asked(); }) {}
    ~CaretApp() override {
        closing_ = true;
        repainter_.join();
    }

    void update(Frame& f) override {
        f.begin_area(area("field").at(ImVec2(40, 40)).sized(ImVec2(400, 200)));
        if (ImGui::GetActiveID() == 0) f.focus_next_field();
        ImGui::SetNextItemWidth(300);
        input_string("##field", nullptr, text_);
        f.end_area();
        // A mark held to the bottom right corner, so a picture of the wrong
        // size shows.
        const Rect screen = f.screen_rect();
        f.painter(Layer::Foreground)
            .AddRectFilled(ImVec2(screen.max.x - 60, screen.max.y - 40), ImVec2(screen.max.x - 10, screen.max.y - 10),
                           IM_COL32(200, 160, 40, 255));
        const ImGuiPlatformImeData& ime = GImGui->PlatformImeData;
        std::printf("frame %llu caret %d %d text %s\n", static_cast<unsigned long long>(f.frame_nr()),
                    ime.WantVisible ? static_cast<int>(ime.InputPos.x + 1) : -1,
                    ime.WantVisible ? static_cast<int>(ime.InputPos.y + ime.InputLineHeight / 2) : -1, text_.c_str());
        std::fflush(stdout);
    }
    std::array<float, 4> clear_colour() const override {
        return other_clear_ ? std::array<float, 4>{0.3f, 0.1f, 0.1f, 1} : std::array<float, 4>{0.05f, 0.05f, 0.05f, 1};
    }

private:
    // Each change of the clear colour repaints everything at the next frame.
    void repaint_when_asked() {
        using namespace std::chrono_literals;
        while (!closing_) {
            std::this_thread::sleep_for(50ms);
            if (!g_repaint_asked.exchange(false)) continue;
            for (bool other : {true, false}) {
                other_clear_ = other;
                wake_ui();
                std::this_thread::sleep_for(300ms);
            }
            std::puts("repainted");
            std::fflush(stdout);
        }
    }

    std::string text_;
    std::atomic<bool> other_clear_{false}, closing_{false};
    std::thread repainter_;
};

} // namespace

int main() {
    std::signal(SIGUSR1, ask_repaint);
    auto result = run_window(WindowOptions{}, [] { return std::make_unique<CaretApp>(); });
    if (!result) {
        std::fprintf(stderr, "Error: %s\n", result.error().detail.c_str());
        return 1;
    }
    return 0;
}
