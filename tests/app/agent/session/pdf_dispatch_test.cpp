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
