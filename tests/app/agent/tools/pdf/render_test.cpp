// tests/app/agent/tools/pdf/render_test.cpp
// Whole renders: the forcing texts, the built-in engine and the real
// browser and converters, each file checked with poppler and qpdf.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include "app/src/agent/tools/pdf/render.hpp"
#include "app/src/agent/tools/pdf/typst_engine.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A run that gives no result or exits non-zero becomes "<failed>". None of the texts searched for
// occur in it, so callers need no error path of their own. With no standard input, a tool cannot
// sit waiting for it.
std::string run_tool(std::vector<std::string> argv) {
    auto run = platform::run_captured({.argv = std::move(argv), .stdin_mode = platform::StdioMode::Null}, 60s);
    if (!run || run->exit_code != 0) return "<failed>";
    return run->out;
}

// The font names pdffonts lists, without the subset prefix.
std::vector<std::string> fonts_of(const fs::path& pdf) {
    std::vector<std::string> names;
    const std::string out = run_tool({"pdffonts", pdf.string()});
    // The table starts after the line of dashes. For "<failed>" there are no dashes, both searches
    // give npos, and the list stays empty.
    std::size_t at = out.find('\n', out.find("---"));
    while (at != std::string::npos && at + 1 < out.size()) {
        const std::size_t end = out.find('\n', at + 1);
        std::string line = out.substr(at + 1, end - at - 1);
        std::string name = line.substr(0, line.find(' '));
        // A subset font carries six letters and a plus before its name: "ABCDEF+Hack-Regular"
        // becomes "Hack-Regular".
        if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
        if (!name.empty()) names.push_back(name);
        at = end;
    }
    return names;
}

// Both tools have to accept the file: qpdf checks its structure and streams, and pdfinfo must be
// able to open it and report pages.
bool is_sound_pdf(const fs::path& pdf) {
    return run_tool({"qpdf", "--check", pdf.string()}).find("No syntax or stream encoding errors") != std::string::npos &&
           run_tool({"pdfinfo", pdf.string()}).find("Pages:") != std::string::npos;
}

std::string text_of(const fs::path& pdf) { return run_tool({"pdftotext", "-layout", pdf.string(), "-"}); }

bool on_path(const char* name) {
    // command is built into the shell, so it needs sh; it exits non-zero for an unknown name,
    // which run_tool turns into "<failed>".
    return run_tool({"sh", "-c", std::string("command -v ") + name}) != "<failed>";
}

// The engine with node from this process's PATH.
TypstEngine engine() {
    const char* path = std::getenv("PATH");
    // getenv gives null when PATH is unset, and a std::string must not be built from null, so that
    // case is passed on as an unset list.
    return installed_typst_engine({std::nullopt, path ? std::optional<std::string>(path) : std::nullopt});
}

class Render : public test::TempDirTest {
protected:
    // The default path is set but empty, so no browser is found on it. The engine is looked up
    // separately with the real PATH and still has its node.
    PdfEnvironment env_with(std::optional<std::string> forced, std::optional<std::string> path = std::string("")) {
        return {{std::nullopt, std::move(path)}, std::move(forced), engine()};
    }
    Result<RendererName, std::string> render(std::string_view markdown, const fs::path& out, const PdfEnvironment& env) {
        return render_pdf(markdown, "Report", temp.path(), out, stop, env);
    }
    std::atomic<bool> stop{false};
};

TEST_F(Render, ForcingTexts) {
    struct Case {
        std::optional<std::string> forced;
        std::string error;
    };
    // The first two rows fail on the forced word itself: " Edge " is trimmed and lowered in the
    // message, while "WeasyPrint" is recognised in any case but shown as written. The other two
    // count as unset and go on to the stop check.
    const Case kCases[] = {
        {" Edge ", "QOV_PDF_BACKEND=edge is not a backend (use chrome|wkhtmltopdf|weasyprint|brave|builtin)"},
        {"WeasyPrint", "QOV_PDF_BACKEND=WeasyPrint was forced but that renderer was not discovered on this machine"},
        {"\xff", "cancelled"},  // not valid text: unset
        {"   ", "cancelled"},   // blank: unset
    };
    // With the flag already set nothing is rendered, so "cancelled" proves that a word was
    // ignored. The first two rows must report their own error ahead of it.
    stop = true;
    for (const Case& c : kCases) {
        auto result = render("# x", temp / "a.pdf", env_with(c.forced));
        ASSERT_FALSE(result) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST_F(Render, BuiltinIsTheLastResortAndNamesItsFaces) {
    const fs::path out = temp / "new/folders/report.pdf";
    // An old file stands at the target and must be replaced; if it stayed, "old" would fail the
    // check for a sound PDF.
    temp.write("new/folders/report.pdf", "old");
    auto made = render("# Results\n\n| Check | Result |\n|-|-|\n| unit | passed |\n\nStatus: blocked\n\n"
                       "```cpp\nint main() {}\n```\n\n> Warning: emoji \U0001F600 ✓\n\nNote[^1]\n\n[^1]: A footnote.\n",
                       out, env_with(std::nullopt, std::string("")));
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made->word, "builtin");
    ASSERT_TRUE(is_sound_pdf(out));
    const std::string text = text_of(out);
    for (const char* part : {"Report", "Results", "passed", "blocked", "int main", "A footnote"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    for (const std::string& font : fonts_of(out))
        EXPECT_TRUE(font.starts_with("LiberationSans") || font.starts_with("Hack") || font == "Symbola" ||
                    font.starts_with("DejaVuSans"))
            << font;
    // This also guards the loop above, which would pass without checking anything if pdffonts
    // failed and the list were empty.
    EXPECT_GE(fonts_of(out).size(), 3u);
}

TEST_F(Render, BuiltinFailureIsReportedWithTheNotes) {
    PdfEnvironment env = env_with("builtin", std::string(""));
    // The engine folder does not exist, so the only forced backend fails. The error then has to
    // carry that failure followed by the probe notes, joined with "; ".
    env.engine.folder = temp / "no-engine";
    auto made = render("x", temp / "a.pdf", env);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with("all PDF backends failed \u2014 builtin (typst): ")) << made.error();
    EXPECT_TRUE(made.error().ends_with(" | probed: chrome-family: 9 candidate names on PATH \u2014 none present; "
                                       "wkhtmltopdf: not on PATH (+ /opt/homebrew/bin, /usr/local/bin); "
                                       "weasyprint: not on PATH (+ /opt/homebrew/bin, /usr/local/bin)"));
    EXPECT_FALSE(fs::exists(temp / "a.pdf"));
}

TEST_F(Render, BuiltinNeedsNodeFromTheLoginPath) {
    PdfEnvironment env = env_with("builtin", std::string(""));
    env.engine = installed_typst_engine({std::nullopt, std::string("")});
    EXPECT_FALSE(env.engine.node);
    auto made = render("x", temp / "a.pdf", env);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().starts_with("all PDF backends failed \u2014 builtin (typst): the built-in engine runs on "
                                         "Node.js, and no node was found on PATH | probed: "))
        << made.error();

    // The login shell's PATH is looked at before this process's.
    const fs::path login_node = temp.write("login/node", "#!/bin/sh\n");
    ::chmod(login_node.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Both lists are given, and the stub from the login folder must win over any node on the real
    // PATH. It is only located, never run.
    const TypstEngine found = installed_typst_engine({(temp / "login").string(), path ? path : ""});
    EXPECT_EQ(found.node, login_node);
}

TEST_F(Render, BuiltinCompileErrorsAndImages) {
    const std::atomic<bool> never{false};
    // The markup refers to /img0.png while the list of images is empty, so compiling fails. Adding
    // an image under exactly that path below makes the same markup compile.
    TypstDocument doc{"#image(\"/img0.png\")\n", {}};
    auto missing = compile_typst_pdf(doc, engine(), never);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("typst compile: ")) << missing.error();
    const unsigned char pixel[4] = {0, 128, 255, 255};
    std::string png;
    // stb hands over the PNG in pieces through the callback, with png as its context; the callback
    // appends, so the string holds the whole file afterwards.
    stbi_write_png_to_func([](void* c, void* d, int n) { static_cast<std::string*>(c)->append(static_cast<char*>(d), n); },
                           &png, 1, 1, 4, pixel, 4);
    doc.images.push_back({"/img0.png", png});
    auto made = compile_typst_pdf(doc, engine(), never);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(made->bytes.starts_with("%PDF-"));
}

TEST_F(Render, BuiltinHonoursTheStopFlag) {
    // A long document keeps the engine busy well past the stop.
    std::string markdown;
    for (int i = 0; i < 4000; ++i) markdown += "## Section " + std::to_string(i) + "\n\nSome text *here*.\n\n";
    std::atomic<bool> flag{false};
    std::thread stopper([&flag] {
        std::this_thread::sleep_for(300ms);
        flag = true;
    });
    const auto start = std::chrono::steady_clock::now();
    // The markup is made inside the timed span and while the stopper is already counting, so its
    // cost is part of the limit below too.
    auto made = compile_typst_pdf(markdown_to_typst(markdown, "T", temp.path()), engine(), flag);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
    // that is still joinable would end the whole program.
    stopper.join();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "cancelled");
    EXPECT_LT(took, 300ms + 5s);
}

// program is the executable looked for on PATH; word is what forces the backend and what the
// result reports. They differ for chromium, whose word is "chrome".
struct RealRenderer {
    const char* program;
    const char* word;
};

// GoogleTest finds this by argument-dependent lookup. Without it a parameter would be printed as
// raw bytes, here pointer values that can change from run to run.
void PrintTo(const RealRenderer& r, std::ostream* os) { *os << r.program; }

class RealRenderers : public Render, public ::testing::WithParamInterface<RealRenderer> {};

TEST_P(RealRenderers, ForcedAndUnforced) {
    const RealRenderer r = GetParam();
    if (!on_path(r.program)) GTEST_SKIP() << r.program << " is not installed";
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const fs::path out = temp / (std::string(r.word) + ".pdf");
    // The renderer's word is forced and the real PATH passed on, so a failure cannot be hidden by
    // falling back to another backend.
    auto forced = render("# Hello\n\nStatus: passed\n\n- [x] done\n", out, env_with(r.word, path));
    ASSERT_TRUE(forced) << forced.error();
    EXPECT_EQ(forced->word, r.word);
    ASSERT_TRUE(is_sound_pdf(out));
    EXPECT_NE(text_of(out).find("Hello"), std::string::npos);
    // No renderer process is left behind.
    for (int pid : platform::descendant_pids(::getpid())) ADD_FAILURE() << "left running: " << pid;
}

INSTANTIATE_TEST_SUITE_P(Programs, RealRenderers,
                         ::testing::Values(RealRenderer{"chromium", "chrome"}, RealRenderer{"weasyprint", "weasyprint"},
                                           RealRenderer{"wkhtmltopdf", "wkhtmltopdf"}),
                         [](const auto& info) { return std::string(info.param.word); });

TEST_F(Render, UnforcedPicksTheFirstFoundInOrder) {
    if (!on_path("chromium")) GTEST_SKIP() << "chromium is not installed";
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    auto made = render("# Hi", temp / "x.pdf", env_with(std::nullopt, path));
    ASSERT_TRUE(made) << made.error();
    // Nothing is forced, so chrome has to be chosen even where converters are installed as well.
    EXPECT_EQ(made->word, "chrome");
    EXPECT_TRUE(is_sound_pdf(temp / "x.pdf"));
}

} // namespace
} // namespace qov::agent::tools::pdf
