// tests/app/agent/session/pdf_dispatch_test.cpp
// create_pdf through a dispatch round against the real services table.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/src/agent/session/live_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::session {
namespace {

namespace fs = std::filesystem;

// These tests send create_pdf calls through a full dispatch round and check three results
// together: the answer the model gets, the events the round emitted and the bytes left on disk.
// The session folder is a fresh temporary directory, and relative output paths land inside it. The
// environment variable picks the PDF engine, so each test sets it before its first call. Dispatch
// state lives as long as the fixture, so an approval given in one call still counts in later calls
// of the same test.
class PdfDispatch : public ::testing::Test {
protected:
    PdfDispatch() : services(live_turn_services()) { request.cwd = temp.path(); }

    std::string call(const turn::Json& args, std::vector<std::string>* events, const test::Answers& answers = {}) {
        // The request is reused between calls. Without this clear, a round that recorded no tool
        // message could return the previous call's answer.
        request.history.clear();
        test::RoundRun run =
            test::dispatch_on_thread({{"c", "create_pdf", args.dump()}}, request, services, state, answers);
        *events = run.events;
        // Searching from the back finds the newest tool message, which is the text the model would
        // read.
        for (auto it = request.history.rbegin(); it != request.history.rend(); ++it)
            if (it->role == "tool") return it->content;
        return "<no answer>";
    }

    test::TempDir temp;
    test::ScopedEnv env;
    turn::TurnServices services;
    turn::TurnRequest request;
    turn::DispatchState state;
};

TEST_F(PdfDispatch, TheBuiltinEngineWritesTheFileAndNamesItself) {
    // The padding and the capital letter are deliberate: the setting must still select the engine
    // that reports itself as "builtin".
    env.set("QOV_PDF_BACKEND", " Builtin ");
    std::vector<std::string> events;
    const std::string answer =
        call({{"output_path", "out/report.pdf"}, {"content", "# Findings\n\nStatus: passed\n"}}, &events);
    // Nothing creates the out folder beforehand, so the write has to make it. The answer repeats
    // the path as the model gave it, while the pdf event carries the full one.
    const fs::path written = temp / "out/report.pdf";
    EXPECT_EQ(answer, "<created PDF at out/report.pdf via builtin>");
    EXPECT_EQ(events, (std::vector<std::string>{"started Create PDF | out/report.pdf", "pdf " + written.string() + " builtin",
                                                "finished ok"}));
    EXPECT_TRUE(test::read_file(written).starts_with("%PDF-"));
}

// The page is built first on every call, on the turn's thread: an image in
// an image's description must leave a PDF, not end the program.
TEST_F(PdfDispatch, NestedImagesStillMakeAPdf) {
    env.set("QOV_PDF_BACKEND", "builtin");
    const char* const kContents[] = {
        "![a ![b](x.png) c](y.png)",
        "![a ![b ![c](z.png) d](x.png) e](y.png)",
        "| h |\n|---|\n| ![a ![b](x.png) c](y.png) |\n",
        "See[^1].\n\n[^1]: ![a ![b](x.png) c](y.png)\n",
        "![alt *x*](a.png)",
    };
    for (const char* content : kContents) {
        SCOPED_TRACE(content);
        std::vector<std::string> events;
        EXPECT_EQ(call({{"output_path", "n.pdf"}, {"content", content}}, &events), "<created PDF at n.pdf via builtin>");
        EXPECT_TRUE(test::read_file(temp / "n.pdf").starts_with("%PDF-"));
        // Every round writes the same name. A leftover file would satisfy the next header check
        // even if nothing were written, and would turn that write into a replacement, which needs
        // approval.
        std::filesystem::remove(temp / "n.pdf");
    }
}

// An image whose read fails (a link to /proc/self/mem) is left out with a
// note like a missing one; it used to fail the whole document.
TEST_F(PdfDispatch, AnUnreadableImageStillMakesAPdf) {
    env.set("QOV_PDF_BACKEND", "builtin");
    fs::create_symlink("/proc/self/mem", temp / "mem.png");
    std::vector<std::string> events;
    EXPECT_EQ(call({{"output_path", "m.pdf"}, {"content", "# Shots\n\n![memory](mem.png)\n"}}, &events),
              "<created PDF at m.pdf via builtin>");
    EXPECT_TRUE(test::read_file(temp / "m.pdf").starts_with("%PDF-"));
}

// An unknown engine name is an error that lists the accepted ones, with no fallback to another
// engine. The round still closes its started event with "finished failed", sends no pdf event and
// leaves no file. This call also names its target with "path" where the other tests use
// "output_path".
TEST_F(PdfDispatch, AFailureReachesTheModel) {
    env.set("QOV_PDF_BACKEND", "edge");
    std::vector<std::string> events;
    EXPECT_EQ(call({{"path", "a.pdf"}, {"content", "x"}}, &events),
              "<error creating PDF: QOV_PDF_BACKEND=edge is not a backend "
              "(use chrome|wkhtmltopdf|weasyprint|brave|builtin)>");
    EXPECT_EQ(events, (std::vector<std::string>{"started Create PDF | a.pdf", "finished failed"}));
    EXPECT_FALSE(fs::exists(temp / "a.pdf"));
}

// A new PDF inside the session's folder is written unasked; replacing a file
// or writing outside the folder asks first, naming where the bytes land.
TEST_F(PdfDispatch, ReplacingOrWritingOutsideAsksFirst) {
    env.set("QOV_PDF_BACKEND", "builtin");
    test::TempDir outside;
    const std::string old_bytes = "%PDF-1.4 the user's own report\n";
    const fs::path existing = temp.write("report.pdf", old_bytes);
    const fs::path theirs = outside.write("theirs.pdf", old_bytes);
    fs::create_symlink(theirs, temp / "linked.pdf");
    // The approval for a link has to show the resolved target, since that is the file whose bytes
    // would be replaced. Canonical form matters because the temporary directory may itself be
    // reached through a link.
    const std::string landing = fs::weakly_canonical(theirs).string();
    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> card;  // the approval's subject
        fs::path written;
    };
    // For each row, card is the subject the approval must show, and nullopt means no question at
    // all. The last field is the file really affected, so for linked.pdf it is theirs.pdf in the
    // other folder.
    const Case cases[] = {
        {"new inside", "fresh.pdf", std::nullopt, temp / "fresh.pdf"},
        {"existing inside", "report.pdf", fs::weakly_canonical(existing).string(), existing},
        {"outside", (outside / "new.pdf").string(), fs::weakly_canonical(outside.path()).string() + "/new.pdf",
         outside / "new.pdf"},
        {"a link to a file outside", "linked.pdf", "linked.pdf → " + landing, theirs},
    };
    test::Answers deny;
    // Answer 2 denies the write. It is passed for the "new inside" row too, so that file can only
    // appear if nobody was asked.
    deny.approval = [](const auto&) { return std::uint8_t{2}; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This must be read before the call, because afterwards a file wrongly created by a denied
        // write would look as if it had been there all along.
        const bool existed = fs::exists(c.written);
        std::vector<std::string> events;
        const std::string answer = call({{"output_path", c.path}, {"content", "# New\n"}}, &events, deny);
        if (!c.card) {
            EXPECT_EQ(answer, "<created PDF at " + c.path + " via builtin>");
            EXPECT_TRUE(test::read_file(c.written).starts_with("%PDF-"));
            for (const std::string& event : events) EXPECT_FALSE(event.starts_with("approval")) << event;
            continue;
        }
        EXPECT_EQ(answer, "<the user denied this file write>");
        EXPECT_EQ(events, (std::vector<std::string>{"started Create PDF | " + c.path, "approval 2 " + *c.card,
                                                    "finished denied"}));
        if (existed) EXPECT_EQ(test::read_file(c.written), old_bytes) << "denied, the file is byte for byte the same";
        else EXPECT_FALSE(fs::exists(c.written));
    }

    // "Always allow" lets this turn's later writes through, as for write_file.
    test::Answers always;
    always.approval = [](const auto&) { return std::uint8_t{1}; };
    std::vector<std::string> events;
    EXPECT_EQ(call({{"output_path", "report.pdf"}, {"content", "# New\n"}}, &events, always),
              "<created PDF at report.pdf via builtin>");
    EXPECT_NE(test::read_file(existing), old_bytes);
    // The answers passed here would deny, so success proves that the earlier "always" was
    // remembered in the shared state and that it also covers a path outside the folder.
    EXPECT_EQ(call({{"output_path", (outside / "later.pdf").string()}, {"content", "x"}}, &events, deny),
              "<created PDF at " + (outside / "later.pdf").string() + " via builtin>");
    // Each call overwrites events, so this looks at the later.pdf round alone; the report.pdf
    // round before it did ask.
    for (const std::string& event : events) EXPECT_FALSE(event.starts_with("approval")) << event;

    // Opening a FIFO for writing normally blocks until a reader appears, and none ever does here,
    // so the file type has to be checked before any open or the test would hang.
    ASSERT_EQ(::mkfifo((temp / "pipe.pdf").c_str(), 0600), 0);
    EXPECT_EQ(call({{"output_path", "pipe.pdf"}, {"content", "x"}}, &events, always),
              "<error creating PDF: pipe.pdf is not a regular file>") << "refused without blocking";
}

} // namespace
} // namespace qov::agent::session
