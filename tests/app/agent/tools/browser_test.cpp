// tests/app/agent/tools/browser_test.cpp
#include "app/src/agent/tools/browser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "platform/src/browser_discovery.hpp"
#include "platform/src/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built from the path the compiler was given for this source, so the test needs the source tree to
// be still reachable under that path when it runs.
const fs::path kPagesScript = fs::path(__FILE__).parent_path() / "fixtures/browser_pages.py";

TEST(DomToText, Documents) {
    struct Case {
        const char* name;
        std::string_view document;
        std::string_view text;
    };
    // Entities are decoded in a single pass, so &amp;lt; ends as &lt; and not as <. A script that
    // is never closed swallows the rest of the document. A <pre> breaks the line on both sides and
    // <li> only where it opens, while <td>, <h5> and <hr> do not break it, which gives "cdef" and
    // "gh". However many breaks follow each other, at most one blank line remains.
    const Case kCases[] = {
        {"paragraphs", "<p>Hello   <b>world</b></p><p>Two</p>", "Hello world\n\nTwo"},
        {"entities once", "<head><title>T</title></head><body>A &amp;lt; B</body>", "A &lt; B"},
        {"entities", "<p>&amp;amp; &lt;b&gt; &quot;q&quot; it&#39;s&nbsp;x &copy; &amp</p>", "&amp; <b> \"q\" it's x &copy; &amp"},
        {"header counts as head", "<header>Menu</header><div>Body</div>", "Body"},
        {"script", "<script>var a = 1 < 2;</script>Text", "Text"},
        {"unclosed script", "Before<script>var a = 1;<p>never", "Before"},
        {"upper-case tags", "<STYLE>p{}</STYLE><SVG><text>x</text></SVG>Seen<NOSCRIPT>no</noscript>", "Seen"},
        {"line breaks collapse", "x<br><br><br>y", "x\n\ny"},
        {"block prefixes", "a<pre>b</pre>c<td>d</td><h5>e</h5><hr>f<li>g</li>h", "a\nb\ncdef\ngh"},
        {"unicode white space", "<p>\xC2\xA0 one\xE2\x80\x83\xE3\x80\x80two \xE2\x80\xA8</p>", "one two"},
        {"no leading blank line", "<div><p>\n  </p><p>Text</p></div>", "Text"},
        {"unclosed tag", "Text<p", "Text"},
        {"nothing visible", "<html><head><title>T</title></head><body> </body></html>", ""},
        {"multi-byte text", "<p>Grüße, 世界</p>", "Grüße, 世界"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dom_to_text(c.document), c.text);
    }
}

TEST(CheckBrowserUrl, SchemesAndBlanks) {
    // An empty result means the address is accepted; otherwise it holds the message for the model.
    // Blanks around the address are ignored.
    EXPECT_FALSE(check_browser_url("https://site.example/"));
    EXPECT_FALSE(check_browser_url("  http://127.0.0.1:8000/ "));
    for (const char* url : {"HTTPS://site.example/", "file:///etc/passwd", "", "--user-data-dir=/x http://a/"})
        EXPECT_EQ(check_browser_url(url), "<browser: url must start with http:// or https://>") << url;
}

class ScreenshotPath : public test::TempDirTest {};

TEST_F(ScreenshotPath, Paths) {
    const fs::path cwd = temp / "proj";
    fs::create_directories(cwd / "sub");
    // Holds the normalised path, so one text serves the three cases that reach temp/x.png by
    // different routes.
    const std::string outside = "<browser_screenshot: refused — " + (temp / "x.png").string() +
                                " is outside the working directory. Write the PNG somewhere under " + cwd.string() + ".>";
    struct Case {
        std::string path;
        std::string expected;  // the path, or the refusal
        bool is_refused;
    };
    // Dots are resolved before the folder check, so sub/../../x.png is outside although it begins
    // inside. proj2 begins with the same letters as proj, so whole path components have to be
    // compared, not text. Going up from the root stays at the root, which turns /../../x.png into
    // /x.png. The suffix matches in either case and is kept as written, and a file named just .png
    // has no suffix.
    const Case kCases[] = {
        {"shots/home.png", (cwd / "shots/home.png").string(), false},
        {"./a/./b/../c.png", (cwd / "a/c.png").string(), false},
        {(cwd / "sub/../a.PNG").string(), (cwd / "a.PNG").string(), false},
        {"  b.Png  ", (cwd / "b.Png").string(), false},
        {"../x.png", outside, true},
        {"sub/../../x.png", outside, true},
        {(temp / "x.png").string(), outside, true},
        {(temp / "proj2/x.png").string(),
         "<browser_screenshot: refused — " + (temp / "proj2/x.png").string() +
             " is outside the working directory. Write the PNG somewhere under " + cwd.string() + ".>",
         true},
        {"/../../x.png",
         "<browser_screenshot: refused — /x.png is outside the working directory. Write the PNG somewhere under " +
             cwd.string() + ".>",
         true},
        {"notes.txt",
         "<browser_screenshot: refused — " + (cwd / "notes.txt").string() +
             " is not a .png. A screenshot would overwrite it with image bytes.>",
         true},
        {".png",
         "<browser_screenshot: refused — " + (cwd / ".png").string() +
             " is not a .png. A screenshot would overwrite it with image bytes.>",
         true},
        {"", "<browser_screenshot: no path given>", true},
        {" \t ", "<browser_screenshot: no path given>", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        auto checked = check_screenshot_path(c.path, cwd);
        // Stops before a result is read from the wrong side, as error() is only meant for a
        // refusal and the path only for a success.
        ASSERT_EQ(checked.ok(), !c.is_refused);
        if (c.is_refused) EXPECT_EQ(checked.error().text, c.expected);
        else EXPECT_EQ(checked->string(), c.expected);
    }
}

TEST_F(ScreenshotPath, SymlinkedWorkingDirectory) {
    fs::create_directories(temp / "real");
    fs::create_directory_symlink(temp / "real", temp / "link");
    const fs::path cwd = temp / "link";
    // Under the folder as the turn names it, and as the links resolve.
    EXPECT_EQ(check_screenshot_path("a.png", cwd)->string(), (cwd / "a.png").string());
    // A path given by the folder's real name is accepted too, and comes back as asked, not
    // rewritten to the link.
    EXPECT_EQ(check_screenshot_path((temp / "real/b.png").string(), cwd)->string(), (temp / "real/b.png").string());
    // The slash at the end is dropped, so the result names a file.
    EXPECT_EQ(check_screenshot_path((cwd / "c.png").string() + "/", cwd)->string(), (cwd / "c.png").string());
    // This lies beside both the link and its target, so neither name of the folder covers it.
    EXPECT_FALSE(check_screenshot_path((temp / "c.png").string(), cwd));
    // A missing working directory still accepts what lies under its name.
    EXPECT_TRUE(check_screenshot_path("d.png", temp / "gone"));
}

// A process started for a test, killed with its group at the end.
class Child {
public:
    // A failed start is not reported here. process_ then stays empty, first_line() returns an
    // empty text, and the port check in RealBrowser::SetUp fails with its message.
    explicit Child(std::vector<std::string> argv) {
        platform::SpawnOptions options;
        options.argv = std::move(argv);
        options.stdin_mode = platform::StdioMode::Null;
        options.stdout_mode = platform::StdioMode::Pipe;
        auto started = platform::spawn_process(options);
        if (started) process_ = std::move(*started);
    }
    // The wait after the kill reaps the child, which would otherwise stay a zombie until the test
    // program ends.
    ~Child() {
        if (!process_.child) return;
        platform::kill_process_tree(process_);
        platform::wait_process(process_);
    }
    // A copy would kill and wait for the same process a second time.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Blocks until a line feed or the end of the output, and returns what came before it without
    // the line feed. Reading one byte at a time takes nothing beyond the first line out of the
    // pipe.
    std::string first_line() {
        std::string line;
        char c = 0;
        while (process_.stdout_pipe.is_open() && ::read(process_.stdout_pipe.get(), &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

private:
    platform::Process process_;
};

// A process's file under /proc, empty once it is gone. A process that ends
// while its file is read makes the read fail (ESRCH), which a stream
// reports by throwing.
std::string proc_file(const fs::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A process may vanish between listing /proc and opening its file, so a failed open counts as
    // gone, not as an error.
    if (fd < 0) return text;
    char buffer[4096];
    // Files under /proc report no useful size, so this reads until nothing more comes. A failing
    // read also ends the loop and keeps what was read so far.
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Processes whose command line names one of this test's profile folders.
std::vector<int> browsers_of_this_test() {
    // The test's own process id keeps browsers of tests running in parallel out of the count. The
    // dash at the end stops id 12 from matching 123.
    const std::string mark = "qov-browser-" + std::to_string(::getpid()) + "-";
    std::vector<int> found;
    std::error_code error;
    // Entries that are not processes have no cmdline inside, so proc_file gives an empty text and
    // they are passed over.
    for (const auto& entry : fs::directory_iterator("/proc", error))
        if (proc_file(entry.path() / "cmdline").find(mark) != std::string::npos)
            found.push_back(std::atoi(entry.path().filename().c_str()));
    return found;
}

// Alive and not a zombie waiting for init to reap it.
bool is_running(int pid) {
    const std::string text = proc_file("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty()) return false;
    // The line reads like "12 (sh) Z 1". The name in brackets may itself hold blanks or brackets,
    // so the search is for the last one. Here it is at 6, which puts the state letter at 8.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<fs::path> folders_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& image) {
    const std::string bytes = test::read_file(image);
    // A PNG opens with an 8-byte signature, then 4 bytes of length and 4 of chunk type, so the
    // width is at 16 and the height at 20. Anything under 24 bytes or with another start gives 0
    // by 0, which no test asks for.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        // The most significant byte comes first: 00 00 02 80 gives 2 * 256 + 128 = 640. Without
        // the cast a byte from 0x80 up could turn negative where char is signed and spoil the
        // higher bits.
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

// Real Chromium on pages served by python3 on loopback. Each test gets a
// temporary folder of its own as TMPDIR, so every profile folder a call
// leaves behind would show there.
class RealBrowser : public test::TempDirTest {
protected:
    void SetUp() override {
        const auto browser = platform::resolve_browser_path("chromium", platform::read_browser_lookup_env());
        ASSERT_TRUE(browser) << "chromium is not installed (scripts/deps installs it)";
        setup.browser = *browser;
        // Short, so that the browser's socket fits under the profile folder.
        char name[] = "/tmp/qbXXXXXX";
        // mkdtemp writes the chosen name over the X's, so name has to be a writable array and not
        // a string literal.
        ASSERT_TRUE(::mkdtemp(name));
        tmp = name;
        // The old value is copied before setenv, since the pointer from getenv may no longer be
        // valid after it.
        const char* old = std::getenv("TMPDIR");
        if (old) old_tmpdir = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        // Waits for the page server to print its port, so no test asks for a page before that.
        port = pages.first_line();
        ASSERT_FALSE(port.empty()) << "the page server did not start";
    }
    // Runs after each test of this fixture, so every call to the real browser is also checked for
    // leftovers. The folder check has to come before remove_all, which would hide them.
    void TearDown() override {
        EXPECT_EQ(browsers_of_this_test(), std::vector<int>{}) << "a browser process of a call is left";
        EXPECT_EQ(folders_in(tmp), std::vector<fs::path>{}) << "a profile folder is left";
        // An unset TMPDIR is unset again and not left as an empty text, which is a different thing
        // to programs that read it.
        if (old_tmpdir) ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(tmp, ignored);
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + port + path; }

    fs::path tmp;
    std::optional<std::string> old_tmpdir;
    // Started while the fixture is constructed, so before SetUp, and killed when the fixture is
    // destroyed. Each test therefore has a server and a port of its own.
    Child pages{{"python3", kPagesScript.string()}};
    std::string port;
    BrowserSetup setup;
};

TEST_F(RealBrowser, SnapshotShowsTextAddedByScript) {
    // The second line is there only if the page's script ran before the document was taken.
    EXPECT_EQ(exec_browser_snapshot(url("/"), setup).text, "Static line\n\nAdded by script");
}

TEST_F(RealBrowser, SnapshotReadsADocumentLargerThanThePipe) {
    // A pipe holds a limited amount. If the call waited for the browser to exit before reading,
    // the browser would block on its write and neither would go on.
    EXPECT_EQ(exec_browser_snapshot(url("/big"), setup).text, "END-MARK");
}

TEST_F(RealBrowser, SnapshotCutsAt24000Characters) {
    const std::string text = exec_browser_snapshot(url("/long"), setup).text;
    const std::string marker = "\n…[truncated at 24KB]";
    ASSERT_TRUE(text.ends_with(marker)) << text.substr(0, 200);
    // The marker comes on top of the 24,000 characters. With 102 for each paragraph and its line
    // feeds, the text holds 235 whole paragraphs and 30 characters of the next, so the cut does
    // not look for a paragraph's end.
    const std::string kept = text.substr(0, text.size() - marker.size());
    EXPECT_EQ(kept.size(), 24000u);
    // 100 characters a paragraph, two line feeds between paragraphs.
    EXPECT_TRUE(kept.starts_with("00000" + std::string(95, 'a') + "\n\n00001")) << kept.substr(0, 120);
}

TEST_F(RealBrowser, PageWithoutVisibleText) {
    EXPECT_EQ(exec_browser_snapshot(url("/blank"), setup).text, "<browser: page rendered but has no visible text>");
}

TEST_F(RealBrowser, ScreenshotIsAPngOfTheAskedSize) {
    // Neither proj nor shots exists yet, so the call has to create the folders itself.
    const fs::path image = temp / "proj/shots/home.png";
    const std::string text = exec_browser_screenshot(url("/"), image, 640, 360, setup).text;
    ASSERT_TRUE(fs::exists(image)) << text;
    EXPECT_EQ(text, "wrote " + image.string() + " (" + std::to_string(fs::file_size(image)) +
                        " bytes, 640x360). Use view_image to look at it.");
    // Read from the image's own header, because the answer's text would show the asked size even
    // for an image of another size.
    EXPECT_EQ(png_size(image), std::make_pair(640u, 360u));
}

TEST_F(RealBrowser, NeverAnsweringPageStopsAtTheLimit) {
    setup.run_limit = 3s;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_browser_snapshot(url("/hang"), setup).text, "<browser: page did not finish loading within 3s>");
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the page was given its full time. The upper one leaves room for
    // ending the browser and removing its profile folder.
    EXPECT_GE(took, 3s);
    EXPECT_LT(took, 15s);
    // TearDown checks that no browser process and no profile folder is left.
}

class FakeBrowser : public test::TempDirTest {
protected:
    // A shell script standing in for the browser.
    BrowserSetup fake(const std::string& body) {
        const fs::path script = temp.write("browser.sh", "#!/bin/sh\n" + body + "\n");
        // The script is started directly as a program, so it needs the execute permission.
        fs::permissions(script, fs::perms::owner_all);
        BrowserSetup setup;
        setup.browser = script;
        // Bounds each test with a script that hangs, and is the value the time check in
        // HelpersLeftRunningAreKilled relies on.
        setup.run_limit = 5s;
        return setup;
    }
};

TEST_F(FakeBrowser, NoBrowserOrBadUrl) {
    // A default setup names no browser, which is the state that leads to the "unavailable" answer.
    BrowserSetup none;
    const std::string unavailable =
        "<browser unavailable: Qov drives a headless Chrome, Edge or Chromium and could not find one. Install "
        "Chrome, or set QOV_BROWSER to the executable. Meanwhile http_request can still verify endpoints, and "
        "web_fetch can read public pages.>";
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", none).text, unavailable);
    EXPECT_EQ(exec_browser_screenshot("http://127.0.0.1/", temp / "a.png", 10, 10, none).text, unavailable);
    const BrowserSetup setup = fake("echo '<p>x</p>'");
    // The script would print a page for any address, so getting the refusal shows that its output
    // was not used.
    EXPECT_EQ(exec_browser_snapshot("file:///etc/passwd", setup).text, "<browser: url must start with http:// or https://>");
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", setup).text, "x");
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", none).outcome, turn::Outcome::Failed);
    EXPECT_EQ(exec_browser_screenshot("http://127.0.0.1/", temp / "a.png", 10, 10, none).outcome, turn::Outcome::Failed);
    // A bad address is Refused, while a missing browser is Failed: the first is about the request,
    // the second about the machine.
    EXPECT_EQ(exec_browser_snapshot("file:///etc/passwd", setup).outcome, turn::Outcome::Refused);
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", setup).outcome, turn::Outcome::Ok);
}

// A character cut around a tag once ended the program: the bytes outside the
// tags come back as they are.
TEST(DomToText, CutCharactersAroundTags) {
    struct Case {
        std::string_view document;
        std::string_view text;
    };
    // An empty tag and <b> add nothing, so the bytes on either side move together. <p> puts a line
    // feed between them, even inside a cut character. The results are not valid UTF-8 either, so
    // the function must not insist on it.
    const Case kCases[] = {{"\xE2<>\x80", "\xE2\x80"}, {"\xC2<b>", "\xC2"}, {"x\xE3\x80<p>\x80", "x\xE3\x80\n\x80"}};
    for (const Case& c : kCases) {
        std::string text;
        EXPECT_NO_THROW(text = dom_to_text(c.document));
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(FakeBrowser, CannotStart) {
    BrowserSetup setup;
    // A path is set but nothing is there, so this fails at the start of the process and not with
    // the "unavailable" answer. Only the fixed beginning is compared, as the reason follows it.
    setup.browser = temp / "missing-browser";
    const turn::ToolAnswer answer = exec_browser_snapshot("http://127.0.0.1/", setup);
    EXPECT_TRUE(answer.text.starts_with("<browser: could not start the browser: ")) << answer.text;
    EXPECT_EQ(answer.outcome, turn::Outcome::Failed);
}

TEST_F(FakeBrowser, EmptyOutputCarriesTheJobsNote) {
    // The answer depends on the missing output; the exit status 3 is not mentioned in it.
    BrowserSetup setup = fake("exit 3");
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", setup).text,
              "<browser: the page produced no DOM (did it fail to load?)>");
    // The note is added directly behind the message, so the blank between them has to come from
    // the note itself.
    setup.stopped_jobs_note = [] { return std::optional<std::string>(" NOTE: job 1 ended."); };
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", setup).text,
              "<browser: the page produced no DOM (did it fail to load?)> NOTE: job 1 ended.");
    // Output that is not UTF-8 counts as none.
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", fake("printf '<p>\\377</p>'")).text,
              "<browser: the page produced no DOM (did it fail to load?)>");
}

TEST_F(FakeBrowser, HelpersLeftRunningAreKilled) {
    // The helper keeps the output pipe open: the call must neither wait for
    // it nor leave it running.
    const fs::path pid_file = temp / "helper.pid";
    // $! is the id of the sleep in the background. It is written before the page is printed, so
    // the file is complete once the call has its output. The shell then exits while the sleep
    // still holds the pipe.
    const BrowserSetup setup = fake("sleep 60 & echo $! > " + pid_file.string() + "; echo '<p>done</p>'");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(exec_browser_snapshot("http://127.0.0.1/", setup).text, "done");
    // Less than the 5 s limit of the setup, so the call ended because the browser did and not
    // because its time ran out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    const int helper = std::stoi(test::read_file(pid_file));
    // is_running counts a zombie as gone, since a killed helper may still wait to be reaped by its
    // new parent.
    EXPECT_FALSE(is_running(helper)) << "the browser's helper still runs";
}

TEST_F(FakeBrowser, ScreenshotNotWritten) {
    const fs::path image = temp / "shot.png";
    const std::string not_written = "<browser: the screenshot file was not written (did the page load?)>";
    // An exit status of 0 is not enough; the file itself must be there.
    EXPECT_EQ(exec_browser_screenshot("http://127.0.0.1/", image, 10, 10, fake("exit 0")).text, not_written);
    EXPECT_EQ(exec_browser_screenshot("http://127.0.0.1/", image, 10, 10, fake("exit 0")).outcome, turn::Outcome::Failed);
    // An image left from an earlier call does not pass for this one's.
    temp.write("shot.png", "old image");
    // The old file has the right name and some content, so checking only that it exists after the
    // run would report success.
    EXPECT_EQ(exec_browser_screenshot("http://127.0.0.1/", image, 10, 10, fake("exit 0")).text, not_written);
    // The browser is handed the path and the size.
    const BrowserSetup writes = fake("for a; do case $a in --screenshot=*) printf '%s' \"$*\" > \"${a#--screenshot=}\";; "
                                     "esac; done");
    // The script looks for the argument with --screenshot= and writes its whole command line to
    // that path, so the "image" read below is the list of arguments.
    const std::string text = exec_browser_screenshot("http://127.0.0.1/x", image, 320, 200, writes).text;
    EXPECT_TRUE(text.starts_with("wrote " + image.string() + " (")) << text;
    const std::string args = test::read_file(image);
    EXPECT_NE(args.find("--headless --disable-gpu"), std::string::npos) << args;
    EXPECT_NE(args.find("--screenshot=" + image.string() + " --window-size=320,200 http://127.0.0.1/x"), std::string::npos)
        << args;
    // Chromium does not start as root with its sandbox on, so the option has to be there for root
    // and must be absent for every other user.
    EXPECT_EQ(args.find("--no-sandbox") != std::string::npos, ::geteuid() == 0) << args;
}

} // namespace
} // namespace qov::agent::tools
