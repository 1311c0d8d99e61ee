// tests/app/review/language_support_test.cpp
// Hovers, jumps and error marks of the review page on a fake clock, against
// the scripted server and git grep in a real repository.
#include <nlohmann/json.hpp>

#include "app/src/review/language_support.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/project/project_languages.hpp"
#include "tests/app/repos/git_fixture.hpp"

namespace qov::review {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::git;

// Drives the review page frame by frame while two clocks run. Rests, debounces and timeouts follow
// a manual clock that moves only when a test advances it, while replies from the server process,
// git and cargo arrive in real time and are awaited by polling. A hover or click goes to the
// server first and to grep when the server is missing, silent or has no answer; results land in
// the page's hover cache or open its editor. The scripted server logs what it receives, so tests
// can also check the messages sent. Its path is found from this source file's own place in the
// tree.
const fs::path kServer = fs::path(__FILE__).parent_path().parent_path().parent_path() / "support/lsp_script_server.py";

// A file that does not exist yet reads as empty text, so a test can poll the log before the server
// has created it. It also reads source files back from disk.
std::string log_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a committed repository with one C++ file and a page opened on it, but no server;
// a test that wants one calls start_script and waits for ready. Requests from on() carry a line
// number that selects the scripted server's answer, so it need not match where the text stands in
// the file.
class LanguageSupport : public test::ReposTest {
protected:
    void SetUp() override {
        test::ReposTest::SetUp();
        // The server may exit while the page still writes to its pipe; with the default signal
        // action that write would end the whole test program.
        platform::ignore_broken_pipe_signal();
        root = test::make_repo(temp / "proj");
        temp.write("proj/src/w.cpp", "int widget();\n// Makes widgets.\nstruct widget {};\nint other = widget();\n\n\n");
        git(root, {"add", "-A"});
        git(root, {"commit", "-q", "-m", "w"});
        page = new_review_page(root, PageRoot::Repository);
        // Set after the page is assigned, since the assignment replaces the whole page, and before
        // a test takes its first timed step.
        page.clock = &clock;
    }
    void start_script(const std::string& mode) {
        // Starts the script directly instead of through enable_language_support, which would
        // choose a server by the project's files. That is why lsp_enabled is set by hand below.
        page.lsp = lsp::start_language_server({"script", {"python3", kServer.string(), mode, log.string()}, root});
        ASSERT_TRUE(page.lsp);
        page.lsp_enabled = true;
    }
    // The frame's intake, repeated while real time passes for the server and git.
    bool frames_until(const std::function<bool()>& done) {
        // The limit is real time. The manual clock stands still in this loop, so waiting here
        // never completes a rest or a debounce and never brings a request closer to its timeout.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
            poll_review_jobs(page);
            take_language_results(page);
            if (done()) return true;
            std::this_thread::sleep_for(milliseconds(5));
        }
        return false;
    }
    bool ready() { return page.lsp && lsp::lsp_state(*page.lsp) == lsp::ServerState::Ready; }
    // The line counts from 0, as the language server protocol does. The definition flag turns the
    // hover into a click.
    static HoverRequest on(std::uint64_t line, const std::string& line_text, bool definition = false) {
        return HoverRequest{"widget", "src/w.cpp", 100, 200, line, 6, line_text, definition, true};
    }
    fs::path root;
    fs::path log = temp / "server.log";
    // Declared before the page so that it is destroyed after it: the page holds a pointer to this
    // clock.
    platform::ManualClock clock;
    ReviewPage page;
};

TEST_F(LanguageSupport, HoverAsksAfterARestCachesPerOccurrenceAndFallsBackToGrep) {
    start_script("script");
    ASSERT_TRUE(frames_until([&] { return ready(); }));
    const HoverRequest first = on(0, "int widget();");
    // The first step on a word only starts its rest. The request needs a later step on the same
    // word, once more than 250 ms have passed.
    symbol_hover_step(page, first);
    clock.advance(milliseconds(250));
    symbol_hover_step(page, first);
    EXPECT_FALSE(page.pending_hover) << "250 ms is no rest yet";
    // 250 + 51 makes 301 ms since the pointer arrived, which is enough.
    clock.advance(milliseconds(51));
    symbol_hover_step(page, first);
    ASSERT_TRUE(page.pending_hover);
    const std::int64_t asked = page.pending_hover->id;
    clock.advance(milliseconds(500));
    symbol_hover_step(page, first);
    EXPECT_EQ(page.pending_hover->id, asked) << "one request for a resting pointer";
    // The reply is filed under the request's key, and the next step on that word reads its card
    // from there.
    ASSERT_TRUE(frames_until([&] { return page.hover_cache.contains(hover_key(first)); }));
    HoverStep shown = symbol_hover_step(page, first);
    ASSERT_TRUE(shown.card);
    EXPECT_EQ(shown.card->entry.text, "int widget()\nMakes a widget.");
    // Four less than the 200 that on() passes as the pointer's height.
    EXPECT_EQ(shown.card->y, 196);

    // The same word on another line is its own occurrence; the server has
    // nothing for it, so git grep answers with the comment above the struct.
    const HoverRequest second = on(1, "int other = widget();");
    symbol_hover_step(page, second);
    clock.advance(milliseconds(301));
    symbol_hover_step(page, second);
    ASSERT_TRUE(page.pending_hover);
    ASSERT_TRUE(frames_until([&] { return page.hover_cache.contains(hover_key(second)); }));
    // The cached value is itself optional: a key can be present with no entry, which means the
    // lookup ended and found nothing. So the key and the entry are checked separately.
    const std::optional<HoverEntry>& found = page.hover_cache[hover_key(second)];
    ASSERT_TRUE(found);
    EXPECT_EQ(found->def_path, "src/w.cpp");
    EXPECT_EQ(found->def_line, 3u);
    EXPECT_EQ(found->text, "Makes widgets.");

    // Back on the first: its card at once, nothing asked.
    shown = symbol_hover_step(page, first);
    // No clock advance comes before this step, so the card shows without a new rest.
    EXPECT_TRUE(shown.card);
    EXPECT_FALSE(page.pending_hover);
}

TEST_F(LanguageSupport, ASilentServerGivesWayToGrepAfter15Seconds) {
    start_script("script");
    ASSERT_TRUE(frames_until([&] { return ready(); }));
    const HoverRequest silent = on(5, "  widget");
    symbol_hover_step(page, silent);
    clock.advance(milliseconds(301));
    symbol_hover_step(page, silent);
    ASSERT_TRUE(page.pending_hover);
    clock.advance(std::chrono::seconds(14));
    // A single intake is enough here, as the timeout depends on the manual clock alone and not on
    // anything arriving from a process.
    take_language_results(page);
    ASSERT_TRUE(page.pending_hover) << "still waiting at 14 s";
    // 14 + 1 reaches exactly 15 s since the request was sent, and the limit includes that moment.
    // The same intake drops the request and hands its key to grep.
    clock.advance(std::chrono::seconds(1));
    take_language_results(page);
    EXPECT_FALSE(page.pending_hover);
    EXPECT_EQ(page.grep_key, hover_key(silent));
    ASSERT_TRUE(frames_until([&] { return page.hover_cache.contains(hover_key(silent)); }));
    EXPECT_TRUE(page.hover_cache[hover_key(silent)]);
}

TEST_F(LanguageSupport, CtrlClickOpensTheDefinitionByServerOrByGrep) {
    start_script("script");
    ASSERT_TRUE(frames_until([&] { return ready(); }));
    // A click does not wait for a rest: the clock has not moved, and the request is pending after
    // this one step.
    symbol_hover_step(page, on(0, "int widget();", true));
    ASSERT_TRUE(page.pending_definition);
    ASSERT_TRUE(frames_until([&] { return page.editor.has_value(); }));
    EXPECT_EQ(page.editor->rel_path, "src/w.cpp");
    EXPECT_EQ(page.editor->scroll_line, 4u) << "the server's start line 3, 1-based";

    // Without a server a click looks the symbol up and opens what grep found.
    page.lsp.reset();
    // The editor is cleared so that the wait below can only be met by a new opening.
    page.editor.reset();
    symbol_hover_step(page, on(3, "int other = widget();", true));
    ASSERT_TRUE(frames_until([&] { return page.editor.has_value(); }));
    EXPECT_EQ(page.editor->scroll_line, 3u);
}

TEST_F(LanguageSupport, TheOpenFileIsAnnouncedOnceChangedAfterTheDebounceAndMarkedWithErrors) {
    start_script("script");
    ASSERT_TRUE(frames_until([&] { return ready(); }));
    open_review_file(page, root / "src/w.cpp", 1);
    ASSERT_TRUE(frames_until([&] { return page.editor && !page.editor->errors.empty(); }));
    EXPECT_EQ(page.editor->errors, (EditorErrors{{3, "bad thing"}, {5, "no severity"}})) << "errors only, in order";
    symbol_hover_step(page, on(0, "int widget();"));  // a second didOpen would come from here
    // Lets the hover go out. The log is later searched for it, which shows that the server
    // received a request after the didOpen.
    clock.advance(milliseconds(301));
    symbol_hover_step(page, on(0, "int widget();"));

    page.editor->text += "int more;\n";
    note_editor_edit(page);
    clock.advance(milliseconds(250));
    take_language_results(page);
    EXPECT_TRUE(page.editor->change_pending);
    // The debounce ends after more than 250 ms: at 250 the change is still held, at 251 it is
    // sent. The file was opened as version 0, so this first change carries version 1.
    clock.advance(milliseconds(1));
    take_language_results(page);
    EXPECT_FALSE(page.editor->change_pending);
    EXPECT_EQ(page.editor->version, 1);
    ASSERT_TRUE(frames_until([&] { return log_text(log).find("didChange") != std::string::npos; }));
    // Both messages must be in the log before it is read, or a second didOpen sent ahead of them
    // could be missed.
    ASSERT_TRUE(frames_until([&] { return log_text(log).find("textDocument/hover") != std::string::npos; }));
    const std::string seen = log_text(log);
    // The first and the last match are at the same place, so the word does not occur twice.
    EXPECT_EQ(seen.find("didOpen"), seen.rfind("didOpen")) << "one didOpen per file";
}

// Closing the editor without saving lets the server go back to the disk's
// text; a file opened again is announced again, and its versions only rise.
TEST_F(LanguageSupport, ClosingTellsTheServerAndVersionsKeepRising) {
    start_script("script");
    ASSERT_TRUE(frames_until([&] { return ready(); }));
    open_review_file(page, root / "src/w.cpp", 1);
    ASSERT_TRUE(frames_until([&] { return page.editor && page.announced.size() == 1; }));
    // Each call waits out the debounce, so each edit becomes a didChange of its own. Two edits
    // inside one 250 ms window would not give the separate versions expected below.
    auto edit = [&] {
        page.editor->text += "int more;\n";
        note_editor_edit(page);
        clock.advance(milliseconds(251));
        take_language_results(page);
    };
    edit();
    edit();
    EXPECT_EQ(page.editor->version, 2);
    EXPECT_FALSE(close_review_editor(page)) << "a modified buffer asks first";
    // The second call in a row confirms the first, drops the edits and takes the file off the
    // announced list.
    EXPECT_TRUE(close_review_editor(page));
    EXPECT_TRUE(page.announced.empty());
    open_review_file(page, root / "src/w.cpp", 1);
    ASSERT_TRUE(frames_until([&] { return page.editor && page.announced.size() == 1; }));
    EXPECT_EQ(page.editor->text, log_text(root / "src/w.cpp")) << "the disk's text, not the dropped edits";
    edit();
    // Matches the log's exact spelling, with a space after the colon. This is the last message
    // expected, so the log is complete once it appears.
    ASSERT_TRUE(frames_until([&] { return log_text(log).find("\"version\": 4") != std::string::npos; }));
    std::vector<std::pair<std::string, std::int64_t>> seen;
    std::istringstream lines(log_text(log));
    for (std::string line; std::getline(lines, line);) {
        // The log holds one JSON object per line.
        const nlohmann::json entry = nlohmann::json::parse(line);
        const std::string method = entry.value("method", "");
        // Keeps only didOpen, didChange and didClose. Their entries must have a version key, since
        // looking up a missing key in a const object is not allowed; didClose carries null there
        // and is recorded as -1.
        if (method.starts_with("textDocument/did"))
            seen.emplace_back(method, entry["version"].is_null() ? -1 : entry["version"].get<std::int64_t>());
    }
    // The reopened file starts at 3, not 0: the count goes on from the 2 that the closed editor
    // had reached.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{{"textDocument/didOpen", 0},
                                                                        {"textDocument/didChange", 1},
                                                                        {"textDocument/didChange", 2},
                                                                        {"textDocument/didClose", -1},
                                                                        {"textDocument/didOpen", 3},
                                                                        {"textDocument/didChange", 4}}));
}

TEST_F(LanguageSupport, AStoppedServerSaysSoAndGrepTakesOver) {
    struct Case {
        const char* mode;
        const char* error;
    };
    // "zeros" floods a header line that never ends: over 8 KiB it is a bad frame.
    for (const Case c : {Case{"crash", "script stopped"}, Case{"zeros", "script stopped"},
                         Case{"die", "Couldn't start script \xE2\x80\x94 install it and make sure it's on PATH"}}) {
        SCOPED_TRACE(c.mode);
        // Every mode asks about the same word, so a card or an error kept from an earlier mode
        // could be taken for this one's result.
        page.hover_cache.clear();
        page.lsp_error.reset();
        start_script(c.mode);
        const HoverRequest request = on(0, "int widget();");
        // Only this mode gets as far as ready and stops while a hover is waiting. The other two
        // end before any request is made.
        if (std::string(c.mode) == "crash") {
            ASSERT_TRUE(frames_until([&] { return ready(); }));
            symbol_hover_step(page, request);
            clock.advance(milliseconds(301));
            symbol_hover_step(page, request);
            ASSERT_TRUE(page.pending_hover);
        }
        ASSERT_TRUE(frames_until([&] { return !page.lsp; }));
        EXPECT_EQ(page.lsp_error, c.error);
        if (std::string(c.mode) == "crash") {
            EXPECT_FALSE(page.pending_hover);
            EXPECT_EQ(page.grep_key, hover_key(request)) << "the dropped hover goes to grep";
        }
        // Lets a running grep finish, so its result cannot arrive during the next mode.
        ASSERT_TRUE(frames_until([&] { return !page.grep_rx; }));
    }
}

TEST_F(LanguageSupport, TheLanguageBarsButtonNamesWhyThereIsNoServer) {
    enable_language_support(page);
    // Support counts as switched on even when no server is known, which is what lets grep answer
    // hovers.
    EXPECT_TRUE(page.lsp_enabled);
    EXPECT_EQ(page.lsp_error, "No language server is known for this project \xE2\x80\x94 hover docs use grep");
    EXPECT_EQ(page.server_label, "language tools");

    temp.write("proj/Cargo.toml", "[package]\nname = \"p\"\n");
    ASSERT_TRUE(language_server_for(root));
    EXPECT_EQ(language_server_for(root)->name, "rust-analyzer");
    // The trailing true makes the shell succeed either way, so a missing program shows as empty
    // output and not as a failed command.
    if (test::run_or_fail({"sh", "-c", "rust-analyzer --version >/dev/null 2>&1 && echo yes || true"}).out == "yes\n")
        GTEST_SKIP() << "rust-analyzer is installed here";
    enable_language_support(page);
    // Not on PATH, or a toolchain proxy that exits before it answers.
    ASSERT_TRUE(frames_until([&] { return !page.lsp; }));
    EXPECT_EQ(page.lsp_error, "Couldn't start rust-analyzer \xE2\x80\x94 install it and make sure it's on PATH");
}

// cargo runs the project's build code: only once the language bar's button
// was clicked, and then on each save of a Rust file while no server runs.
// The environment is set before the page's first jobs start: setenv beside
// a thread that spawns a process is a crash.
class CargoCheck : public LanguageSupport {
protected:
    void SetUp() override {
        // The toolchain lives in the account's real home, not the test's.
        const fs::path real_home = ::getpwuid(::getuid())->pw_dir;
        if (fs::exists(real_home / ".rustup")) env.set("RUSTUP_HOME", (real_home / ".rustup").string());
        if (fs::exists(real_home / ".cargo")) env.set("CARGO_HOME", (real_home / ".cargo").string());
        // Keeps cargo off the network; the package written below has no dependencies to fetch.
        env.set("CARGO_NET_OFFLINE", "true");
        LanguageSupport::SetUp();
    }
};

TEST_F(CargoCheck, SavingARustFileRunsCargoCheckOnlyAfterTheClick) {
    if (!project::find_login_program("cargo")) GTEST_SKIP() << "cargo is not installed";
    temp.write("proj/Cargo.toml", "[package]\nname = \"p\"\nversion = \"0.1.0\"\nedition = \"2021\"\n");
    temp.write("proj/src/main.rs", "fn main() {\n    let n: u32 = 1;\n    println!(\"{}\", n);\n}\n");
    open_review_file(page, root / "src/main.rs", 1);
    ASSERT_TRUE(frames_until([&] { return page.editor.has_value(); }));
    page.editor->text = "fn main() {\n    let n: u32 = \"one\";\n    println!(\"{}\", n);\n}\n";
    start_editor_save(page);
    // The buffer stops being modified once the save has finished, so the next line looks at the
    // state after the save and not during it.
    ASSERT_TRUE(frames_until([&] { return !is_modified(*page.editor); }));
    EXPECT_FALSE(page.editor->cargo_checking) << "not before the click";

    enable_language_support(page);  // rust-analyzer, missing or a proxy without it
    ASSERT_TRUE(frames_until([&] { return !page.lsp; }));
    page.editor->text += "\n";
    start_editor_save(page);
    // The check must be seen running first; otherwise the loop below could end at once, before it
    // had started.
    ASSERT_TRUE(frames_until([&] { return page.editor->cargo_checking; }));
    // A build can take longer than the 30 s of frames_until, so this loop allows five minutes. It
    // is a lambda called on the spot, to give the assertion one result.
    ASSERT_TRUE([&] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5); std::chrono::steady_clock::now() < end;) {
            poll_review_jobs(page);
            take_language_results(page);
            if (!page.editor->cargo_checking) return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }());
    ASSERT_EQ(page.editor->errors.size(), 1u);
    EXPECT_EQ(page.editor->errors[0].first, 2u);
    EXPECT_TRUE(page.editor->errors[0].second.starts_with("error[E0308]")) << page.editor->errors[0].second;
}

// Of the five lines only the first is kept: the others are a warning, another file, a path with
// backslashes and a summary with no position. The relative path in the output is matched against
// the end of the open file's full path, and the column is dropped. At most 20 errors are kept, so
// 25 give 20.
TEST(CargoErrors, KeepTheOpenFilesErrorLines) {
    const std::string out = "src/main.rs:10:5: error[E0308]: mismatched types\n"
                            "src/main.rs:11:1: warning: unused\n"
                            "src/lib.rs:3:1: error: other file\n"
                            "src\\main.rs:4:1: error: other separators\n"
                            "error: could not compile `p`\n";
    EXPECT_EQ(cargo_errors_in(out, "/home/u/proj/src/main.rs"), (EditorErrors{{10, "error[E0308]: mismatched types"}}));
    std::string many;
    for (int i = 1; i <= 25; ++i) many += "a.rs:" + std::to_string(i) + ":1: error: e\n";
    EXPECT_EQ(cargo_errors_in(many, "a.rs").size(), 20u);
}

// Markers have a fixed rank that does not depend on when they were written: requirements.txt wins
// although the Makefile is still there. An empty marker file counts too.
TEST(ServerMarkers, TheFirstMarkerInTheRootDecides) {
    test::TempDir dir;
    EXPECT_FALSE(language_server_for(dir.path()));
    dir.write("Makefile", "all:\n");
    EXPECT_EQ(language_server_for(dir.path())->name, "clangd");
    dir.write("requirements.txt", "");
    EXPECT_EQ(language_server_for(dir.path())->command, (std::vector<std::string>{"pyright-langserver", "--stdio"}));
    dir.write("sub/package.json", "{}");
    EXPECT_EQ(language_bar_label(dir.path()), "pyright") << "only the root itself counts";
}

} // namespace
} // namespace qov::review
