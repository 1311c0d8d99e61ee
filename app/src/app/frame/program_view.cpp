// app/src/app/frame/program_view.cpp
#include "app/src/app/frame/program_view.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include "shell/src/grid.hpp"

namespace qov::app {

namespace {

// The program has closed its terminal: what is typed now is meant for the
// prompt that is about to come back.
bool program_input_closed(shell::PtySession& session) {
    std::lock_guard<std::mutex> lock(session.writer->mutex);
    return session.writer->is_closed;
}

// This frame's keys as the bytes a terminal sends, taken out of the input.
// A Ctrl+V that brought a paste gives only the pasted text.
std::string take_program_bytes(ui::Frame& f, std::span<const ui::InputEvent> events) {
    const bool pasting = std::any_of(events.begin(), events.end(),
                                     [](const ui::InputEvent& e) { return e.kind == ui::InputEvent::Kind::Paste; });
    std::string bytes;
    for (const ui::InputEvent& event : events) {
        const bool paste_key = event.kind == ui::InputEvent::Kind::Key && event.key == ImGuiKey_V &&
                               event.modifiers.ctrl && !event.modifiers.shift;
        std::string sent = paste_key && pasting ? std::string() : program_key_bytes(event);
        if (sent.empty() && !paste_key) continue;
        f.consume(event);
        bytes += sent;
    }
    f.consume_text();
    return bytes;
}

} // namespace

// In one write, so a chord's bytes arrive together.
void send_keys_to_program(ui::Frame& f, shell::PtySession& session, std::span<const ui::InputEvent> events) {
    if (std::string bytes = take_program_bytes(f, events); !bytes.empty()) shell::pty_write(session, bytes);
}

void draw_program_screen(ui::Frame& f, Pane& pane, bool focused) {
    pane::InteractiveRun& run = *pane.interactive;
    std::string screen;
    if (run.session.terminal) {
        std::lock_guard<std::mutex> lock(run.session.terminal->mutex);
        screen = shell::screen_text(run.session.terminal->terminal.grid);
    }
    ImGui::PushFont(f.font(ui::TextStyle::Monospace));
    ImGui::TextUnformatted(screen.data(), screen.data() + screen.size());
    ImGui::PopFont();
    if (!focused) return;
    // Kept in order behind what the program never read; both reach the
    // prompt when its exit is seen.
    if (program_input_closed(run.session)) {
        run.typed_after_close += take_program_bytes(f, f.events());
        return;
    }
    send_keys_to_program(f, run.session, f.events());
}

std::string program_key_bytes(const ui::InputEvent& event) {
    using Kind = ui::InputEvent::Kind;
    if (event.kind == Kind::Text || event.kind == Kind::Paste) return event.text;
    // The toolkit turns Ctrl+C and Ctrl+X into its copy and cut commands.
    if (event.kind == Kind::Copy) return "\x03";
    if (event.kind == Kind::Cut) return "\x18";
    if (event.kind != Kind::Key) return {};
    const ImGuiKey key = event.key;
    if (event.modifiers.ctrl && key >= ImGuiKey_A && key <= ImGuiKey_Z)
        return std::string(1, static_cast<char>(key - ImGuiKey_A + 1));
    switch (key) {
    case ImGuiKey_Enter: case ImGuiKey_KeypadEnter: return "\r";
    case ImGuiKey_Backspace: return "\x7f";
    case ImGuiKey_Tab: return "\t";
    case ImGuiKey_Escape: return "\x1b";
    case ImGuiKey_UpArrow: return "\x1b[A";
    case ImGuiKey_DownArrow: return "\x1b[B";
    case ImGuiKey_RightArrow: return "\x1b[C";
    case ImGuiKey_LeftArrow: return "\x1b[D";
    case ImGuiKey_Home: return "\x1b[H";
    case ImGuiKey_End: return "\x1b[F";
    case ImGuiKey_Delete: return "\x1b[3~";
    case ImGuiKey_PageUp: return "\x1b[5~";
    case ImGuiKey_PageDown: return "\x1b[6~";
    default: return {};
    }
}

} // namespace qov::app
