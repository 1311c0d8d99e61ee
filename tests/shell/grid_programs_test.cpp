// tests/shell/grid_programs_test.cpp
// Full-screen programs run in a real pseudo-terminal must leave the same
// screen text as tmux (the reference terminal) shows for the same program,
// size, keys and TERM.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "shell/src/grid.hpp"
#include "shell/src/pty.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kCols = 80;
constexpr std::uint16_t kRows = 24;
// A screen counts as settled once unchanged this long; generous for a slow CI.
constexpr auto kQuietTime = 1500ms;
constexpr auto kSettleLimit = 30s;
constexpr auto kPoll = 100ms;
constexpr int kAttempts = 5;
constexpr std::string_view kResizeStep = "<resize>";
constexpr std::uint16_t kResizedCols = 60;
constexpr std::uint16_t kResizedRows = 18;

const std::filesystem::path kProgramFixtures =
    std::filesystem::path(__FILE__).parent_path() / "fixtures" / "grid";

std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Trailing blanks of each row and trailing empty rows are not significant:
// tmux leaves them out of capture-pane as screen_text does.
std::string normalised(const std::string& text) {
    std::string out, line;
    std::vector<std::string> lines;
    for (char c : text + "\n") {
        if (c != '\n') { line += c; continue; }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string hex_bytes(std::string_view bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, " %02x", c);
        out += buf;
    }
    return out;
}

// Polls `read` until its value is not empty and has stayed the same for
// kQuietTime (programs take a while to draw their first screen).
std::string settle(const std::function<std::string()>& read) {
    auto deadline = std::chrono::steady_clock::now() + kSettleLimit;
    std::string last = read();
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPoll);
        std::string now = read();
        if (now != last) {
            last = now;
            quiet_since = std::chrono::steady_clock::now();
        } else if (!now.empty() && std::chrono::steady_clock::now() - quiet_since >= kQuietTime) {
            break;
        }
    }
    return last;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// capture-pane shows a line-drawing cell as its ASCII letter, marked by
// SO ... SI when asked for attributes (-e); the emulator stores the box
// character itself. Drops the attributes' SGR sequences and maps the letters.
std::string plain_text(const std::string& captured) {
    static const std::map<char, std::string> kBoxes = {
        {'j', "┘"}, {'k', "┐"}, {'l', "┌"}, {'m', "└"}, {'n', "┼"}, {'q', "─"},
        {'t', "├"}, {'u', "┤"}, {'v', "┴"}, {'w', "┬"}, {'x', "│"},
    };
    std::string text = std::regex_replace(captured, std::regex("\x1b\\[[0-9;:]*m"), "");
    std::string out;
    bool line_drawing = false;
    for (char c : text) {
        if (c == '\x0e' || c == '\x0f') {
            line_drawing = c == '\x0e';
        } else if (auto box = kBoxes.find(c); line_drawing && box != kBoxes.end()) {
            out += box->second;
        } else {
            out += c;
        }
    }
    return out;
}

// One tmux server on its own socket with a clean configuration.
class TmuxPane {
public:
    TmuxPane(const std::string& command, const std::filesystem::path& cwd)
        : socket_("qov-grid-" + std::to_string(getpid())) {
        run_capture(tmux() + " start-server \\; set-option -g status off \\; new-session -d -x " +
                    std::to_string(kCols) + " -y " + std::to_string(kRows) + " -c " +
                    shell_quoted(cwd.string()) + " " + shell_quoted("TERM=xterm-256color exec " + command));
    }
    ~TmuxPane() { run_capture(tmux() + " kill-server 2>/dev/null"); }

    void resize(std::uint16_t cols, std::uint16_t rows) const {
        run_capture(tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    void send(std::string_view keys) const {
        if (!keys.empty()) run_capture(tmux() + " send-keys -H" + hex_bytes(keys));
    }
    std::string screen() const { return normalised(plain_text(run_capture(tmux() + " capture-pane -p -e"))); }

private:
    std::string tmux() const {
        return "LANG=C.UTF-8 TMUX_TMPDIR=" + shell_quoted(socket_dir_.path().string()) + " tmux -L " + socket_ +
               " -f /dev/null";
    }
    qov::test::TempDir socket_dir_;  // tmux leaves its socket file behind
    std::string socket_;
};

struct Program {
    const char* name;
    std::string command;
    // One screen compared after each entry. kResizeStep instead resizes both
    // terminals to kResizedCols × kResizedRows.
    std::vector<std::string> keys;
    // Masks what differs between two runs of the program (clocks, PIDs).
    std::function<std::string(const std::string&)> mask = [](const std::string& s) { return s; };
};

std::string our_screen(PtySession& session) {
    while (session.events.try_recv().status == platform::RecvStatus::Value) {}  // drain; the screen is what counts
    std::lock_guard lock(session.terminal->mutex);
    return screen_text(session.terminal->terminal.grid);
}

void compare_with_tmux(const Program& program) {
    setenv("LANG", "C.UTF-8", 1);
    // Both run in one scratch copy of the fixtures: editors leave backup files.
    qov::test::TempDir work;
    for (const auto& fixture : std::filesystem::directory_iterator(kProgramFixtures))
        if (fixture.is_regular_file()) std::filesystem::copy_file(fixture.path(), work.path() / fixture.path().filename());
    TmuxPane reference(program.command, work.path());
    auto session = spawn_pty_command(program.command, work.path().string(), {.cols = kCols, .rows = kRows});
    ASSERT_TRUE(session.ok()) << session.error().detail;
    for (std::size_t step = 0; step < program.keys.size(); ++step) {
        SCOPED_TRACE("after keys " + std::to_string(step) + ": " + hex_bytes(program.keys[step]));
        if (program.keys[step] == kResizeStep) {
            pty_resize(*session, {.cols = kResizedCols, .rows = kResizedRows});
            reference.resize(kResizedCols, kResizedRows);
        } else {
            pty_write(*session, program.keys[step]);
            reference.send(program.keys[step]);
        }
        std::string ours, theirs;
        for (int attempt = 0; attempt < kAttempts; ++attempt) {  // a redraw may fall between the reads
            ours = settle([&] { return our_screen(*session); });
            theirs = settle([&] { return reference.screen(); });
            if (program.mask(ours) == program.mask(theirs)) break;
        }
        EXPECT_EQ(program.mask(ours), program.mask(theirs)) << "ours:\n" << ours << "\ntmux:\n" << theirs;
    }
    pty_write(*session, "\x03");
}

std::string mask_digits(const std::string& s) { return std::regex_replace(s, std::regex("[0-9]"), "#"); }

// htop's meters (CPU bars, memory, load, uptime) change between any two
// moments; keep their row count, the process table and the key bar.
std::string mask_htop(const std::string& s) {
    std::size_t table = s.find("USER ");
    if (table == std::string::npos) return s;
    table = s.rfind('\n', table) + 1;
    std::string head = s.substr(0, table);
    std::size_t rows = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
    std::string body = mask_digits(s.substr(table));
    body = std::regex_replace(body, std::regex("# +[SRDI] "), "#  ? ");
    return std::to_string(rows) + " meter rows\n" + body;
}

TEST(GridPrograms, VimMatchesTmux) {
    compare_with_tmux({"vim", "vim -u NONE -N -i NONE -n sample.txt",
                       {"", "G", ":set nu\r", "20ggdd", "o\x1b[A\x1b", ":%s/fox/cat/g\r", "gg\x16jjlld",
                        std::string(kResizeStep), "15G"}});
}

// Wide characters take two columns in both: vim's cursor moves, deletes
// and inserts around them and its wrapped long line land alike.
TEST(GridPrograms, VimOnWideTextMatchesTmux) {
    compare_with_tmux({"vim", "vim -u NONE -N -i NONE -n wide.txt",
                       {"", "jjfXx", "2j0llx", "A 字😀\x1b", "5Gwwi中\x1b", std::string(kResizeStep), "G$"}});
}

TEST(GridPrograms, LsOfWideNamesMatchesTmux) {
    compare_with_tmux({"ls", "sh -c 'mkdir -p names && cd names && touch 中文.txt 日本語のファイル 한국어 😀emoji.md plain.txt "
                             "&& ls -C && exec sleep 60'",
                       {""}});
}

TEST(GridPrograms, LessMatchesTmux) {
    compare_with_tmux({"less", "less sample.txt", {"", " ", "G", "/line 9\r", "g", "-S\r", std::string(kResizeStep), " "}});
}

TEST(GridPrograms, HtopMatchesTmux) {
    compare_with_tmux({"htop", "env HTOPRC=/dev/null htop --no-color --sort-key=PID -d 100 -p 1", {"", "h", " ", "t"}, mask_htop});
}

// top's summary rows change with every refresh; keep their count and the
// process table's layout (number widths vary, so runs of digits and blanks
// collapse).
std::string mask_top(const std::string& s) {
    std::size_t table = s.find("PID USER");
    if (table == std::string::npos) return s;
    table = s.rfind('\n', table) + 1;
    std::string head = s.substr(0, table);
    std::size_t rows = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
    // Sizes carry a unit once they grow (4096 against 4.1m).
    std::string body = std::regex_replace(s.substr(table), std::regex("[0-9.:]+[kmgtp]?"), "#");
    body = std::regex_replace(body, std::regex(" +"), " ");
    // Columns are right-aligned: a five-digit PID leaves no blank before it.
    body = std::regex_replace(body, std::regex("\n "), "\n");
    if (body.starts_with(' ')) body.erase(0, 1);
    body = std::regex_replace(body, std::regex(" [SRDI] "), " ? ");
    return std::to_string(rows) + " summary rows\n" + body;
}

// The nested tmux's status line shows the host name and the clock.
std::string mask_status_clock(const std::string& s) { return mask_digits(s); }

TEST(GridPrograms, NanoMatchesTmux) {
    compare_with_tmux({"nano", "nano --ignorercfiles sample.txt",
                       {"", "\x16", "hello\r", "\x1b[B\x1b[Bxyz", "\x0b", "\x07"}});
}

TEST(GridPrograms, ManMatchesTmux) {
    // Slim Debian images leave the manual pages out.
    if (run_capture("man -w ls 2>/dev/null").empty()) GTEST_SKIP() << "no manual page for ls installed";
    compare_with_tmux({"man", "env MANWIDTH=80 MANPAGER=less man ls", {"", " ", "G", "/sort\r"}});
}

// top watches itself: the threads of any other process (PID 1's come and go
// on a loaded machine) may differ between the two screens.
TEST(GridPrograms, TopMatchesTmux) {
    compare_with_tmux({"top", "sh -c 'exec top -d 100 -p $$'", {"", "c", "H"}, mask_top});
}

TEST(GridPrograms, TmuxInsideMatchesTmux) {
    qov::test::TempDir sockets;  // each nested server's socket, named by its shell's PID
    compare_with_tmux({"tmux",
                       "env -u TMUX TMUX_TMPDIR=" + sockets.path().string() +
                           " tmux -L inner-$$ -f /dev/null new-session -n w 'less sample.txt' \\; "
                           "set-option exit-unattached on",
                       {"", " ", "\x02\"", "\x02%", "\x02z"},
                       mask_status_clock});
}

// Outside a UTF-8 locale programs draw lines with the DEC special graphics set.
// The panes print after the split: less would race the first resize.
TEST(GridPrograms, LineDrawingMatchesTmux) {
    qov::test::TempDir sockets;
    const std::string pane = "'sleep 1; tail -n 30 sample.txt; exec sleep 600'";
    compare_with_tmux({"tmux",
                       "env -u TMUX LC_ALL=C TMUX_TMPDIR=" + sockets.path().string() +
                           " tmux -L inner-$$ -f /dev/null new-session -n w " + pane + " \\; split-window -h " +
                           pane + " \\; set-option exit-unattached on",
                       {"", "\x02\"", "\x02o"},
                       mask_status_clock});
}

} // namespace
} // namespace qov::shell
