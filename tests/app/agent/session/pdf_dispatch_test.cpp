// tests/app/agent/session/pdf_dispatch_test.cpp
// create_pdf through a dispatch round against the real services table.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/src/agent/session/live_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent {
namespace {

namespace fs = std::filesystem;

class PdfDispatch : public ::testing::Test {
protected:
    PdfDispatch() : services(live_turn_services()) { request.cwd = temp.path(); }

    std::string call(const Json& args, std::vector<std::string>* events) {
        request.history.clear();
        test::RoundRun run = test::dispatch_on_thread({{"c", "create_pdf", args.dump()}}, request, services, state);
        *events = run.events;
        for (auto it = request.history.rbegin(); it != request.history.rend(); ++it)
            if (it->role == "tool") return it->content;
        return "<no answer>";
    }

    test::TempDir temp;
    test::ScopedEnv env;
    TurnServices services;
    TurnRequest request;
    DispatchState state;
};

TEST_F(PdfDispatch, TheBuiltinEngineWritesTheFileAndNamesItself) {
    env.set("QOV_PDF_BACKEND", " Builtin ");
    std::vector<std::string> events;
    const std::string answer =
        call({{"output_path", "out/report.pdf"}, {"content", "# Findings\n\nStatus: passed\n"}}, &events);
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
        std::filesystem::remove(temp / "n.pdf");
    }
}

TEST_F(PdfDispatch, AFailureReachesTheModel) {
    env.set("QOV_PDF_BACKEND", "edge");
    std::vector<std::string> events;
    EXPECT_EQ(call({{"path", "a.pdf"}, {"content", "x"}}, &events),
              "<error creating PDF: QOV_PDF_BACKEND=edge is not a backend "
              "(use chrome|wkhtmltopdf|weasyprint|brave|builtin)>");
    EXPECT_EQ(events, (std::vector<std::string>{"started Create PDF | a.pdf", "finished failed"}));
    EXPECT_FALSE(fs::exists(temp / "a.pdf"));
}

} // namespace
} // namespace qov::agent
