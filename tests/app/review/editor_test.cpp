// tests/app/review/editor_test.cpp
#include "app/src/review/editor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace qov::review {
namespace {

namespace fs = std::filesystem;

TEST(EditorWords, IdentifiersAndCompletions) {
    const std::string code = "x = foo_bar(1)";
    EXPECT_EQ(identifier_at_cursor(code, code.find('b')), "foo_bar");
    const std::pair<const char*, std::size_t> none[] = {{"ab", 0}, {"self", 1}, {"9lives", 2}, {"a b", 1}, {"abc", 3}};
    for (const auto& [text, index] : none) EXPECT_EQ(identifier_at_cursor(text, index), std::nullopt) << text;
    EXPECT_EQ(identifier_at_cursor("état", 0), "état");

    EXPECT_EQ(collect_words("parse part pa parse 2pa path", "pa"), (std::vector<std::string>{"parse", "part", "path"}));
    EXPECT_EQ(collect_words("Zeta alpha", ""), (std::vector<std::string>{"Zeta", "alpha"}));
    EXPECT_EQ(collect_words("a1 a2 a3 a4 a5 a6 a7 a8 a9 a10", "a").size(), 8u);
    EXPECT_EQ(word_before_cursor("print", 0), "");
    EXPECT_EQ(word_before_cursor("x prin", 100), "prin");
    EXPECT_EQ(char_to_byte_offset("état", 1), 2u);
    EXPECT_EQ(char_to_byte_offset("ab", 9), 2u);

    OpenFile file;
    file.text = "print process pr";
    refresh_completions(file, 16);
    ASSERT_EQ(file.completions, (std::vector<std::string>{"print", "process"}));
    file.completion_index = 1;
    EXPECT_EQ(accept_completion(file, 16), 21u);
    EXPECT_EQ(file.text, "print process process");
    file.text = "print p";
    refresh_completions(file, 7);
    EXPECT_TRUE(file.completions.empty()) << "one letter opens nothing";
}

// The gutter numbers the highlighted lines: one for an empty text, and one
// for the empty line after a last line feed. A jump puts the caret at the
// start of its line, counted in characters.
TEST(EditorWords, LinesOfTheGutterAndOfAJump) {
    syntax::HighlightedText text = syntax::new_highlighted_text("txt");
    syntax::update_highlighted_text(text, "");
    EXPECT_EQ(text.lines.size(), 1u);
    syntax::update_highlighted_text(text, "a\nb\n");
    EXPECT_EQ(text.lines.size(), 3u);

    EXPECT_EQ(line_start_char("\xC3\xA9t\xC3\xA9\nx\ny", 1), 0u);
    EXPECT_EQ(line_start_char("\xC3\xA9t\xC3\xA9\nx\ny", 2), 4u);
    EXPECT_EQ(line_start_char("\xC3\xA9t\xC3\xA9\nx\ny", 3), 6u);
    EXPECT_EQ(line_start_char("\xC3\xA9t\xC3\xA9\nx\ny", 9), 7u) << "past the last line: the end";
}

// A big file opens with its lines split and is highlighted by a worker;
// an edit meanwhile restarts it from where the edit left things, and the
// end is what one whole pass gives.
TEST(EditorFiles, AWorkerHighlightsWhatTheUiThreadLeaves) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "int value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    OpenFile file = new_open_file("/proj", "/proj/big.cpp", text, 1);
    EXPECT_EQ(file.highlighted.lines.size(), 5001u);
    ASSERT_TRUE(file.highlight_rx);
    auto finished = [&] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
            take_highlight_batches(file);
            if (!syntax::has_stale_lines(file.highlighted)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    file.text.insert(file.text.find("int value_2500"), "/* ");
    rehighlight_open_file(file, 2500);
    ASSERT_TRUE(finished());
    EXPECT_EQ(file.highlighted.runs, syntax::highlight_code(file.text, "cpp"));
}

// Large, binary, special and unreadable files are refused with a line the
// page shows; nothing hangs on a FIFO.
TEST(EditorFiles, ReadingRefusesWhatIsNotText) {
    test::TempDir dir;
    dir.write("ok.rs", "fn main() {}\n");
    dir.write("nul.bin", std::string("ab\0cd", 5));
    {
        std::ofstream big(dir / "big.txt");
        big.seekp((8 << 20) + 1);
        big << 'x';
    }
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_symlink(dir / "ok.rs", dir / "link.rs");

    EXPECT_EQ(std::get<0>(read_editor_file(dir / "ok.rs", 3).text_or_refusal), "fn main() {}\n");
    EXPECT_EQ(std::get<0>(read_editor_file(dir / "link.rs", 3).text_or_refusal), "fn main() {}\n");
    for (const char* name : {"nul.bin", "big.txt", "pipe"})
        EXPECT_EQ(std::get<1>(read_editor_file(dir / name, 1).text_or_refusal),
                  std::string(name) + " is too large or not text \xE2\x80\x94 not opened in the editor");
    EXPECT_EQ(std::get<1>(read_editor_file(dir / "gone.txt", 1).text_or_refusal),
              "Couldn't open gone.txt \xE2\x80\x94 No such file or directory");
}

// A save replaces the link's target, keeping its mode, and leaves the link.
TEST(EditorFiles, SavingWritesThroughALinkAndKeepsTheMode) {
    test::TempDir dir;
    dir.write("real/run.sh", "old\n");
    ASSERT_EQ(::chmod((dir / "real/run.sh").c_str(), 0750), 0);
    fs::create_symlink(dir / "real/run.sh", dir / "run.sh");
    EXPECT_EQ(save_editor_file(dir / "run.sh", "new\n"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir / "run.sh"));
    std::ifstream in(dir / "real/run.sh");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real/run.sh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1) << "no temporary left";

    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directories(dir / "locked");
        dir.write("locked/a.txt", "x");
        ::chmod((dir / "locked").c_str(), 0500);
        EXPECT_EQ(save_editor_file(dir / "locked/a.txt", "y"), "Permission denied");
        ::chmod((dir / "locked").c_str(), 0700);
    }
    EXPECT_EQ(save_editor_file(dir / "missing/a.txt", "y"), "No such file or directory");
}

// A repository can ship links at the names a save used to take for its
// temporary file: the save never writes through one.
TEST(EditorFiles, SavingIgnoresALinkPlantedAtATemporaryName) {
    test::TempDir dir;
    dir.write("repo/main.rs", "old\n");
    dir.write("elsewhere", "keep\n");
    for (pid_t pid = std::max<pid_t>(1, ::getpid() - 50); pid < ::getpid() + 50; ++pid)
        fs::create_symlink(dir / "elsewhere", dir / ("repo/main.rs.qov-save-" + std::to_string(pid)));
    EXPECT_EQ(save_editor_file(dir / "repo/main.rs", "new\n"), std::nullopt);
    EXPECT_FALSE(fs::is_symlink(dir / "repo/main.rs"));
    EXPECT_EQ(test::read_file(dir / "repo/main.rs"), "new\n");
    EXPECT_EQ(test::read_file(dir / "elsewhere"), "keep\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "repo"), fs::directory_iterator()), 101) << "no temporary left";
}

} // namespace
} // namespace qov::review
