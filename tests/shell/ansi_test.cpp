#include "shell/src/ansi.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::shell {
namespace {

// A span as "{<b><i><r><r,g,b></r,g,b>:text}" (flags, colour, background), so
// a whole result reads as one literal.
std::string render(const StyledSpan& span) {
    std::string out = "{";
    if (span.bold) out += "b";
    if (span.italic) out += "i";
    if (span.reverse) out += "r";
    auto rgb = [](const Rgb& c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); };
    if (span.fg) out += rgb(colour_word_rgb(span.fg));
    if (span.bg) out += "/" + rgb(colour_word_rgb(span.bg));
    return out + ":" + std::string(span.text) + "}";
}

std::string render(const SpanList& spans) {
    std::string out;
    for (const StyledSpan& span : spans) out += render(span);
    return out;
}

std::vector<std::string> render(const StyledLines& lines) {
    std::vector<std::string> out;
    for (const StyledLine& line : lines) {
        std::string joined;
        for (const StyledSpan& span : line.spans) joined += span.text;
        EXPECT_EQ(joined, line.text) << "a line's text must equal its spans joined";
        out.push_back(render(line.spans));
    }
    return out;
}

std::string render_joined(const StyledLines& lines) {
    std::string out;
    for (const std::string& line : render(lines)) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// The lines of the input, each rendered, joined by LF.
std::string render_all(std::string_view input) { return render_joined(ansi_lines(input).lines()); }

struct SpanCase {
    const char* name;
    std::string input;
    std::string_view spans;
};

const SpanCase kSpanCases[] = {
    {"plain text is one span", "hello", "{:hello}"},
    {"empty text has no span", "", ""},
    {"bold red then reset", "\x1b[1;31mx\x1b[0my", "{b205,49,49:x}{:y}"},
    {"ESC [ m resets", "\x1b[1;32mx\x1b[my", "{b13,188,121:x}{:y}"},
    {"1; sets bold then resets", "\x1b[1;mx", "{:x}"},
    {"bright colours", "\x1b[90ma\x1b[97mb", "{102,102,102:a}{255,255,255:b}"},
    {"39 and 22 undo colour and bold", "\x1b[1;31ma\x1b[39mb\x1b[22mc", "{b205,49,49:a}{b:b}{:c}"},
    {"the same style again makes no new span", "\x1b[31ma\x1b[31mb", "{205,49,49:ab}"},
    {"256-colour cube", "\x1b[38;5;196mx", "{255,0,0:x}"},
    {"256-colour grey", "\x1b[38;5;244mx", "{128,128,128:x}"},
    {"256-colour low 16", "\x1b[38;5;9mx\x1b[38;5;4my", "{241,76,76:x}{36,114,200:y}"},
    // Out of range and missing values read as the screen reads them, so a
    // block shows the same colour before and after its tail plays on one.
    {"256-colour index clamps, a sign voids the sequence", "\x1b[38;5;256mx\x1b[38;5;-1my", "{238,238,238:xy}"},
    {"true colour clamps", "\x1b[38;2;300;1;2mx", "{255,1,2:x}"},
    {"38;5 without index reads index 0", "\x1b[1;38;5mx", "{b0,0,0:x}"},
    {"38;2 with too few reads 0 for the rest", "\x1b[38;2;1;1mx", "{1,1,0:x}"},
    {"38 followed by another code", "\x1b[38;1mx", "{b:x}"},
    // Backgrounds, reverse video and italics, which `ls` and prompts use.
    {"black on green, as ls shows a sticky folder", "\x1b[30;42mtmp\x1b[0m", "{0,0,0/13,188,121:tmp}"},
    {"bright and reset background", "\x1b[104mx\x1b[49my", "{/59,142,234:x}{:y}"},
    {"48;5 sets the background", "\x1b[48;5;31mx", "{/0,135,175:x}"},
    {"48;2 sets the background", "\x1b[48;2;30;30;30mx", "{/30,30,30:x}"},
    {"48;5;i then bold", "\x1b[48;5;0;1mx", "{b/0,0,0:x}"},
    {"48;2 with too few reads 0 for the rest", "\x1b[1;48;2;1mx", "{b/1,0,0:x}"},
    {"reverse video on and off", "\x1b[7mr\x1b[27mn", "{r:r}{:n}"},
    {"italic on and off", "\x1b[3mi\x1b[23mn", "{i:i}{:n}"},
    {"reset clears every attribute", "\x1b[1;3;7;31;44mx\x1b[0my", "{bir205,49,49/36,114,200:x}{:y}"},
    {"signs and junk void the sequence", "\x1b[+1mx\x1b[1!;31my", "{:xy}"},
    {"an overflowing code saturates and is skipped", "\x1b[1mx\x1b[99999999999999999999;31my", "{b:x}{b205,49,49:y}"},
    {"colon sub-parameters", "\x1b[38:5:196mx\x1b[38:2::1:2:3my", "{255,0,0:x}{1,2,3:y}"},
    {"other CSI vanish", "a\x1b[5nb\x1b[?25hc\x1b[Kd", "{:abcd}"},
    {"CSI cut at the end", "x\x1b[", "{:x}"},
    {"CSI cut in its parameters", "x\x1b[31;", "{:x}"},
    {"lone ESC at the end", "x\x1b", "{:x}"},
    {"OSC title ended by BEL", "\x1b]0;title\x07z", "{:z}"},
    {"OSC title ended by ESC \\", "\x1b]0;title\x1b\\z", "{:z}"},
    {"OSC unfinished", "z\x1b]0;title", "{:z}"},
    {"OSC 8 hyperlink keeps its text", "\x1b]8;;https://x.org/\x1b\\link\x1b]8;;\x1b\\", "{:link}"},
    // Sequences that must vanish whole rather than leave their tail behind.
    {"charset choice ESC ( B", "a\x1b(Bb\x1b)0c\x1b(", "{:abc}"},
    {"keypad modes vanish, cursor save and reverse index act", "a\x1b=b\x1b>c\x1b" "7d\x1b" "8e\x1bMf",
     "{:    f}\n{:abce}"},
    {"OSC cut short by another sequence", "\x1b]0;t\x1b[31mx", "{205,49,49:x}"},
    {"CSI cut short by another sequence", "\x1b[3\x1b[32mx", "{13,188,121:x}"},
    {"private CSI m is no SGR", "\x1b[1mx\x1b[>4;2my", "{b:xy}"},
    {"an endless SGR is void", "\x1b[1mx\x1b[" + std::string(300, '3') + "1my", "{b:xy}"},
    {"DCS string vanishes", "\x1bP+q544e\x1b\\x", "{:x}"},
    {"a control inside an escape acts, the next byte ends the escape", "a\x1b\nbc", "{:a}\n{:c}"},
    {"non-UTF-8 bytes pass through", "\xff\x1b[1m\xfe", "{:\xff}{b:\xfe}"},
    {"characters whole, cut short and malformed keep their bytes", "caf\xc3\xa9 \xe4\xb8\xad\xc3(\xe4\xb8\x1b[1mx",
     "{:caf\xc3\xa9 \xe4\xb8\xad\xc3(\xe4\xb8}{b:x}"},
};

// Fed whole and in two chunks cut at every byte: a sequence or character
// the cut splits resumes with the next chunk, and a sequence that hands the
// rest to the screen is played from its ESC in the chunk before.
TEST(Ansi, SpansOfEscapeSequences) {
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_all(c.input), c.spans);
        const std::string_view input = c.input;
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            LineStore store;
            store.feed(input.substr(0, cut));
            store.feed(input);
            EXPECT_EQ(render_joined(store.lines(input)), c.spans) << "cut at " << cut;
        }
    }
}

// Ended by a line feed, each line reads as it did open, whether the store
// keeps its text as a range of the raw text, as the raw pieces between its
// sequences or as a copy; fed whole and cut at every byte, so a piece may
// come in two chunks and a sequence between pieces may be cut. A second
// copy follows in whatever state the first left.
TEST(AnsiLineStore, FinishedLinesReadAsTheyDidOpen) {
    for (const SpanCase& c : kSpanCases) {
        SCOPED_TRACE(c.name);
        // Long enough that the pieces take less room than the text.
        const std::string start = "a plain start before the text of the case: ";
        const std::string line = start + c.input;
        const std::string input = line + "\n" + line + "\r\n";
        const StyledText whole = ansi_lines(input);
        if (ansi_lines(line).size() != 1 || whole.size() != 2) continue;  // a screen, or lines of their own
        const std::string_view spans = c.spans;
        EXPECT_EQ(render(whole.lines())[0], spans.starts_with("{:") ? "{:" + start + std::string(spans.substr(2))
                                                                      : "{:" + start + "}" + std::string(spans));
        EXPECT_EQ(strip_ansi(input), std::string(whole[0].text) + "\n" + std::string(whole[1].text) + "\n");
        for (std::size_t cut = 1; cut < input.size(); ++cut) {
            LineStore store;
            store.feed(std::string_view(input).substr(0, cut));
            store.feed(input);
            EXPECT_EQ(store.lines(input), whole.lines()) << "cut at " << cut;
        }
    }
}

// Lines as a terminal leaves them: CR goes back to the line's start and
// backspace one character, later text overwrites, erase-in-line clears.
// Every case is also fed in two chunks cut at every byte, as the reader may
// hand it over, and must come out the same.
TEST(Ansi, CarriageReturnAndBackspaceOverwrite) {
    struct Case {
        const char* name;
        std::string_view input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a progress bar ends at its last state", "10%\r55%\r100%\ndone\n", {"{:100%}", "{:done}"}},
        {"CR LF is one break", "a\r\nb\r\n", {"{:a}", "{:b}"}},
        {"a shorter text leaves the rest", "abcdef\rXY", {"{:XYcdef}"}},
        {"CR then LF keeps the line", "done\r\n", {"{:done}"}},
        {"backspace", "abc\bX", {"{:abX}"}},
        {"backspace stops at the line start", "\b\bab\b\b\bX", {"{:Xb}"}},
        {"backspace steps over a whole character", "a\xc3\xa9\bX", {"{:aX}"}},
        {"a wide overwrite replaces characters, not bytes", "\xe2\x82\xac\xe2\x82\xac\rab", {"{:ab}"}},
        {"plain text over a colour keeps the rest coloured", "\x1b[31mred\x1b[0m\rX", {"{:X}{205,49,49:ed}"}},
        {"a colour over plain text", "abcdef\r\x1b[32mXY\x1b[0m", {"{13,188,121:XY}{:cdef}"}},
        {"an overwrite across two runs", "\x1b[31mab\x1b[32mcd\x1b[0m\r\x1b[1mXYZ", {"{b:XYZ}{13,188,121:d}"}},
        {"the same style over itself stays one span", "\x1b[31mabc\rX", {"{205,49,49:Xbc}"}},
        {"erase to the end after CR", "100%\r\x1b[K5%\n", {"{:5%}"}},
        {"erase to the end from the middle", "abcdef\b\b\b\x1b[0KX", {"{:abcX}"}},
        {"erase the whole line keeps the column", "abc\x1b[2KX", {"{:   X}"}},
        {"erase the whole line after CR", "abc\r\x1b[2Kz", {"{:z}"}},
        {"a bar redrawn with colours", "\r\x1b[32m[##  ]\x1b[0m 50%\r\x1b[32m[####]\x1b[0m 100%\n",
         {"{13,188,121:[####]}{: 100%}"}},
        {"CR only within its own line", "a\nb\rc\nd", {"{:a}", "{:c}", "{:d}"}},
        {"a line wiped empty is an empty line", "abc\r\x1b[K\nz", {"", "{:z}"}},
        {"text wiped at the end leaves no line", "abc\r\x1b[K", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(ansi_lines(c.input).lines()), c.lines);
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            LineStore store;
            store.feed(c.input.substr(0, cut));
            store.feed(c.input);
            EXPECT_EQ(render(store.lines(c.input)), c.lines) << "cut at " << cut;
        }
    }
}

// What a terminal shows of controls, marks and coloured blanks: controls
// that draw nothing leave no character, blanks keep their background also
// on a line of nothing else, and marks stay in their letter's text. Fed at
// every cut, as the reader may hand it over; a cursor move plays the same
// on the screen of the last lines.
TEST(Ansi, ControlsMarksAndColouredBlanksAsATerminalShowsThem) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"BEL draws nothing", "bell:\a\n", {"{:bell:}"}},
        {"a failed completion's bells", "ch\a\a\n", {"{:ch}"}},
        {"NUL, SO, SI, ENQ and DEL draw nothing", std::string("a\0b\x0e" "c\x0f\x05\x7f" "d\n", 10), {"{:abcd}"}},
        {"a line of coloured blanks", "\x1b[41m     \x1b[0m\n", {"{/205,49,49:     }"}},
        {"a chart row of blanks", "\x1b[48;5;196m  \x1b[48;5;46m  \x1b[0m\n", {"{/255,0,0:  }{/0,255,0:  }"}},
        {"a 24-bit ramp of blanks", "\x1b[48;2;0;0;0m \x1b[48;2;128;128;128m \x1b[0m\n", {"{/0,0,0: }{/128,128,128: }"}},
        {"combining marks stay on their letter", "e\xcc\x81" "a\xcc\x8a" "n\xcc\x83" "o\xcc\x88\n",
         {"{:e\xcc\x81" "a\xcc\x8a" "n\xcc\x83" "o\xcc\x88}"}},
        {"VT goes down keeping the column", "ab\vc\n", {"{:ab}", "{:  c}"}},
        {"coloured blanks on the played screen", "top\n\x1b[44m   \x1b[0m\n\x1b[2Ax\a\n",
         {"{:xop}", "{/36,114,200:   }"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(ansi_lines(c.input).lines()), c.lines);
        for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
            LineStore store;
            store.feed(std::string_view(c.input).substr(0, cut));
            store.feed(c.input);
            EXPECT_EQ(render(store.lines(c.input)), c.lines) << "cut at " << cut;
        }
    }
}

TEST(Ansi, StripGivesTheTextAsItShows) {
    EXPECT_EQ(strip_ansi("\x1b[31mab\x1b[0m\r\ncd\n"), "ab\ncd\n");
    EXPECT_EQ(strip_ansi("10%\r100%\nlast"), "100%\nlast");
    EXPECT_EQ(strip_ansi("abc\bX\n\n"), "abX\n\n");
    EXPECT_EQ(strip_ansi(""), "");
}

struct LinesCase {
    const char* name;
    std::string_view input;
    std::vector<std::string> lines;
};

TEST(Ansi, LinesSplitAtLineFeeds) {
    const LinesCase cases[] = {
        {"final LF adds no line", "a\n", {"{:a}"}},
        {"blank line kept in the middle", "a\n\nb", {"{:a}", "", "{:b}"}},
        {"a lone LF is one empty line", "\n", {""}},
        {"empty input, no lines", "", {}},
        {"only escapes, no lines", "\x1b[31m\x1b[0m", {}},
        {"a style carries across lines", "\x1b[31mab\ncd\x1b[0m\n", {"{205,49,49:ab}", "{205,49,49:cd}"}},
        {"styles split within a line", "x\x1b[1my\nz", {"{:x}{b:y}", "{b:z}"}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(ansi_lines(c.input).lines()), c.lines);
    }
}

// --- Output captured from real programs --------------------------------

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::optional<StyledSpan> find_span(const StyledText& lines, std::string_view text) {
    for (const StyledLine& line : lines)
        for (const StyledSpan& span : line.spans)
            if (span.text == text) return span;
    return std::nullopt;
}

void expect_clean(const std::string& stripped) {
    EXPECT_EQ(stripped.find('\x1b'), std::string::npos);
    EXPECT_EQ(stripped.find('\r'), std::string::npos);
    for (const char* remains : {"[0m", "[m", "[K", "(B", "]0;", "]8;", "[?2004"})
        EXPECT_EQ(stripped.find(remains), std::string::npos) << remains;
}

// Palette words: SGR 30 + i gives i + 1.
constexpr std::uint32_t kBlue = 5, kCyan = 7, kGreen = 3, kRed = 2, kYellow = 4;

class AnsiRealOutput : public test::TempDirTest {};

TEST_F(AnsiRealOutput, LsColoursMatchPlainListing) {
    std::filesystem::create_directory(temp / "dir");
    temp.write("plain.txt", "x");
    temp.write("run.sh", "#!/bin/sh\n");
    std::filesystem::permissions(temp / "run.sh", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink("plain.txt", temp / "link");
    const std::string ls = "cd " + quoted(temp.path()) + " && LS_COLORS='di=01;34:ln=01;36:ex=01;32' ls -1 ";

    const std::string colored = run(ls + "--color=always");
    ASSERT_NE(colored.find('\x1b'), std::string::npos) << "ls wrote no colour";
    EXPECT_EQ(strip_ansi(colored), run(ls + "--color=never"));
    const auto lines = ansi_lines(colored);
    ASSERT_EQ(lines.size(), 4u);
    const std::pair<const char*, std::uint32_t> colours[] = {{"dir", kBlue}, {"link", kCyan}, {"run.sh", kGreen}};
    for (const auto& [name, rgb] : colours) {
        const std::optional<StyledSpan> span = find_span(lines, name);
        ASSERT_TRUE(span) << name;
        EXPECT_TRUE(span->bold) << name;
        EXPECT_EQ(span->fg, rgb) << name;
    }
    EXPECT_EQ(render(lines[2].spans), "{:plain.txt}");
}

TEST_F(AnsiRealOutput, GrepMatchesAreBoldRed) {
    const std::string colored = run("echo 'foo bar foo' | GREP_COLORS='ms=01;31' grep --color=always foo");
    EXPECT_EQ(render(ansi_lines(colored).lines()), std::vector<std::string>{"{b205,49,49:foo}{: bar }{b205,49,49:foo}"});
}

TEST_F(AnsiRealOutput, PrintfColoursAndTitle) {
    const std::string out = run("printf '\\033]0;my title\\007\\033[38;5;208morange\\033[38;2;10;20;30m deep\\033[0m\\n'");
    EXPECT_EQ(render(ansi_lines(out).lines()), std::vector<std::string>{"{255,135,0:orange}{10,20,30: deep}"});
}

TEST_F(AnsiRealOutput, TputSgr0LeavesNoCharsetSelection) {
    const std::string out = run("TERM=xterm-256color; export TERM; tput bold; printf B; tput sgr0; printf after");
    ASSERT_NE(out.find("\x1b(B"), std::string::npos) << "tput sgr0 no longer selects the charset";
    EXPECT_EQ(render(ansi_lines(out).lines()), std::vector<std::string>{"{b:B}{:after}"});
}

TEST_F(AnsiRealOutput, GitLogMatchesPlainLog) {
    const std::string git = "cd " + quoted(temp.path()) +
                            " && GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_AUTHOR_DATE=2020-01-01T00:00:00Z"
                            " GIT_COMMITTER_DATE=2020-01-01T00:00:00Z git -c user.name=t -c user.email=t@e ";
    run(git + "init -q -b main && " + git + "commit -q --allow-empty -m first");
    const std::string colored = run(git + "log --decorate --color=always");
    ASSERT_NE(colored.find('\x1b'), std::string::npos);
    const std::string stripped = strip_ansi(colored);
    EXPECT_EQ(stripped, run(git + "log --decorate --color=never"));
    expect_clean(stripped);
    const auto lines = ansi_lines(colored);
    ASSERT_FALSE(lines.empty());
    ASSERT_FALSE(lines[0].spans.empty());
    EXPECT_TRUE(lines[0].spans[0].text.starts_with("commit "));
    EXPECT_EQ(lines[0].spans[0].fg, kYellow);
}

TEST_F(AnsiRealOutput, GccDiagnosticsWithLinksMatchPlainDiagnostics) {
    temp.write("bad.c", "int main(void) { int unused; return x; }\n");
    const std::string gcc = "cd " + quoted(temp.path()) + " && gcc -fsyntax-only -Wall bad.c 2>&1 ";
    const std::string colored = run(gcc + "-fdiagnostics-color=always -fdiagnostics-urls=always");
    ASSERT_NE(colored.find("\x1b]8;;"), std::string::npos) << "gcc wrote no hyperlink";
    const std::string stripped = strip_ansi(colored);
    EXPECT_EQ(stripped, run(gcc + "-fdiagnostics-color=never -fdiagnostics-urls=never"));
    expect_clean(stripped);
    const StyledText lines = ansi_lines(colored);
    const std::optional<StyledSpan> error = find_span(lines, "error: ");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->bold);
    EXPECT_EQ(error->fg, kRed);
}

// An interactive bash in a real pseudo-terminal: bracketed-paste switches, a
// window title and a coloured prompt.
TEST_F(AnsiRealOutput, BashPromptWithTitle) {
    const std::string bash =
        "env -i HOME=" + quoted(temp.path()) + " TERM=xterm-256color "
        "PS1='\\[\\e]0;qov title\\a\\]\\[\\e[01;32m\\]qov\\[\\e[00m\\]:\\[\\e[01;34m\\]~\\[\\e[00m\\]\\$ ' "
        "bash --norc --noprofile -i";
    const std::string out = run("printf 'exit\\n' | script -q -c \"" + bash + "\" /dev/null");
    ASSERT_NE(out.find("\x1b]0;qov title"), std::string::npos) << out;
    const std::string stripped = strip_ansi(out);
    expect_clean(stripped);
    EXPECT_NE(stripped.find("qov:~$ exit"), std::string::npos) << stripped;
    const StyledText lines = ansi_lines(out);
    const std::optional<StyledSpan> user = find_span(lines, "qov");
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->bold);
    EXPECT_EQ(user->fg, kGreen);
}

} // namespace
} // namespace qov::shell

namespace qov::shell {
namespace {

// A tab moves to the next multiple of eight columns, over what stands there
// and past the end with blanks; wide characters count two columns.
TEST(AnsiTabs, MoveToMultiplesOfEight) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\tb\n12345678\tc\n", "a       b\n12345678        c\n"},
        {"\tx", "        x"},
        {"abcdefghij\rab\tZ", "abcdefghZj"},
        {"\xe4\xb8\xad\tx", "\xe4\xb8\xad      x"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(strip_ansi(text), shown) << text;
}

TEST(AnsiUnderline, KeptUntilTurnedOff) {
    const StyledText lines = ansi_lines("a\x1b[4mb\x1b[24mc\x1b[21md\x1b[0me");
    ASSERT_EQ(lines.size(), 1u);
    std::string underlined;
    for (const StyledSpan& span : lines[0].spans)
        if (span.underline) underlined += span.text;
    EXPECT_EQ(underlined, "bd");
}

// A cut between lines that start in a colour carried over their line feed:
// the kept lines keep their styles without being styled again, and stand as
// the new raw text styled afresh would have them.
TEST(AnsiLineStore, CutsCarryEveryKindOfStyleOverThem) {
    const std::string_view styles[] = {"0", "31", "1;95", "38;5;208", "48;2;10;20;30;3;4;7", "104"};
    for (const std::string_view head_end : styles) {
        for (const std::string_view cut_end : styles) {
            SCOPED_TRACE(std::string(head_end) + " / " + std::string(cut_end));
            const std::string head = "head \x1b[" + std::string(head_end) + "mhot\n";
            const std::string gone = "middle \x1b[" + std::string(cut_end) + "mgone\n";
            std::string raw = head + gone + "kept in it\x1b[0m\nlast\n\x1b[3";
            LineStore store;
            store.feed(raw);
            std::vector<std::string> expected = render(store.lines(raw));
            ASSERT_EQ(expected.size(), 4u);
            expected[1] = "{:marker}";
            ASSERT_TRUE(store.replace_lines(raw, head.size(), head.size() + gone.size(), "marker"));
            EXPECT_EQ(render(store.lines(raw)), expected);
            raw += "2mgreen\n";  // the sequence cut at the end goes on
            store.feed(raw);
            EXPECT_EQ(store.lines(raw), ansi_lines(raw).lines());
        }
    }
}

TEST(AnsiLineStore, CutsInsideALineChangeNothing) {
    std::string raw = "one\ntwo\nthree\n";
    LineStore store;
    store.feed(raw);
    const std::string before = raw;
    EXPECT_FALSE(store.replace_lines(raw, 4, 6, "marker")) << "the cut ends inside a line";
    EXPECT_FALSE(store.replace_lines(raw, 2, 8, "marker")) << "the cut starts inside a line";
    EXPECT_FALSE(store.replace_lines(raw, 4, 40, "marker")) << "the cut runs past what was styled";
    EXPECT_EQ(raw, before);
    EXPECT_EQ(store.lines(raw), ansi_lines(raw).lines());
}

// Thousands of distinct colours, each met again later, in a store fed in
// chunks and in copies of it: every word keeps its own colour.
TEST(AnsiLineStore, ManyDistinctColoursKeepTheirOwn) {
    constexpr int kColours = 5000;
    std::string raw;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kColours; ++i)
            raw += "\x1b[38;2;" + std::to_string(i >> 8) + ";" + std::to_string(i & 255) + ";" + std::to_string(round) +
                   "mw" + (i % 10 == 9 ? "\n" : " ");
    LineStore store;
    for (std::size_t at = 0; at < raw.size(); at += 4093) {
        store.feed(std::string_view(raw).substr(0, std::min(raw.size(), at + 4093)));
        if (at % 3 == 0) store = LineStore(store);  // a copy goes on without its lookup
    }
    const StyledLines lines = store.lines(raw);
    ASSERT_EQ(lines.size(), 2u * kColours / 10);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const StyledLine line = lines[l];
        const SpanList& spans = line.spans;
        ASSERT_EQ(spans.size(), 10u);
        for (std::size_t k = 0; k < spans.size(); ++k) {
            const std::size_t word = l * 10 + k, i = word % kColours, round = word / kColours;
            const std::uint32_t want = 0x80000000u | static_cast<std::uint32_t>((i >> 8) << 16 | (i & 255) << 8 | round);
            ASSERT_EQ(spans[k].fg, want) << "line " << l << " span " << k;
        }
    }
}

} // namespace
} // namespace qov::shell
