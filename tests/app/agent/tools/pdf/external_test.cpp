// tests/app/agent/tools/pdf/external_test.cpp
// External renderers: fake programs that act out each outcome, then the
// real browser and converters.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/src/agent/tools/pdf/external.hpp"
#include "platform/src/paths.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The scratch folders this process has left in the temporary folder.
std::vector<fs::path> leftover_scratch() {
    std::vector<fs::path> found;
    // The process id in the prefix keeps folders of other test processes running at the same time
    // out of the result.
    const std::string prefix = "qov-pdf-" + std::to_string(::getpid()) + "-";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(platform::temp_directory(), error))
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
}

// A missing file reads as an empty string, so tests can compare contents without checking first;
// missing and empty look the same.
std::string file_text(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) ? test::read_file(path) : std::string();
}

// Each fake appends its arguments as one line to temp/calls, so the number of lines tells how
// often the renderer was started and shows whether a retry took place.
class External : public test::TempDirTest {
protected:
    // A fake renderer: `body` runs under sh with $out the output path the
    // renderer was told (--print-to-pdf= or the second argument).
    fs::path fake(std::string_view name, std::string_view body) {
        // out starts as the second argument, the converter form "input output", and the loop
        // replaces it when a --print-to-pdf= argument is present. The body comes last, so its last
        // command or its exit sets the script's exit status.
        const std::string script = std::string("#!/bin/sh\necho \"$@\" >> ") + (temp / "calls").string() +
                                   "\nout=\"$2\"\nfor a in \"$@\"; do case \"$a\" in --print-to-pdf=*) out=\"${a#--print-to-pdf=}\";; "
                                   "esac; done\n" +
                                   std::string(body) + "\n";
        const fs::path path = temp.write(name, script);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::vector<std::string> calls() {
        std::vector<std::string> lines;
        std::string text = file_text(temp / "calls");
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            // A last line without a line break has end at npos; substr then takes the rest and the
            // loop ends. A missing log gives no lines at all.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }
    // Returns the error text, or nullopt on success, as converter() does. Both render to
    // out/doc.pdf and watch the fixture's stop flag.
    std::optional<std::string> chrome(const fs::path& exe) {
        return render_external(RendererKind::ChromiumFamily, exe, "<p>hi</p>", temp / "out/doc.pdf", std::nullopt, stop);
    }
    std::optional<std::string> converter(const fs::path& exe) {
        return render_external(RendererKind::Converter, exe, "<p>hi</p>", temp / "out/doc.pdf", std::nullopt, stop);
    }
    void SetUp() override { fs::create_directories(temp / "out"); }

    // Atomic because a test sets it from a second thread while render_external is reading it.
    std::atomic<bool> stop{false};
};

TEST_F(External, TextHelpers) {
    EXPECT_EQ(file_url("C:\\Users\\A B\\AppData\\Local\\Temp\\qov-pdf-7-9\\doc.html"),
              "file:///C:/Users/A%20B/AppData/Local/Temp/qov-pdf-7-9/doc.html");
    EXPECT_EQ(file_url("/tmp/é x/d~_-.html"), "file:///tmp/%C3%A9%20x/d~_-.html");
    EXPECT_EQ(file_url("c:"), "file:///c:");
    EXPECT_EQ(stderr_tail("  short \n"), "short");
    // Of these 1000 characters the last 800 are kept behind an ellipsis, so the 200 a's vanish.
    // Exactly 800 characters come back unchanged, with no ellipsis.
    const std::string long_text = std::string(200, 'a') + std::string(800, 'b');
    EXPECT_EQ(stderr_tail(long_text), "\u2026" + std::string(800, 'b'));
    EXPECT_EQ(stderr_tail(std::string(800, 'c')), std::string(800, 'c'));
    EXPECT_TRUE(is_pdf_bytes("%PDF-1.7"));
    EXPECT_FALSE(is_pdf_bytes("%PDF"));
    EXPECT_FALSE(is_pdf_bytes("<html>"));
}

TEST_F(External, SandboxFailureIsRetriedOnceWithoutSandbox) {
    // The fake fails the same way each time, so the second run's error is the one returned, and
    // the log must hold exactly two runs: the first with the sandbox, the second without.
    const fs::path exe = fake("chrome", "echo 'Operation not permitted' >&2; exit 1");
    EXPECT_EQ(chrome(exe), "exit=Some(1): Operation not permitted");
    const std::vector<std::string> seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].find("--no-sandbox"), std::string::npos);
    EXPECT_NE(seen[1].find("--no-sandbox --print-to-pdf="), std::string::npos);
    EXPECT_TRUE(leftover_scratch().empty());
}

TEST_F(External, NoRetryAfterExitZeroOrWithoutMarker) {
    fs::remove(temp / "calls");
    // Here the sandbox marker is present but the exit code is 0; the second case has a failing
    // exit code but no marker. A retry needs both.
    EXPECT_EQ(chrome(fake("chrome0", "echo zygote >&2; exit 0")), "exit=Some(0): zygote");
    EXPECT_EQ(calls().size(), 1u);
    // The log is only ever appended to, so it is removed to make the next count start from zero.
    fs::remove(temp / "calls");
    EXPECT_EQ(chrome(fake("chrome2", "echo other >&2; exit 2")), "exit=Some(2): other");
    EXPECT_EQ(calls().size(), 1u);
}

TEST_F(External, OutputIsJudgedAndMovedWhole) {
    fs::remove(temp / "out/doc.pdf");
    EXPECT_EQ(converter(fake("missing", "echo ' nothing written ' >&2")), "exit=Some(0): nothing written");
    temp.write("out/doc.pdf", "the user's old PDF");
    // The shell's printf turns %% into one %, so the file holds just "%PDF", too little to count
    // as a PDF. Exit code 0 is therefore still an error, and the old file at the target must
    // survive.
    EXPECT_EQ(converter(fake("short", "printf %%PDF > \"$out\"")), "exit=Some(0): ");
    EXPECT_EQ(file_text(temp / "out/doc.pdf"), "the user's old PDF");
    EXPECT_EQ(converter(fake("good", "printf '%%PDF-1.4 fake' > \"$out\"")), std::nullopt);
    EXPECT_EQ(file_text(temp / "out/doc.pdf"), "%PDF-1.4 fake");
    const std::vector<std::string> seen = calls();
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back().find("/doc.html /"), std::string::npos);
    // The renderer is told to write out.pdf, not the target doc.pdf. That is why a bad result
    // cannot damage the user's file: only accepted output is moved over it.
    EXPECT_TRUE(seen.back().ends_with("/out.pdf"));
    EXPECT_TRUE(leftover_scratch().empty());
}

TEST_F(External, MoveToAnotherFileSystem) {
    std::error_code error;
    if (!fs::is_directory("/dev/shm", error)) GTEST_SKIP() << "no /dev/shm";
    // /dev/shm is normally a file system of its own, where a plain rename from the temporary
    // folder fails and the bytes must be copied. The file lies outside the test's own folder, so
    // the process id keeps runs apart and the test removes it itself.
    const fs::path target = fs::path("/dev/shm") / ("qov-pdf-move-" + std::to_string(::getpid()) + ".pdf");
    const fs::path from = temp.write("scratch.pdf", "%PDF-1.4 moved");
    EXPECT_EQ(move_pdf_into_place(from, target), std::nullopt);
    EXPECT_EQ(file_text(target), "%PDF-1.4 moved");
    EXPECT_FALSE(fs::exists(from));
    fs::remove(target, error);
    // rfind with position 0 matches only at the very start. If the move wrongly succeeded,
    // value_or gives "", rfind gives npos, and the check fails.
    EXPECT_EQ(move_pdf_into_place(temp / "absent.pdf", target).value_or("").rfind("could not move the PDF into place: ", 0),
              0u);
}

TEST_F(External, StopEndsARunningRendererQuickly) {
    // Without exec the sleep is a child of the shell, so ending only the shell would leave it
    // running; the whole process tree has to go.
    const fs::path exe = fake("hang", "sleep 300");
    std::thread stopper([this] {
        std::this_thread::sleep_for(500ms);
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(chrome(exe), "cancelled");
    const auto took = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(took, 500ms + 5s);  // about one poll after the stop, plus the tree kill on a loaded machine
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_TRUE(leftover_scratch().empty());
}

TEST_F(External, RendererThatNeverExitsTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    // The marker on the error stream would ask for a retry if the run had failed with an exit
    // code, so the single call below shows that the time-out takes precedence.
    EXPECT_EQ(chrome(fake("forever", "echo zygote >&2; exec sleep 300")), "timed out after 25s (killed)");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, 25s);
    EXPECT_LT(took, 40s);
    EXPECT_EQ(calls().size(), 1u);  // a time-out is not retried
}

// ru_maxrss is a high-water mark, counted in KiB on Linux, and never falls. The difference of two
// readings is how far the peak has risen past its earlier height.
long peak_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A renderer flooding both streams costs a bounded amount of memory: its
// output is dropped as it comes, and of its error output the start (where the
// sandbox marker stands) and the end (which the error shows) are kept.
TEST_F(External, AFloodingRendererIsReadWithinBounds) {
    const long before = peak_kib();
    // Each run sends 512 MiB to standard output and 10 MiB of 'e' to the error stream, with the
    // marker before them and " the end" after. Finding the marker leads to a second run, hence two
    // calls.
    const fs::path exe = fake("flood", "echo 'Operation not permitted' >&2\n"
                                       "head -c 536870912 /dev/zero\n"
                                       "head -c 10485760 /dev/zero | tr '\\0' e >&2\n"
                                       "printf ' the end' >&2; exit 1");
    const std::optional<std::string> error = chrome(exe);
    ASSERT_TRUE(error);
    EXPECT_EQ(calls().size(), 2u) << "the marker at the start was lost";
    // The tail is 800 characters: " the end" takes 8 of them, which leaves 792 e's.
    EXPECT_EQ(*error, "exit=Some(1): \u2026" + std::string(792, 'e') + " the end");
    EXPECT_LT(peak_kib() - before, 128 * 1024) << "the streams were kept in memory";

    const std::atomic<bool> never{false};
    auto run = run_with_timeout({exe.string(), "x", "y"}, 25s, never);
    ASSERT_TRUE(run) << run.error();
    const std::string& text = run->stderr_text;
    // Room for 64 KiB from the start and 64 KiB from the end, plus a few bytes for the line with
    // the ellipsis that marks the gap.
    EXPECT_LT(text.size(), 2u * 65536 + 16);
    EXPECT_TRUE(text.starts_with("Operation not permitted\ne"));
    EXPECT_NE(text.find("\n\u2026\n"), std::string::npos) << "no mark where the middle was dropped";
    EXPECT_TRUE(text.ends_with("e the end"));
}

TEST_F(External, LaunchFailure) {
    EXPECT_EQ(converter(temp / "no-such-program").value_or("").rfind("failed to launch: ", 0), 0u);
    EXPECT_TRUE(leftover_scratch().empty());
}

} // namespace
} // namespace qov::agent::tools::pdf
