// tests/app/agent/ui/transcript/smoke/transcript_main.cpp
// The agent transcript with one item of every kind in a real window, for
// looking at it under a virtual display; an answer streams into its end for
// a few seconds, then the window sleeps. usage: qov_transcript_smoke light|dark
#include <cstring>
#include <memory>

#include "tests/app/agent/ui/transcript/transcript_fixture.hpp"
#include "ui/src/runner.hpp"

namespace {

using namespace qov;

// Shows the fixture's sample items followed by a question and an empty answer, and feeds that
// answer a word at a time. An update sets the size, adds a word if one is due, draws through the
// host and prints what the draw handed back. With 60 words at least 80 ms apart, the stream takes
// about 4.7 seconds (59 gaps).
constexpr int kStreamedTokens = 60;
constexpr auto kTokenEvery = std::chrono::milliseconds(80);

class TranscriptWindow final : public qov::ui::WindowApp {
public:
    explicit TranscriptWindow(bool light) {
        host_.items = agent::ui::transcript::test::every_variant();
        records::ChatItem::Assistant streaming;
        host_.items.push_back({records::ChatItem::User{"and now explain it"}});
        host_.items.push_back({streaming});
        host_.look.is_light = light;
        // ImGui's style belongs to the current context, so this constructor has to run once a
        // context exists; main therefore passes a factory, not a ready object.
        if (light) ImGui::StyleColorsLight();
        else ImGui::StyleColorsDark();
    }
    void update(qov::ui::Frame& f) override {
        const qov::ui::Rect screen = f.screen_rect();
        // The host adds the 40 points back for its area and starts the transcript at (20, 20): a
        // 1000 × 680 screen gives a 960 × 640 transcript with 20 points around it.
        host_.size = ImVec2(screen.width() - 40, screen.height() - 40);
        // std::get throws if the last item is not an answer, so nothing may be appended after the
        // one the constructor pushed.
        auto& answer = std::get<records::ChatItem::Assistant>(host_.items.back().value);
        if (tokens_ < kStreamedTokens && f.time() >= next_token_) {
            answer.text += tokens_ % 10 == 9 ? "streamed.\n" : "streamed ";
            ++tokens_;
            next_token_ = f.time() + std::chrono::duration<double>(kTokenEvery).count();
            host_.scroll.scroll_to_end = true;
        }
        // Two frames past the last token the view has scrolled to the end.
        if (tokens_ == kStreamedTokens) ++frames_since_end_;
        // The frame that adds the last word already counts as 1, so one more repaint is requested.
        // At 2 the requests stop, and the equality below prints its message once.
        if (frames_since_end_ < 2) f.request_repaint_after(kTokenEvery);
        host_.draw(f);
        if (frames_since_end_ == 2) std::printf("stream ended\n");
        for (const agent::ui::transcript::TranscriptRequest& r : host_.last.requests) std::printf("request %d %s\n", int(r.kind), r.text.c_str());
        if (host_.last.answers.approval)
            std::printf("approval item %zu decision %d\n", host_.last.answers.approval->item_index,
                        int(host_.last.answers.approval->decision));
        if (host_.last.answers.question)
            std::printf("question item %zu answer %s\n", host_.last.answers.question->item_index,
                        host_.last.answers.question->text.c_str());
        std::fflush(stdout);
    }
    std::array<float, 4> clear_colour() const override {
        return host_.look.is_light ? std::array<float, 4>{245 / 255.f, 245 / 255.f, 246 / 255.f, 1}
                                   : std::array<float, 4>{12 / 255.f, 12 / 255.f, 12 / 255.f, 1};
    }

private:
    agent::ui::transcript::test::TranscriptHost host_;
    int tokens_ = 0;
    int frames_since_end_ = 0;
    double next_token_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const bool light = argc > 1 && std::strcmp(argv[1], "light") == 0;
    qov::ui::WindowOptions options;
    options.width = 1000;
    options.height = 680;
    Result<void> opened = qov::ui::run_window(options, [light] { return std::make_unique<TranscriptWindow>(light); });
    return opened ? 0 : 1;
}
