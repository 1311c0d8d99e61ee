// tests/app/agent/ui_menu/smoke/menus_view_main.cpp
// The agent input's chip row with pending attachments and a note, a spawn
// request and the model menu in a real window, for looking at under a
// virtual display. Arguments: "light" for the light palette, "menu" to open
// the model menu at the start.
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/src/agent/ui/input/attachment_row.hpp"
#include "app/src/agent/ui/input/chips.hpp"
#include "app/src/agent/ui/panel/spawn_card.hpp"
#include "app/src/agent/ui_menu/model_menu.hpp"
#include "app/src/agent/ui_menu/model_menu_rows.hpp"
#include "ui/src/runner.hpp"

namespace {

using namespace qov;

// Fills one session with fixed sample data, draws it every frame and prints to stdout what the
// user's clicks changed. main turns the arguments into two flags and gives run_window a factory;
// the constructor prepares the session, update draws the parts from it, and report runs at the end
// of each update. The session holds the sending end of the spawn channel and the app the receiving
// end, which is how the answer given on the spawn card gets back to report.
agent::attachments::Attachment picture() {
    agent::attachments::Attachment a;
    a.name = "screenshot.png";
    a.media_type = "image/png";
    a.byte_size = 48'213;
    a.preview_width = 96, a.preview_height = 60;
    // Four bytes a pixel, row by row, 96 * 60 * 4 = 23040 in all. The gradients stay within a
    // byte: red ends at 95 * 2 + 40 = 230 and green at 59 * 3 + 60 = 237.
    for (std::uint32_t y = 0; y < a.preview_height; ++y)
        for (std::uint32_t x = 0; x < a.preview_width; ++x)
            a.preview.insert(a.preview.end(), {static_cast<std::uint8_t>(x * 2 + 40), static_cast<std::uint8_t>(y * 3 + 60), 200, 255});
    return a;
}

// Carries no preview pixels, so the attachment row is also seen with an item that has no picture.
agent::attachments::Attachment document() {
    agent::attachments::Attachment a;
    a.name = "design.pdf";
    a.media_type = "application/pdf";
    a.byte_size = 1'572'864;
    a.is_pdf = true;
    return a;
}

class MenusViewApp final : public qov::ui::WindowApp {
public:
    MenusViewApp(bool light, bool menu) : light_(light) {
        session_.pane_id = 1;
        session_.model = "o3";
        session_.reasoning = "high";
        session_.autonomous = true;
        session_.plan_mode->store(true);
        session_.attachments = {picture(), document()};
        agent::ui::input::set_input_note(session_, agent::session::NoteKind::Warning, "notes.exe: not an image or PDF");
        // The message is itself optional: a list of workers means accepted, an empty optional
        // means rejected.
        auto [sender, receiver] = platform::make_channel<std::optional<std::vector<agent::turn::WorkerSpec>>>();
        replies_.emplace(std::move(receiver));
        agent::turn::WorkerSpec alice, bob;
        alice.id = "c1", alice.name = "alice", bob.id = "c2", bob.name = "bob-the-builder-of-tests";
        bob.harness = agent::session::HarnessChoice::Claude;
        session_.pending_spawn = agent::session::PendingSpawn{std::move(sender), "Two workers: one fixes the parser, one writes its tests.", {alice, bob}};
        records::TaskItem done{records::TaskState::Done, "a"}, open{records::TaskState::Pending, "b"};
        // The new session has no items yet, so this one gets index 0, the index tasks_card is
        // given next. It shows three of five tasks done.
        session_.items.push_back(records::ChatItem{records::ChatItem::Tasks{{done, done, done, open, open}}});
        session_.tasks_card = 0;
        // Comes after the model and reasoning are set, because the menu's state is made from the
        // session.
        if (menu) session_.model_menu = agent::ui_menu::open_model_menu_state(session_);
    }
    std::array<float, 4> clear_colour() const override {
        return light_ ? std::array<float, 4>{1, 1, 1, 1} : std::array<float, 4>{0.05f, 0.05f, 0.06f, 1};
    }
    void update(qov::ui::Frame& f) override {
        const qov::ui::Rect screen = f.screen_rect();
        const float width = screen.width(), height = screen.height();
        // Stacked upwards from the bottom edge. At a height of 700 the chips start at 656, the
        // input at 596 and the attachments at 540, with the spawn card between 350 and 536.
        const float chips_top = height - 44, input_top = chips_top - 60, attach_top = input_top - 56;
        if (f.begin_area(qov::ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(width, height)))) {
            agent::ui::panel::draw_spawn_card(f, session_, qov::ui::Rect{ImVec2(0, attach_top - 190), ImVec2(width, attach_top - 4)}, light_);
            agent::ui::input::draw_attachment_row(f, session_, qov::ui::Rect{ImVec2(0, attach_top), ImVec2(width, input_top)}, width, light_);
            ImDrawList& dl = *ImGui::GetWindowDrawList();
            dl.AddRect(ImVec2(14, input_top), ImVec2(width - 14, chips_top), light_ ? IM_COL32(213, 214, 218, 255) : IM_COL32(51, 51, 51, 255), 8);
            agent::ui::input::ChipRow chips{qov::ui::Rect{ImVec2(0, chips_top), ImVec2(width, chips_top + 32)}, "~/src/qov", "main"};
            chips.context_fraction = 0.62f;
            chips.light = light_;
            agent::ui::input::draw_agent_chip_row(f, session_, chips);
        }
        // Stands outside the if, so the area is ended even when begin_area returned false.
        f.end_area();
        // Drawn after the panel area has ended, as a layer of its own, with input_top as the edge
        // it sits above.
        agent::ui_menu::draw_model_menu(f, session_, screen, input_top, light_);
        report();
    }

private:
    // try_recv does not wait, so frames go on while the card is unanswered. The first reply drops
    // the receiver, which keeps the line from being printed twice.
    void report() {
        if (replies_)
            if (auto reply = replies_->try_recv()) {
                std::printf("spawn: %s\n", reply->has_value() ? "accepted" : "rejected");
                replies_.reset();
            }
        // Joined into one string so a single comparison notices a change in any part, for example
        // "o3|high|" and so on up to "closed". last_ starts empty and the state has separators, so
        // the first frame prints too.
        const std::string state = session_.model + "|" + session_.reasoning.value_or("") + "|" + session_.bias +
                                  "|" + (session_.model_menu ? "open" : "closed");
        if (state != last_) std::printf("model: %s\n", state.c_str()), last_ = state;
        // Piped output is normally held back in blocks; flushing lets a watching script see each
        // line at once.
        std::fflush(stdout);
    }

    bool light_;
    agent::session::AgentSession session_;
    std::optional<platform::Receiver<std::optional<std::vector<agent::turn::WorkerSpec>>>> replies_;
    std::string last_;
};

} // namespace

int main(int argc, char** argv) {
    bool light = false, menu = false;
    // The arguments may come in any order, and unknown ones are ignored.
    for (int i = 1; i < argc; ++i) light |= std::strcmp(argv[i], "light") == 0, menu |= std::strcmp(argv[i], "menu") == 0;
    qov::ui::WindowOptions options;
    options.title = "Qov agent input";
    auto result = qov::ui::run_window(options, [=] { return std::make_unique<MenusViewApp>(light, menu); });
    return result ? 0 : 1;
}
