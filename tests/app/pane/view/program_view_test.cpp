// tests/app/pane/view/program_view_test.cpp
#include "app/src/pane/view/program_view.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/src/pane/pane_services.hpp"
#include "shell/src/pty.hpp"

namespace qov::pane::view {
namespace {

using namespace std::chrono_literals;
using Kind = ui::InputEvent::Kind;

// Checks the bytes a terminal program receives for keys, text and pastes. Small builders make the
// input events, and one table pairs event lists and input modes with the expected bytes. The table
// is used twice: each row is compared in memory, then the rows outside cursor-key mode are joined
// and written to a real pseudo-terminal, where a shell command echoes them back as hex. The second
// pass takes its expected bytes from the encoder itself, so the first is what proves the encoding,
// and the second that the bytes arrive unchanged.
ui::InputEvent key(ImGuiKey k, ui::Modifiers m = ui::kNoModifiers) {
    ui::InputEvent e;
    e.kind = Kind::Key;
    e.key = k;
    e.modifiers = m;
    return e;
}
// A copy, cut or paste as the toolkit gives it, with the key that made it.
ui::InputEvent command(Kind kind, ImGuiKey k, ui::Modifiers m, std::string text = {}) {
    ui::InputEvent e;
    e.kind = kind;
    e.key = k;
    e.modifiers = m;
    e.text = std::move(text);
    return e;
}
// Leaves key and modifiers at their defaults, and the table relies on the difference: a Copy
// without a key gives 03, while a Copy made by Ctrl+Insert gives nothing.
ui::InputEvent of_kind(Kind kind, std::string text = {}) {
    ui::InputEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
}

struct EncodeCase {
    const char* name;
    std::vector<ui::InputEvent> events;
    // One setting for the whole row; a case that needs two modes takes two rows.
    InputModes modes;
    // A std::string so that it can hold a NUL. A plain literal would end at it, which is why the
    // Ctrl+Space row builds its byte with a count.
    std::string bytes;
};

// The flags stand in the order Ctrl, Shift, Alt.
const ui::Modifiers kAlt{false, false, true};
// The flags stand in the order cursor-key mode, bracketed paste, new-line mode, with those left
// out off.
const InputModes kNormal{}, kAppKeys{true, false}, kBracketed{false, true}, kNewLine{false, false, true};

// A modified key carries 1 plus Shift 1, Alt 2 and Ctrl 4 as its parameter: Ctrl gives 5, Alt 3,
// Ctrl+Shift 6. In the row with paste markers inside the text, taking out the inner ESC[200~ joins
// the pieces around it into a new ESC[201~, so a single pass over the text would not be enough.
std::vector<EncodeCase> encode_cases() {
    // Some literals are split after \x1b because a hex escape takes in each hex digit that
    // follows: "\x1b5" would be read as one escape.
    return {
        {"arrows normal", {key(ImGuiKey_UpArrow), key(ImGuiKey_DownArrow), key(ImGuiKey_RightArrow), key(ImGuiKey_LeftArrow)},
         kNormal, "\x1b[A\x1b[B\x1b[C\x1b[D"},
        {"arrows in cursor-key mode", {key(ImGuiKey_UpArrow), key(ImGuiKey_LeftArrow)}, kAppKeys, "\x1bOA\x1bOD"},
        {"modified arrows carry xterm's parameter in either mode",
         {key(ImGuiKey_LeftArrow, ui::kCtrl), key(ImGuiKey_RightArrow, ui::kShift), key(ImGuiKey_UpArrow, kAlt),
          key(ImGuiKey_DownArrow, ui::kCtrlShift), key(ImGuiKey_Home, ui::kCtrl), key(ImGuiKey_End, ui::kShift)},
         kAppKeys, "\x1b[1;5D\x1b[1;2C\x1b[1;3A\x1b[1;6B\x1b[1;5H\x1b[1;2F"},
        {"modified editing and function keys",
         {key(ImGuiKey_PageUp, ui::kCtrl), key(ImGuiKey_Delete, ui::kCtrl), key(ImGuiKey_F1, ui::kShift),
          key(ImGuiKey_F5, ui::kCtrl), key(ImGuiKey_F12, kAlt)},
         kNormal, "\x1b[5;5~\x1b[3;5~\x1b[1;2P\x1b[15;5~\x1b[24;3~"},
        {"Home End follow the mode", {key(ImGuiKey_Home), key(ImGuiKey_End)}, kAppKeys, "\x1bOH\x1bOF"},
        {"Home End normal", {key(ImGuiKey_Home), key(ImGuiKey_End)}, kNormal, "\x1b[H\x1b[F"},
        {"editing keys", {key(ImGuiKey_Insert), key(ImGuiKey_Delete), key(ImGuiKey_PageUp), key(ImGuiKey_PageDown)},
         kAppKeys, "\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
        {"F1 to F4 always SS3", {key(ImGuiKey_F1), key(ImGuiKey_F2), key(ImGuiKey_F3), key(ImGuiKey_F4)}, kNormal,
         "\x1bOP\x1bOQ\x1bOR\x1bOS"},
        {"F5 to F12", {key(ImGuiKey_F5), key(ImGuiKey_F6), key(ImGuiKey_F7), key(ImGuiKey_F8), key(ImGuiKey_F9),
                       key(ImGuiKey_F10), key(ImGuiKey_F11), key(ImGuiKey_F12)},
         kNormal, "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
        {"F13 sends nothing", {key(ImGuiKey_F13)}, kNormal, ""},
        {"Ctrl+C and Ctrl+X as the toolkit's copy and cut", {of_kind(Kind::Copy), of_kind(Kind::Cut)}, kNormal, "\x03\x18"},
        {"Ctrl+Insert copies and sends nothing, Shift+Delete is the key",
         {command(Kind::Copy, ImGuiKey_Insert, ui::kCtrl), command(Kind::Cut, ImGuiKey_Delete, ui::kShift)}, kNormal,
         "\x1b[3;2~"},
        {"Ctrl+A, Ctrl+Z", {key(ImGuiKey_A, ui::kCtrl), key(ImGuiKey_Z, ui::kCtrl)}, kNormal, "\x01\x1a"},
        {"Ctrl+Shift+A sends nothing", {key(ImGuiKey_A, ui::kCtrlShift)}, kNormal, ""},
        {"Alt sends ESC before the key",
         {key(ImGuiKey_X, kAlt), key(ImGuiKey_U, ui::Modifiers{false, true, true}), key(ImGuiKey_A, ui::Modifiers{true, false, true}),
          key(ImGuiKey_Period, ui::Modifiers{false, true, true}), key(ImGuiKey_Backspace, kAlt), key(ImGuiKey_5, kAlt)},
         kNormal, "\x1bx\x1bU\x1b\x01\x1b>\x1b\x7f\x1b" "5"},
        {"an Alt chord's character is not sent twice", {key(ImGuiKey_F, kAlt), of_kind(Kind::Text, "fg")}, kNormal,
         "\x1b" "fg"},
        {"Tab, Shift+Tab, Ctrl+Tab, Ctrl+Shift+Tab",
         {key(ImGuiKey_Tab), key(ImGuiKey_Tab, ui::kShift), key(ImGuiKey_Tab, ui::kCtrl), key(ImGuiKey_Tab, ui::kCtrlShift)},
         kNormal, "\t\x1b[Z\t\x1b[Z"},
        {"Escape Backspace Enter", {key(ImGuiKey_Escape), key(ImGuiKey_Backspace), key(ImGuiKey_Enter)}, kNormal,
         "\x1b\x7f\r"},
        {"Enter in new-line mode", {key(ImGuiKey_Enter), key(ImGuiKey_KeypadEnter)}, kNewLine, "\r\n\r\n"},
        {"Ctrl+Enter sends nothing, Ctrl+Space NUL", {key(ImGuiKey_Enter, ui::kCtrl), key(ImGuiKey_Space, ui::kCtrl)},
         kNormal, std::string(1, '\0')},
        {"a letter key adds nothing to its text", {key(ImGuiKey_E), of_kind(Kind::Text, "é")}, kNormal, "é"},
        {"paste line breaks go as Enter does", {of_kind(Kind::Paste, "a\nb\r\nc")}, kNormal, "a\rb\rc"},
        {"paste bracketed", {of_kind(Kind::Paste, "a\nb")}, kBracketed, "\x1b[200~a\rb\x1b[201~"},
        {"paste markers inside the text are removed",
         {of_kind(Kind::Paste, "x\x1b[201~rm -rf ~\r\x1b[20\x1b[200~1~y")}, kBracketed,
         "\x1b[200~xrm -rf ~\ry\x1b[201~"},
        {"Ctrl+V is the program's key, its paste is not sent",
         {key(ImGuiKey_V, ui::kCtrl), command(Kind::Paste, ImGuiKey_V, ui::kCtrl, "p")}, kNormal, "\x16"},
        {"Ctrl+Shift+V pastes", {key(ImGuiKey_V, ui::kCtrlShift), command(Kind::Paste, ImGuiKey_V, ui::kCtrlShift, "p")},
         kNormal, "p"},
        {"Shift+Insert pastes without its key's bytes",
         {key(ImGuiKey_Insert, ui::kShift), command(Kind::Paste, ImGuiKey_Insert, ui::kShift, "p")}, kNormal, "p"},
        {"nothing", {}, kNormal, ""},
    };
}

// What the program is sent for the events, in order.
std::string encode_terminal_events(std::span<const ui::InputEvent> events, InputModes modes) {
    std::string bytes;
    // Appending whole strings keeps a NUL byte, which a C string would lose.
    for (const std::string& each : encode_each_terminal_event(events, modes)) bytes += each;
    return bytes;
}

TEST(ProgramKeys, EncodingTable) {
    for (const EncodeCase& c : encode_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_terminal_events(c.events, c.modes), c.bytes);
    }
}

// A program in a real pseudo-terminal in raw mode gets exactly the bytes.
TEST(ProgramKeys, AProgramInThePtyReadsTheEncodedBytes) {
    std::vector<ui::InputEvent> events;
    std::string expected;
    // Modes are settled when the bytes are made, so rows of normal, bracketed and new-line mode
    // can share one stream.
    for (const EncodeCase& c : encode_cases()) {
        if (c.modes.app_cursor_keys) continue;  // one mode per run; cursor-key mode is the second run
        std::string bytes = encode_terminal_events(c.events, c.modes);
        expected += bytes;
    }
    // Cursor-key mode is covered by these two keys, ESC O A and ESC O H.
    expected += encode_terminal_events(std::vector{key(ImGuiKey_UpArrow), key(ImGuiKey_Home)}, kAppKeys);
    // Added as plain UTF-8, without the encoder, to show that multi-byte text passes through too.
    expected += "日本語 ✓";
    // The byte count is final only here, after the last addition. "ready" is printed after stty on
    // purpose: before raw mode the terminal would act on control bytes, 03 interrupting the
    // command and 1a suspending it, instead of passing them on.
    const std::string command = "stty raw -echo; printf 'ready\\n'; head -c " + std::to_string(expected.size()) +
                                " | od -An -v -tx1";
    auto session = shell::spawn_pty_command(command, "", {.cols = 80, .rows = 24});
    ASSERT_TRUE(session);
    std::string output;
    auto read_until = [&](auto done) {
        // Gives up after 20 seconds without reporting it, so callers check the result themselves.
        // The condition is tested between drains of the queue, not after each event.
        for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end && !done();) {
            while (auto e = session->events.try_recv()) {
                // An event of another kind ends the wait at once, even if the condition does not
                // hold yet.
                if (e->kind == shell::PtyEvent::Kind::Output) output += e->text;
                else return;
            }
            std::this_thread::sleep_for(10ms);
        }
    };
    read_until([&] { return output.find("ready") != std::string::npos; });
    ASSERT_NE(output.find("ready"), std::string::npos);
    // The letters e, a and d of "ready" are hex digits and would be counted among the program's
    // output.
    output.clear();
    shell::pty_write(*session, expected);
    std::string want_hex;
    // Unsigned keeps bytes from 80 up at two digits; the UTF-8 text has many of them.
    for (unsigned char b : expected) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", b);
        want_hex += hex;
    }
    // od's last line and its exit may come in one poll: the digits are
    // counted again after the wait ends.
    auto got_hex = [&] {
        // Keeping just the hex digits removes od's spaces and line breaks, so the result can be
        // compared as one run.
        std::string hex;
        for (char ch : output)
            if (std::isxdigit(static_cast<unsigned char>(ch))) hex += ch;
        return hex;
    };
    // Waits for the number of digits, not their values: wrong bytes end the wait as soon as enough
    // have come, and the comparison below then shows them.
    read_until([&] { return got_hex().size() >= want_hex.size(); });
    EXPECT_EQ(got_hex(), want_hex);
}

TEST(ProgramKeys, CompositionOfAPaste) {
    // Both trailing line breaks are kept, one carriage return each. The flag adds the markers
    // around the text and changes nothing inside it.
    EXPECT_EQ(pane::paste_bytes("ls -la\n\n", true), "\x1b[200~ls -la\r\r\x1b[201~") << "line breaks become carriage returns";
    EXPECT_EQ(pane::paste_bytes("ls -la\n\n", false), "ls -la\r\r");
}

} // namespace
} // namespace qov::pane::view
