// tests/app/review/real_servers_test.cpp
// The review page with real language servers, switched on as the language
// bar does, in a folder whose name needs escaping in URIs.
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/review/language_support.hpp"
#include "app/src/project/project_languages.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::git;

// Runs the page against installed language servers and checks one path for each: switch on, open a
// file with a type error, receive that error, hover over a call and jump to its definition. Each
// test writes its sources, commits them, opens the page and leaves the rest to check_server. A
// server that is not installed skips its test. Server replies come in real time, while the hover's
// rest runs on a manual clock. The path here is the top of the source tree, four levels above this
// file.
const fs::path kSourceRoot = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();

class RealServer : public test::ReposTest {
protected:
    void SetUp() override {
        test::ReposTest::SetUp();
        platform::ignore_broken_pipe_signal();
        // An unescaped # would begin a fragment and cut the path short; the space and the accented
        // letter have to be percent-encoded.
        root = test::make_repo(temp / "proj \xC3\xA9 #1");
    }
    // Kept apart from SetUp because each test has to write its own files first; the page then
    // opens on a repository where they are committed.
    void commit_and_open() {
        git(root, {"add", "-A"});
        git(root, {"commit", "-q", "-m", "c"});
        page = new_review_page(root, PageRoot::Repository);
        page.clock = &clock;
    }
    bool frames_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            poll_review_jobs(page);
            take_language_results(page);
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }
    // Rests on the word until its card is known.
    std::optional<HoverEntry> hover(const HoverRequest& request) {
        symbol_hover_step(page, request);
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60); std::chrono::steady_clock::now() < end;) {
            // The first turn already completes the rest and sends the request. Each later turn
            // also adds 301 ms, so after about 50 turns the 15 s limit has passed and grep would
            // answer instead.
            clock.advance(milliseconds(301));
            symbol_hover_step(page, request);
            poll_review_jobs(page);
            take_language_results(page);
            // The stored entry may itself be empty, so a caller gets the same result for a lookup
            // that found nothing and for a timeout.
            if (auto it = page.hover_cache.find(hover_key(request)); it != page.hover_cache.end()) return it->second;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return std::nullopt;
    }
    bool ready() { return page.lsp && lsp::lsp_state(*page.lsp) == lsp::ServerState::Ready; }
    // The line in the request counts from 0 and def_line from 1. A failed assertion leaves only
    // this function, so the tests call it last.
    void check_server(const std::string& name, const std::string& file, const HoverRequest& use, std::uint32_t def_line,
                      const std::string& hover_part) {
        enable_language_support(page);
        ASSERT_FALSE(page.lsp_error) << *page.lsp_error;
        EXPECT_EQ(page.lsp->server_name, name);
        // Also stops when the page has dropped the server, so a failed start is reported at once
        // and not after 60 s.
        ASSERT_TRUE(frames_until([&] { return ready() || !page.lsp; }));
        ASSERT_TRUE(page.lsp) << *page.lsp_error;

        open_review_file(page, root / file, 1);
        ASSERT_TRUE(frames_until([&] { return page.editor && !page.editor->errors.empty(); }))
            << "the type error reaches the editor's errors";
        EXPECT_EQ(page.announced.size(), 1u);

        const std::optional<HoverEntry> card = hover(use);
        ASSERT_TRUE(card);
        EXPECT_NE(card->text.find(hover_part), std::string::npos) << card->text;
        // Grep's entries carry the path of the definition, so an empty path shows where the card
        // came from.
        EXPECT_TRUE(card->def_path.empty()) << "the server answered, not grep";

        // Clears the editor without closing the file towards the server. The jump can then be seen
        // by the editor coming back, and the file must not be announced a second time.
        page.editor.reset();
        HoverRequest click = use;
        click.wants_definition = true;
        symbol_hover_step(page, click);
        ASSERT_TRUE(page.pending_definition);
        ASSERT_TRUE(frames_until([&] { return page.editor.has_value(); }));
        EXPECT_EQ(page.editor->scroll_line, def_line);
        EXPECT_EQ(page.announced.size(), 1u) << "didOpen once per file";
    }
    fs::path root;
    platform::ManualClock clock;
    ReviewPage page;
};

TEST_F(RealServer, Clangd) {
    if (!project::find_login_program("clangd")) GTEST_SKIP() << "clangd is not installed";
    temp.write("proj \xC3\xA9 #1/a.cpp", "// Adds two numbers.\nint add(int a, int b) { return a + b; }\n\nint main() {\n"
                                        "    int sum = add(1, 2);\n    int wrong = \"text\";\n    return sum + wrong;\n}\n");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the commit.
    std::ofstream(root / "compile_commands.json")
        << "[{\"directory\": \"" << root.string() << "\", \"file\": \"a.cpp\", \"command\": \"c++ -std=c++17 -c a.cpp\"}]\n";
    commit_and_open();
    check_server("clangd", "a.cpp", HoverRequest{"add", "a.cpp", 10, 10, 4, 15, "    int sum = add(1, 2);", false, true}, 2,
                 "Adds two numbers.");
}

TEST_F(RealServer, Pyright) {
    const fs::path bin = kSourceRoot / ".cache/pyright/node_modules/.bin";
    if (!fs::exists(bin / "pyright-langserver")) GTEST_SKIP() << "scripts/deps could not fetch pyright";
    // Must come before check_server, which looks the server up by name when it switches support
    // on.
    env.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    temp.write("proj \xC3\xA9 #1/pyproject.toml", "[project]\nname = \"p\"\n");
    temp.write("proj \xC3\xA9 #1/m.py", "def double(n: int) -> int:\n    \"\"\"Twice n.\"\"\"\n    return n * 2\n\n"
                                       "total: int = double(2)\nbroken: int = \"text\"\n");
    commit_and_open();
    check_server("pyright", "m.py", HoverRequest{"double", "m.py", 10, 10, 4, 15, "total: int = double(2)", false, true}, 1,
                 "Twice n.");
}

} // namespace
} // namespace qov::review
