// tests/app/agent/turn/change_branches_test.cpp
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/app/agent/turn/fake_turn_services.hpp"
#include "tests/app/agent/turn/turn_driver.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::turn {
namespace {

// The file-changing calls against real files in a temporary folder.
class FileCalls : public ::testing::Test {
protected:
    // Relative paths in the calls resolve against cwd, so "a.txt" means the file in the temporary
    // folder.
    FileCalls() { request.cwd = temp.path(); }

    // Runs a round of one call. The history is cleared first, so answer() can only see this call's
    // messages, while state is kept, so counters, changed files and earlier commands build up over
    // a test. With no answers passed, approvals are granted and questions are dismissed.
    test::RoundRun call(const char* name, const Json& args, test::Answers answers = {}) {
        request.history.clear();
        return test::dispatch_on_thread({{"c", name, args.dump()}}, request, fakes.services, state, answers);
    }
    // Needs a call() before it, since back() on an empty history is undefined.
    std::string answer() const { return request.history.back().content; }

    test::TempDir temp;
    test::FakeTurnServices fakes;
    TurnRequest request;
    DispatchState state;
};

TEST_F(FileCalls, EditFile) {
    temp.write("a.txt", "one two one\n");
    // The match must be unique unless replace_all is set. The check comes before the approval
    // card, so the user is never asked about an edit that cannot be made.
    auto run = call("edit_file", {{"path", "a.txt"}, {"old_string", "one"}, {"new_string", "1"}});
    EXPECT_EQ(answer(), "<error: old_string occurs 2 times in a.txt — add surrounding context to make it unique, or set replace_all>");
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Edit file | a.txt", "finished failed"}))
        << "no approval asked; the failure has its row";

    run = call("edit_file", {{"path", "a.txt"}, {"old_string", "one"}, {"new_string", "1"}, {"replace_all", true}});
    // Both replacements sit on one line, and the counts are of lines, hence +1 -1 and not +2 -2.
    // An edit that succeeds reports its card and the changed row, with no started or finished
    // event.
    EXPECT_EQ(run.events, (std::vector<std::string>{"approval 2 a.txt", "changed a.txt +1 -1"}));
    EXPECT_EQ(answer(), "<edited a.txt: +1 -1 lines>");
    EXPECT_EQ(test::read_file(temp / "a.txt"), "1 two 1\n");

    // The file is read before old_string is looked at, so the missing file is what gets reported,
    // not the empty string.
    call("edit_file", {{"path", "missing.txt"}, {"old_string", ""}});
    EXPECT_TRUE(answer().starts_with("<error reading missing.txt: ")) << answer();
    call("edit_file", {{"path", "a.txt"}, {"old_string", "zzz"}});
    EXPECT_EQ(answer(), "<error: old_string not found in a.txt — re-read the file and match the text exactly>");

    test::Answers deny;
    // The answer is a byte: 0 allows, 1 allows from now on, and 2, like other values, denies.
    deny.approval = [](const auto&) { return std::uint8_t{2}; };
    run = call("edit_file", {{"path", "a.txt"}, {"old_string", "two"}, {"new_string", "2"}}, deny);
    EXPECT_EQ(run.events, (std::vector<std::string>{"approval 2 a.txt", "finished denied"}));
    EXPECT_EQ(answer(), "<the user denied this edit>");
    EXPECT_EQ(test::read_file(temp / "a.txt"), "1 two 1\n");
    // Of the calls above only the replace_all edit reached the disk, so one path and one change
    // are counted; failed and denied edits add nothing.
    EXPECT_EQ(state.changed_files, (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(state.changes_made, 1u);
}

TEST_F(FileCalls, AnEditMadeWhileTheCardIsOpenSurvives) {
    for (const char* tool : {"edit_file", "apply_patch"}) {
        SCOPED_TRACE(tool);
        // Written anew on each pass, because the pass before leaves the hand-edited text behind.
        temp.write("b.txt", "alpha\n");
        test::Answers edit_meanwhile;
        // Runs while the tool waits for its answer. It changes the file and then allows the call,
        // so the approval was given for a text that is no longer on disk.
        edit_meanwhile.approval = [&](const auto&) {
            temp.write("b.txt", "alpha, edited by hand\n");
            return std::uint8_t{0};
        };
        // Both tools get the same change in their own shape: flat fields for edit_file, a list
        // under edits for apply_patch. The JSON library reads a braced list of pairs with string
        // keys as an object, and the extra braces around that object make it an array of one.
        Json args = std::string(tool) == "edit_file"
                        ? Json{{"path", "b.txt"}, {"old_string", "alpha"}, {"new_string", "beta"}}
                        : Json{{"path", "b.txt"}, {"edits", {{{"old_string", "alpha"}, {"new_string", "beta"}}}}};
        auto run = call(tool, args, edit_meanwhile);
        EXPECT_EQ(answer(), "<error: b.txt changed while waiting for approval — re-read it>");
        // Only the last event is compared, since apply_patch shows a started row before its card
        // and edit_file does not.
        EXPECT_EQ(run.events.back(), "finished failed");
        EXPECT_EQ(test::read_file(temp / "b.txt"), "alpha, edited by hand\n");
    }
    EXPECT_TRUE(state.changed_files.empty());
}

TEST_F(FileCalls, WriteApplyDelete) {
    // The parent folders new/dir do not exist yet and are created by the write. Against no earlier
    // file, the two lines count as +2 -0.
    auto run = call("write_file", {{"path", "new/dir/c.txt"}, {"content", "x\ny\n"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"approval 2 new/dir/c.txt", "changed new/dir/c.txt +2 -0"}));
    EXPECT_EQ(answer(), "<wrote new/dir/c.txt: +2 -0 lines>");
    EXPECT_EQ(test::read_file(temp / "new/dir/c.txt"), "x\ny\n");
    call("write_file", {{"content", "x"}});
    EXPECT_EQ(answer(), "<error: write_file requires a path>");

    // An empty list is refused, but only after the row with its "(0 edits)" has been shown, so the
    // failure has a place in the transcript.
    run = call("apply_patch", {{"path", "new/dir/c.txt"}, {"edits", Json::array()}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Apply patch | new/dir/c.txt (0 edits)", "finished failed"}));
    EXPECT_EQ(answer(), "<error: edits must not be empty>");
    // Edits apply together or not at all. The first would turn x into X, the second finds no q,
    // and the file keeps both of its lines as they were. The number in the answer counts from 1.
    run = call("apply_patch", {{"path", "new/dir/c.txt"},
                               {"edits", {{{"old_string", "x"}, {"new_string", "X"}}, {{"old_string", "q"}}}}});
    EXPECT_EQ(answer(), "<error: edit 2 not found>");
    EXPECT_EQ(test::read_file(temp / "new/dir/c.txt"), "x\ny\n");
    // Unlike write_file, a patch that succeeds has a started and a finished event around its card
    // and changed row.
    run = call("apply_patch", {{"path", "new/dir/c.txt"}, {"edits", {{{"old_string", "y"}, {"new_string", "Y"}}}}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Apply patch | new/dir/c.txt (1 edits)",
                                                    "approval 2 new/dir/c.txt (1 edits)", "changed new/dir/c.txt +2 -2",
                                                    "finished ok"}));
    EXPECT_EQ(answer(), "<applied 1 edits to new/dir/c.txt (+2 -2)>");

    // A folder is refused before any card is shown, so delete_file cannot take a tree with it.
    run = call("delete_file", {{"path", "new"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Delete file | new", "finished failed"}));
    EXPECT_TRUE(answer().starts_with("<error: new is a directory."));
    call("delete_file", {{"path", "gone.txt"}});
    EXPECT_EQ(answer(), "<error: gone.txt does not exist>");
    run = call("delete_file", {{"path", "new/dir/c.txt"}});
    EXPECT_EQ(answer(), "<deleted new/dir/c.txt>");
    EXPECT_FALSE(std::filesystem::exists(temp / "new/dir/c.txt"));
    // The write, the patch and the deletion make three changes to one path, and changed_files is a
    // set, so it holds a single entry. The added lines are 2 from the write and 2 from the patch,
    // 4 in all; the deletion adds none.
    EXPECT_EQ(state.changed_files.size(), 1u);
    EXPECT_EQ(state.changes_made, 3u);
    EXPECT_EQ(state.diff_adds, 4u);
}

TEST_F(FileCalls, CreatePdfChecksItsPathFirst) {
    // output_path takes precedence even when it is empty: the usable "x.pdf" under path is not
    // fallen back on.
    call("create_pdf", {{"output_path", ""}, {"path", "x.pdf"}});
    EXPECT_TRUE(answer().starts_with("<create_pdf: no output path given."));
    // The extension is checked before anything is rendered, so a wrong name cannot cost the user
    // an existing file.
    auto run = call("create_pdf", {{"output_path", "notes.md"}, {"content", "# hi"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Create PDF | notes.md", "finished refused"}));
    EXPECT_EQ(answer(), "<create_pdf: refused — notes.md is not a .pdf. A PDF would overwrite it with document bytes.>");
    // The path may also come under the key file, and the extension is compared without regard to
    // case.
    run = call("create_pdf", {{"file", "Out.PDF"}, {"content", "# hi"}});
    EXPECT_EQ(answer(), "<created PDF at Out.PDF via builtin>");
    // The call gave no title, so "Document" takes its place.
    EXPECT_EQ(fakes.recorded().back(), "pdf Document # hi -> Out.PDF");
    // From here the session is remote. The name a.pdf would pass the path check, so the refusal
    // comes from the SSH target alone.
    request.ssh = SshTarget{"box", {}};
    run = call("create_pdf", {{"path", "a.pdf"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Create PDF | a.pdf", "finished refused"}));
    EXPECT_EQ(answer(), "<error: create_pdf runs locally only; it is not available for remote (SSH) sessions>");
}

TEST_F(FileCalls, ViewImageLeavesTheImageAfterItsToolMessage) {
    temp.write("p.png", "png");
    // Goes past call(), which sends one call only; the order of messages matters here just because
    // a second call follows the first.
    request.history.clear();
    test::dispatch_on_thread({{"1", "view_image", R"({"path":"p.png"})"}, {"2", "view_image", R"({"path":"q.png"})"}},
                             request, fakes.services, state);
    // Two calls leave three messages: the tool message for p.png, a user message that carries its
    // image, and the tool message for q.png, which failed and so has no image message. The
    // assertion stops the test before the indexing below could run past the end.
    ASSERT_EQ(request.history.size(), 3u);
    EXPECT_EQ(request.history[0].content, "Attached " + (temp / "p.png").string() + " — the image follows this message.");
    EXPECT_EQ(request.history[1].role, "user");
    EXPECT_EQ(request.history[1].images, (std::vector<relay::WireImage>{{"image/png", "QUJD"}}));
    EXPECT_EQ(request.history[2].content, "<view_image: cannot read q.png>");
}

TEST_F(FileCalls, CommandBranches) {
    struct Case {
        const char* tool;
        Json args;
        std::vector<std::string> events;
        std::string answer;
    };
    // The cases share one state and must keep their order: the second is skipped only because the
    // first ran. "git  status" and "git status" count as the same command, though the row and the
    // run keep the spacing given. The text "true" is not the boolean, so ls runs in the
    // foreground. A wait of 900000 ms is cut to 600000, and job -1 becomes job 0, which does not
    // exist.
    const Case kCases[] = {
        {"run_command", {{"command", "git  status"}},
         {"approval 0 git  status", "started Run command | git  status", "output out of git  status", "finished ok"},
         "exit_code=0\noutput of git  status"},
        {"run_command", {{"command", "git status"}}, {"started Run command | git status", "finished ok"},
         "(skipped) You already ran `git status` this turn; its output is above. Re-run only if you need fresh output "
         "after a change."},
        {"run_command", {{"command", "ls"}, {"run_in_background", "true"}},
         {"approval 0 ls", "started Run command | ls", "output out of ls", "finished ok"}, "exit_code=0\noutput of ls"},
        {"run_command", {{"command", "serve"}, {"run_in_background", true}, {"workdir", "sub"}},
         {"started Start background job | serve", "approval 1 serve", "finished ok"}, ""},
        {"await_command", {{"job_id", 7}, {"timeout_ms", 900000}}, {"started Await job | job 7", "finished ok"},
         "job 7 is STILL RUNNING (no match within 600000ms) — this is not a failure; await again or move on\npartial"},
        {"write_stdin", {{"job_id", 7}, {"data", "ab\n"}}, {"started Write to job | job 7", "finished ok"},
         "wrote 3 bytes to job 7"},
        {"process_kill", {{"job_id", -1}}, {"started Stop job | job 0", "finished failed"}, "<no job 0>"},
        {"process_list", Json::object(), {"started List jobs | ", "finished ok"}, "<no background jobs>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tool + c.args.dump());
        auto run = call(c.tool, c.args);
        EXPECT_EQ(run.events, c.events);
        // An empty answer in the table marks the background start, whose text is put together here
        // because it names a folder under the temporary path. The workdir "sub" is joined to cwd.
        const std::string expected = c.answer.empty()
                                         ? "job_id=7 started in " + (temp / "sub").string() +
                                               "\nIt is running now. Use await_command(job_id=7, pattern=\"<readiness "
                                               "line>\") to wait for it, process_list to see it, process_kill to stop it."
                                         : c.answer;
        EXPECT_EQ(answer(), expected);
    }
    // Counts "git  status" and "ls". The skipped repeat and the background job are not counted.
    EXPECT_EQ(state.commands_executed, 2u);
}

// A write the job never took is no success.
TEST_F(FileCalls, AFailedWriteToAJobShowsFailure) {
    // Replaces one service and leaves the other fakes in place. The refusal's text becomes the
    // answer word for word, and the row must end as failed, although the call itself ran to its
    // end.
    fakes.services.exec_write_stdin = [](std::uint64_t, const std::string&) -> MaybeRefusal {
        return Refusal{"<could not write to job 7: timed out>"};
    };
    auto run = call("write_stdin", {{"job_id", 7}, {"data", "ab\n"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Write to job | job 7", "finished failed"}));
    EXPECT_EQ(answer(), "<could not write to job 7: timed out>");
}

TEST_F(FileCalls, OutsideCalls) {
    struct Case {
        const char* tool;
        Json args;
        std::vector<std::string> events;
        std::string answer;
    };
    // Where the card comes depends on the tool: the page snapshot asks before its row, while the
    // POST, the MCP call and the desktop click show the row first. A GET to the loopback address
    // and listing windows ask nothing. Input that can be refused outright, such as an ftp URL or a
    // .jpg screenshot, is refused without a card. Options that are not strings are dropped, so 2
    // is missing from the question.
    const Case kCases[] = {
        {"ask_user", {{"question", "   "}}, {"started Ask user | ", "finished failed"}, "<error: question must not be empty>"},
        {"ask_user", {{"question", "Which?"}, {"options", {"Yes", 2, "No"}}}, {"question Which? [Yes] [No]"},
         "<no answer — the user dismissed the question>"},
        {"http_request", {{"url", "http://127.0.0.1:9/x"}}, {"started HTTP request | GET http://127.0.0.1:9/x", "finished ok"},
         "HTTP 200"},
        {"http_request", {{"url", "https://example.com"}, {"method", "POST"}},
         {"started HTTP request | POST https://example.com", "approval 0 POST https://example.com", "finished ok"},
         "HTTP 200"},
        {"http_request", {{"url", "ftp://x"}}, {"started HTTP request | GET ftp://x", "finished refused"},
         "<http_request refused: url must start with http:// or https://>"},
        {"browser_snapshot", {{"url", "file:///etc"}},
         {"approval 0 open file:///etc in a browser", "started Open page | file:///etc", "finished ok"}, "seen file:///etc"},
        {"browser_screenshot", {{"url", "http://localhost"}, {"path", "../x.jpg"}},
         {"started Screenshot page | ../x.jpg", "finished refused"},
         "<browser_screenshot: refused — ../x.jpg is not a .png. A screenshot would overwrite it with image bytes.>"},
        {"call_mcp_tool", {{"server", "s"}, {"tool", "t"}},
         {"started MCP call | s · t", "approval 0 call t on the MCP server 's'", "finished failed"},
         "<no MCP server named s>"},
        {"mcp_list_tools", {{"server", "s"}}, {"started MCP tools | s", "finished ok"}, "tools of s"},
        {"mcp_resources", {{"server", "s"}}, {"started MCP resource | s", "finished failed"}, "<mcp: s failed>"},
        {"desktop_control", {{"action", "click"}, {"x", 10}, {"y", 20}},
         {"started Desktop | click at 10,20", "approval 0 control the desktop: click at 10,20", "finished refused"},
         "<desktop control is switched off.>"},
        {"desktop_control", {{"action", "windows"}}, {"started Desktop | windows", "finished refused"},
         "<desktop control is switched off.>"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tool + c.args.dump());
        auto run = call(c.tool, c.args);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(answer(), c.answer);
    }
    test::Answers reply;
    // A string is the user's choice; the default used in the table above gives none and reads as a
    // dismissal.
    reply.question = [](const auto&) { return std::optional<std::string>("Yes"); };
    call("ask_user", {{"question", "Go?"}}, reply);
    EXPECT_EQ(answer(), "The user answered: Yes");
    // With nobody there to answer, the question is not put at all: no event goes out, and the
    // model alone learns why.
    request.autonomous = true;
    auto run = call("ask_user", {{"question", "Go?"}});
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(answer().starts_with("<ask_user is unavailable: this conversation is running hands-off"));
}

// What tool_search finds becomes callable in the turn and is answered with
// its schemas; a search that finds nothing says the tools in hand will do.
TEST_F(FileCalls, ToolSearchAnswersAndOffersWhatItFound) {
    std::vector<std::string> offered_to_search;
    // Keeps the names the search is given, so the test can show that it is told what the turn
    // already offers. The list is captured by reference and has to outlive the calls that use this
    // service.
    fakes.services.exec_tool_search = [&](const std::string&, AgentMode, const std::vector<std::string>& offered) {
        offered_to_search = offered;
        return std::vector<Json>{{{"name", "create_pdf"}, {"parameters", {{"properties", Json::object()}}}}};
    };
    state.tools = {{{"name", "read_file"}}};
    auto run = call("tool_search", {{"query", "pdf"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Find tools | pdf", "finished ok"}));
    // Only read_file is listed, so the names are taken before the found tool joins state.tools.
    EXPECT_EQ(offered_to_search, (std::vector<std::string>{"read_file"}));
    EXPECT_EQ(answer(), "1 tool(s) are now available to you and can be called immediately: create_pdf.\n\nSchemas:\n"
                        "[\n  {\n    \"name\": \"create_pdf\",\n    \"parameters\": {\n      \"properties\": {}\n    }\n  }\n]");
    // Stops the test if the find was not added, since the next line indexes the second entry.
    ASSERT_EQ(state.tools.size(), 2u);
    EXPECT_EQ(state.tools[1]["name"], "create_pdf");

    fakes.services.exec_tool_search = [](const std::string&, AgentMode, const std::vector<std::string>&) {
        return std::vector<Json>{};
    };
    call("tool_search", {{"query", "The and for"}});
    EXPECT_TRUE(answer().starts_with("<no HIDDEN tools match \"The and for\" — but that only means")) << answer();
    // A search without a find neither drops the tools in hand nor adds to them.
    EXPECT_EQ(state.tools.size(), 2u);
}

// The timeout the request is sent with: a non-negative integer as given (the
// HTTP tool clamps it to its range), anything else the default; a count past
// a signed duration is held at its largest rather than wrapping to "now".
TEST_F(FileCalls, HttpRequestTimeoutArgument) {
    const std::pair<Json, std::string> kCases[] = {
        {Json(), "15000"},          {Json(0), "0"},          {Json(999999), "999999"},
        {Json(-5), "15000"},        {Json("5000"), "15000"}, {Json(1.5), "15000"},
        {Json(18446744073709551615ull), "9223372036854775807"},
    };
    for (const auto& [timeout, sent] : kCases) {
        SCOPED_TRACE(timeout.dump());
        Json args{{"url", "http://127.0.0.1:9/x"}};
        // A null in the table means that the argument is left out, not that a null is sent.
        if (!timeout.is_null()) args["timeout_ms"] = timeout;
        // Emptied so that the last record belongs to this call and not to the case before.
        fakes.calls->clear();
        call("http_request", args);
        EXPECT_EQ(fakes.recorded().back(), "http GET http://127.0.0.1:9/x " + sent);
    }
}

// A link planted in the folder may lead anywhere. The screenshot went through
// one to a file outside without a card; now it asks, naming the real place,
// writes there only when allowed, and refuses a link to a file of another kind.
TEST_F(FileCalls, AScreenshotThroughALinkAsksAndNamesWhereItLands) {
    test::TempDir outside;
    outside.write("notes.txt", "keep me\n");
    outside.write("shot.png", "old png");
    // Both links end in .png but lead to different kinds of file, a text and an image, so a check
    // of the link's own name would let both through.
    std::filesystem::create_symlink(outside / "notes.txt", temp / "planted.png");
    std::filesystem::create_symlink(outside / "shot.png", temp / "linked.png");
    // Shared with the stub below, which only notes the path it is handed and writes no file. The
    // list therefore shows exactly which screenshots got as far as the browser.
    auto written = std::make_shared<std::vector<std::string>>();
    fakes.services.exec_browser_screenshot = [written](const std::string&, const std::filesystem::path& image,
                                                       std::uint32_t, std::uint32_t) {
        written->push_back(image.string());
        return ToolAnswer{"wrote shot"};
    };
    const Json shot = {{"url", "http://localhost"}, {"path", "planted.png"}};
    auto run = call("browser_screenshot", shot);
    // A target of the wrong kind is refused without a card, so the user cannot allow it by
    // mistake.
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Screenshot page | planted.png", "finished refused"}));
    EXPECT_NE(answer().find("which is not a .png"), std::string::npos) << answer();

    test::Answers deny;
    deny.approval = [](const auto&) { return std::uint8_t{2}; };
    const Json linked = {{"url", "http://localhost"}, {"path", "linked.png"}};
    // The card has to show both the path that was asked for and the file it really leads to.
    const std::string subject = "linked.png → " + (outside / "shot.png").string();
    run = call("browser_screenshot", linked, deny);
    EXPECT_EQ(run.events, (std::vector<std::string>{"approval 2 " + subject, "finished denied"}));
    EXPECT_EQ(answer(), "<the user denied this file write>");

    // The same call again, now allowed by default. The row comes after the card and names the
    // page, where the refusal above named the path.
    run = call("browser_screenshot", linked);
    EXPECT_EQ(run.events, (std::vector<std::string>{"approval 2 " + subject, "started Screenshot page | http://localhost",
                                                    "finished ok"}));
    run = call("browser_screenshot", {{"url", "http://localhost"}, {"path", "new.png"}});
    EXPECT_EQ(run.events, (std::vector<std::string>{"started Screenshot page | http://localhost", "finished ok"}))
        << "a new file in the folder asks nothing";
    // Two paths only: the refused and the denied call never reached the service. The new file is
    // passed with its folder resolved, so the expected path is made canonical too; a temporary
    // folder may itself lie behind a link.
    EXPECT_EQ(*written, (std::vector<std::string>{(outside / "shot.png").string(),
                                                  (std::filesystem::canonical(temp.path()) / "new.png").string()}));
    EXPECT_EQ(test::read_file(outside / "notes.txt"), "keep me\n");
}

TEST(ServicesTable, AGapIsRefusedAtStart) {
    test::FakeTurnServices fakes;
    // The services are std::function members, and calling an empty one throws
    // std::bad_function_call in the middle of a turn. The check returns the names of the empty
    // ones, so a gap can be found before a turn begins.
    fakes.services.exec_glob = nullptr;
    fakes.services.render_pdf = nullptr;
    EXPECT_EQ(missing_turn_services(fakes.services), (std::vector<std::string>{"exec_glob", "render_pdf"}));
}

} // namespace
} // namespace qov::agent::turn
