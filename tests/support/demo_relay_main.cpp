// tests/support/demo_relay_main.cpp
// A relay on 127.0.0.1 that plays a fixed agent scenario, for watching the
// agent pane work in the real program and for its window smoke test.
//
// usage: qov_demo_relay [--port N] [--log FILE] [--pace MS] [--flood-tokens N] [--me-delay MS]
//                       [--require-sign-in 1]
// (--me-delay: the account record answers that late, as a slow relay's does;
// --require-sign-in: the stream and the conversation routes answer 401 until
// the browser sign-in has handed out its token)
// Prints "listening on http://127.0.0.1:<port>" once it accepts requests.
// Every request is appended to the log as one JSON line (method, path, body).
//
// The turn is chosen by the last user message: one that mentions "plan"
// writes a plan, "parallel" asks to start two workers, "[demo worker]" is a
// worker's task and gets a short answer, "long" streams a long answer, "nested" answers twenty thousand quotes deep, "slow"
// runs three commands of a few seconds each as one group, "linger" starts a
// background job and a foreground command that leave processes behind (a
// `nohup` child, a `setsid` daemon) and never end, "pdf" writes a
// test report with create_pdf, "everywhere" greps the folder beside a
// quick read (in a large folder, a read that takes seconds), "unreachable" calls http_request, web_fetch
// and an MCP server that all fail, "flood" sends one-byte tokens for twenty
// seconds (or --flood-tokens of them) as fast as the program reads them,
// then prints when the stream ended, and
// anything else plays the main walk: thinking, a group of three reads, a
// command that needs approval, an edit, then a markdown answer with a table,
// a code block and links. Each leg of a turn is told apart by the number of
// assistant messages after that user message.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

constexpr int kDefaultPaceMs = 30;

struct Options {
    int port = 0;
    std::string log_path;
    int pace_ms = kDefaultPaceMs;
    std::uint64_t flood_tokens = 0;  // 0: twenty seconds' worth
    int me_delay_ms = 0;
    bool requires_sign_in = false;
};

// What the browser sign-in hands out; the relay knows no other token.
constexpr std::string_view kDemoToken = "demo-token";

// One line of the stream and whether it is paced like a token.
struct Line {
    json event;
    bool is_paced = false;
};

using Script = std::vector<Line>;

json usage(int prompt, int completion, int cached = 0) {
    return {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"cached_tokens", cached}};
}

json call(std::string id, std::string name, json arguments) {
    return {{"id", std::move(id)}, {"name", std::move(name)}, {"arguments", arguments.dump()}};
}

// Splits text after each blank so that it arrives a few characters at a time.
void add_pieces(Script& script, std::string_view kind, std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        script.push_back({{{"event", kind}, {"text", std::string(text.substr(start, end - start))}}, true});
        start = end;
    }
}

void add_meta(Script& script) {
    script.push_back({{{"event", "meta"}, {"model", "demo-model"}, {"provider", "demo"}}});
}

void add_tool_calls(Script& script, json calls, json leg_usage) {
    script.push_back({{{"event", "tool_calls"}, {"calls", std::move(calls)}, {"usage", leg_usage}}});
}

void add_done(Script& script, json leg_usage) { script.push_back({{{"event", "done"}, {"usage", std::move(leg_usage)}}}); }

constexpr std::string_view kThinking =
    "The user wants a quick tour of this project. I should read the README and the source first, "
    "then run a small check, make one careful edit, and summarise what I found in a short table.";

constexpr std::string_view kAnswer =
    "## What I found\n\n"
    "The project is a **tiny** C++ program with a `README.md` and one source file.\n\n"
    "| File | Lines | Role |\n"
    "|:-----|------:|:----:|\n"
    "| README.md | 3 | notes |\n"
    "| hello.cpp | 5 | program |\n\n"
    "The greeting now reads:\n\n"
    "```cpp\n"
    "#include <cstdio>\n"
    "int main() {\n"
    "    std::puts(\"Hello, relay\");\n"
    "}\n"
    "```\n\n"
    "Steps I took:\n\n"
    "1. Read the two files and listed the folder.\n"
    "2. Ran a check that wrote `approved.txt`.\n"
    "3. Changed the greeting in `hello.cpp`.\n\n"
    "> The local preview is at http://127.0.0.1:9/preview and the docs are at https://example.com/docs.\n";

Script main_walk(int leg) {
    Script script;
    add_meta(script);
    switch (leg) {
    case 0:
        add_pieces(script, "thinking", kThinking);
        add_pieces(script, "token", "I'll look at the project first.");
        add_tool_calls(script,
                       {call("read_1", "read_file", {{"path", "README.md"}}),
                        call("read_2", "read_file", {{"path", "hello.cpp"}}),
                        call("list_1", "list_dir", {{"path", "."}})},
                       usage(1200, 40, 800));
        break;
    case 1:
        add_pieces(script, "token", "Let me run a quick check.");
        add_tool_calls(script, {call("run_1", "run_command", {{"command", "echo demo-approved > approved.txt && ls"}})},
                       usage(1500, 30, 1000));
        break;
    case 2:
        add_pieces(script, "token", "Now a small edit to the greeting.");
        add_tool_calls(script,
                       {call("edit_1", "edit_file",
                             {{"path", "hello.cpp"}, {"old_string", "\"Hello\""}, {"new_string", "\"Hello, relay\""}})},
                       usage(1700, 35, 1200));
        break;
    default:
        add_pieces(script, "token", kAnswer);
        add_done(script, usage(2100, 260, 1500));
        break;
    }
    return script;
}

constexpr std::string_view kPlan =
    "## Steps\n\n1. Read `hello.cpp`.\n2. Add a `--name` option.\n3. Print the greeting with the name.\n";

Script plan_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "thinking", "A plan first, so the user can review it before anything changes.");
        add_pieces(script, "token", "Here is the plan.");
        add_tool_calls(script, {call("plan_1", "write_plan", {{"title", "Greet by name"}, {"markdown", kPlan}})},
                       usage(900, 60));
    } else {
        add_pieces(script, "token", "The plan is in the side panel. Tell me when to start.");
        add_done(script, usage(1000, 20));
    }
    return script;
}

Script parallel_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "token", "Two workers can do this side by side.");
        add_tool_calls(
            script,
            {call("spawn_1", "spawn_agent",
                  {{"layout", "tab"}, {"task", "[demo worker] Count the lines of README.md"}}),
             call("spawn_2", "spawn_agent",
                  {{"layout", "tab"}, {"task", "[demo worker] List the folder"}})},
            usage(800, 50));
    } else {
        add_pieces(script, "token", "The workers are done.");
        add_done(script, usage(900, 10));
    }
    return script;
}

Script worker_walk() {
    Script script;
    add_meta(script);
    add_pieces(script, "token", "Done: the task is finished.");
    add_done(script, usage(300, 8));
    return script;
}

Script long_walk() {
    Script script;
    add_meta(script);
    std::string text = "Here is a long list.\n\n";
    for (int i = 1; i <= 120; ++i) text += std::to_string(i) + ". Line number " + std::to_string(i) + " of the long answer.\n";
    add_pieces(script, "token", text);
    add_done(script, usage(500, 1200));
    return script;
}

// An answer nested twenty thousand quotes deep, in one piece.
Script nested_walk() {
    Script script;
    add_meta(script);
    script.push_back({{{"event", "token"}, {"text", std::string(20'000, '>') + " deep"}}, false});
    add_done(script, usage(200, 40));
    return script;
}

Script slow_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "token", "Three slow checks, one after another.");
        add_tool_calls(script,
                       {call("slow_1", "run_command", {{"command", "sleep 3; echo one"}}),
                        call("slow_2", "run_command", {{"command", "sleep 3; echo two"}}),
                        call("slow_3", "run_command", {{"command", "sleep 3; echo three"}})},
                       usage(700, 45));
    } else {
        add_pieces(script, "token", "All three checks passed.");
        add_done(script, usage(800, 12));
    }
    return script;
}

// Each process sleeps a length of its own, so that a test can look for it.
Script linger_walk() {
    Script script;
    add_meta(script);
    add_pieces(script, "token", "Starting a server and a check.");
    add_tool_calls(script,
                   {call("linger_job", "run_command",
                         {{"command", "sleep 3101 & nohup sleep 3102 >/dev/null 2>&1 & setsid sleep 3103 & sleep 3104"},
                          {"run_in_background", true}}),
                    call("linger_fg", "run_command", {{"command", "sleep 3105 & setsid sleep 3106 & sleep 3107"}})},
                   usage(700, 45));
    return script;
}

constexpr std::string_view kReport =
    "# Test report\n\n"
    "Status: passed\n\n"
    "| Suite | Result | Notes |\n"
    "|:------|:------:|:------|\n"
    "| unit | passed | 412 cases |\n"
    "| integration | flaky | one retry |\n"
    "| fuzz | failed | see below |\n\n"
    "> **Warning:** the fuzz run found one crash in the parser.\n\n"
    "```cpp\nint parse(const char* text);  // crashes on an empty text\n```\n\n"
    "- [x] unit tests\n- [ ] fuzz fix[^1]\n\n"
    "[^1]: Tracked for the next release.\n";

Script pdf_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "token", "I'll write the report as a PDF.");
        add_tool_calls(script,
                       {call("pdf_1", "create_pdf",
                             {{"output_path", "report.pdf"}, {"title", "Weekly test report"}, {"content", kReport}})},
                       usage(900, 120));
    } else {
        add_pieces(script, "token", "The report is ready: click the card to open it.");
        add_done(script, usage(1000, 14));
    }
    return script;
}

Script unreachable_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "token", "Checking the service.");
        add_tool_calls(script,
                       {call("net_1", "http_request", {{"url", "http://127.0.0.1:1/health"}}),
                        call("net_2", "mcp_list_tools", {{"server", "nowhere"}}),
                        call("net_3", "web_fetch", {{"url", "https://example.invalid/"}})},
                       usage(900, 60));
    } else {
        add_pieces(script, "token", "None of them answered.");
        add_done(script, usage(1000, 8));
    }
    return script;
}

Script everywhere_walk(int leg) {
    Script script;
    add_meta(script);
    if (leg == 0) {
        add_pieces(script, "token", "Searching everywhere.");
        add_tool_calls(script,
                       {call("wide_1", "read_file", {{"path", "README.md"}}),
                        call("wide_2", "grep", {{"pattern", "qov-demo-needle"}})},
                       usage(900, 40));
    } else {
        add_pieces(script, "token", "Nothing else mentions it.");
        add_done(script, usage(1000, 8));
    }
    return script;
}

// The last user message and how many assistant messages follow it.
struct TurnPlace {
    std::string prompt;
    int leg = 0;
};

TurnPlace turn_place(const json& body) {
    TurnPlace place;
    if (!body.contains("messages") || !body["messages"].is_array()) return place;
    for (const json& message : body["messages"]) {
        const std::string role = message.value("role", "");
        if (role == "user") {
            place.prompt = message.value("content", "");
            place.leg = 0;
        } else if (role == "assistant") {
            ++place.leg;
        }
    }
    return place;
}

Script script_for(const json& body) {
    const TurnPlace place = turn_place(body);
    if (place.prompt.find("[demo worker]") != std::string::npos) return worker_walk();
    if (place.prompt.find("parallel") != std::string::npos) return parallel_walk(place.leg);
    if (place.prompt.find("plan") != std::string::npos) return plan_walk(place.leg);
    if (place.prompt.find("long") != std::string::npos) return long_walk();
    if (place.prompt.find("nested") != std::string::npos) return nested_walk();
    if (place.prompt.find("slow") != std::string::npos) return slow_walk(place.leg);
    if (place.prompt.find("linger") != std::string::npos) return linger_walk();
    if (place.prompt.find("pdf") != std::string::npos) return pdf_walk(place.leg);
    if (place.prompt.find("unreachable") != std::string::npos) return unreachable_walk(place.leg);
    if (place.prompt.find("everywhere") != std::string::npos) return everywhere_walk(place.leg);
    return main_walk(place.leg);
}

std::int64_t seconds_ago(std::int64_t seconds) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return now.count() - seconds;
}

json demo_sessions() {
    return json::array({
        {{"id", "s-this"}, {"browser", "Qov"}, {"os", "Linux"}, {"device", "x86_64"}, {"ip", "127.0.0.x"},
         {"created", seconds_ago(3 * 86400)}, {"last_active", seconds_ago(20)}, {"current", true}},
        {{"id", "s-laptop"}, {"browser", "Firefox"}, {"os", "macOS"}, {"device", "MacBook Air"}, {"ip", "203.0.113.x"},
         {"created", seconds_ago(12 * 86400)}, {"last_active", seconds_ago(5 * 3600)}, {"current", false}},
        {{"id", "s-phone"}, {"browser", ""}, {"os", "Android"}, {"device", "Pixel 8"}, {"ip", ""},
         {"created", 0}, {"last_active", seconds_ago(2 * 86400 + 60)}, {"current", false}},
    });
}

json demo_login_events() {
    return json::array({
        {{"outcome", "success"}, {"reason", "password"}, {"browser", "Qov"}, {"os", "Linux"}, {"device", "x86_64"},
         {"ip", "127.0.0.x"}, {"ts", seconds_ago(3 * 86400)}},
        {{"outcome", "failed"}, {"reason", "bad_credentials"}, {"browser", "Firefox"}, {"os", "Windows"},
         {"device", "Desktop"}, {"ip", "198.51.100.x"}, {"ts", seconds_ago(4 * 86400)}},
        {{"outcome", "success"}, {"reason", "oauth"}, {"browser", "Firefox"}, {"os", "macOS"},
         {"device", "MacBook Air"}, {"ip", "203.0.113.x"}, {"ts", seconds_ago(12 * 86400)}},
        {{"outcome", "success"}, {"reason", "signup"}, {"browser", ""}, {"os", ""}, {"device", ""}, {"ip", ""},
         {"ts", seconds_ago(40 * 86400)}},
    });
}

class RequestLog {
public:
    explicit RequestLog(const std::string& path) {
        if (!path.empty()) file_.open(path, std::ios::app);
    }
    void add(const httplib::Request& request) {
        if (!file_.is_open()) return;
        json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) body = request.body;
        std::lock_guard lock(mutex_);
        file_ << json{{"method", request.method}, {"path", request.target}, {"body", body}}.dump() << '\n';
        file_.flush();
    }

private:
    std::mutex mutex_;
    std::ofstream file_;
};

void stream_script(Script script, int pace_ms, httplib::Response& response) {
    response.set_chunked_content_provider(
        "application/x-ndjson", [script = std::move(script), pace_ms](std::size_t, httplib::DataSink& sink) {
            for (const Line& line : script) {
                if (line.is_paced) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
                const std::string text = line.event.dump() + "\n";
                if (!sink.write(text.data(), text.size())) return false;
            }
            sink.done();
            return true;
        });
}

// One-byte tokens for twenty seconds (or `count` of them), in writes of
// about 64 KiB.
void stream_flood(std::uint64_t count, httplib::Response& response) {
    response.set_chunked_content_provider("application/x-ndjson", [count](std::size_t, httplib::DataSink& sink) {
        constexpr auto kFloodFor = std::chrono::seconds(20);
        const std::string token = R"({"event":"token","text":"x"})" "\n";
        std::string batch;
        while (batch.size() < 64 * 1024) batch += token;
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t tokens = 0;
        while (count > 0 ? tokens < count : std::chrono::steady_clock::now() - start < kFloodFor) {
            if (!sink.write(batch.data(), batch.size())) return false;
            tokens += batch.size() / token.size();
        }
        const std::string done = json{{"event", "done"}, {"usage", usage(10, 10)}}.dump() + "\n";
        if (!sink.write(done.data(), done.size())) return false;
        sink.done();
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch()).count();
        std::printf("flood: %llu tokens, stream ended at %lld ms\n", static_cast<unsigned long long>(tokens),
                    static_cast<long long>(now_ms));
        std::fflush(stdout);
        return true;
    });
}

// The browser sign-in: the code is approved at the second poll, as if the
// user had confirmed it in the page the program opened.
void add_device_sign_in(httplib::Server& server) {
    server.Post("/v1/device/start", [](const httplib::Request& request, httplib::Response& response) {
        const std::string page = "http://" + request.get_header_value("Host") + "/activate";
        response.set_content(json{{"user_code", "QOV-DEMO"}, {"device_token", "demo-device"},
                                  {"activate_url", page}, {"expires_in", 600}}.dump(),
                             "application/json");
    });
    server.Get("/activate", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>Signed in. You can close this page.</p>", "text/html");
    });
    auto polls = std::make_shared<std::atomic<int>>(0);
    server.Post("/v1/device/poll", [polls](const httplib::Request&, httplib::Response& response) {
        if (++*polls < 2) return response.set_content(R"({"status":"pending"})", "application/json");
        response.set_content(json{{"status", "approved"}, {"token", kDemoToken}, {"email", "demo@example.com"}}.dump(),
                             "application/json");
    });
}

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--port") options.port = std::atoi(argv[i + 1]);
        else if (name == "--log") options.log_path = argv[i + 1];
        else if (name == "--pace") options.pace_ms = std::atoi(argv[i + 1]);
        else if (name == "--flood-tokens") options.flood_tokens = std::strtoull(argv[i + 1], nullptr, 10);
        else if (name == "--me-delay") options.me_delay_ms = std::atoi(argv[i + 1]);
        else if (name == "--require-sign-in") options.requires_sign_in = std::atoi(argv[i + 1]) != 0;
    }
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = read_options(argc, argv);
    RequestLog log(options.log_path);
    httplib::Server server;
    server.set_logger([&log](const httplib::Request& request, const httplib::Response&) { log.add(request); });

    server.Get("/health", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    // The account record, which the settings' profile form may change.
    std::mutex me_mutex;
    json me{{"auth", true}, {"email", "demo@example.com"}, {"display_name", "Demo User"},
            {"first_name", "Demo"}, {"last_name", "User"}, {"role", "user"}};
    server.Get("/v1/me", [&](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.me_delay_ms));
        std::lock_guard lock(me_mutex);
        response.set_content(me.dump(), "application/json");
    });
    server.Patch("/v1/me", [&](const httplib::Request& request, httplib::Response& response) {
        const json changes = json::parse(request.body, nullptr, false);
        if (!changes.is_object()) {
            response.status = 400;
            response.set_content(R"({"message":"the body is not a JSON object"})", "application/json");
            return;
        }
        std::lock_guard lock(me_mutex);
        me.update(changes);
        response.set_content(me.dump(), "application/json");
    });
    server.Post("/v1/auth/resend-verification", [](const httplib::Request&, httplib::Response& response) {
        response.status = 204;
    });
    server.Post("/v1/auth/change-password", [](const httplib::Request& request, httplib::Response& response) {
        const json body = json::parse(request.body, nullptr, false);
        if (!body.is_object() || body.value("current", "") != "demo-password") {
            response.status = 401;
            response.set_content(R"({"error":"wrong_current","message":"wrong password"})", "application/json");
            return;
        }
        response.set_content(R"({"revoked":1})", "application/json");
    });
    // The account's devices (this program's first) and its sign-ins; signing
    // the others out leaves this one.
    std::mutex sessions_mutex;
    json sessions = demo_sessions();
    server.Get("/v1/sessions", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(sessions_mutex);
        response.set_content(json{{"sessions", sessions}}.dump(), "application/json");
    });
    server.Post("/v1/sessions/revoke-others", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(sessions_mutex);
        json kept = json::array();
        for (const json& session : sessions)
            if (session.value("current", false)) kept.push_back(session);
        const std::size_t revoked = sessions.size() - kept.size();
        sessions = std::move(kept);
        response.set_content(json{{"revoked", revoked}}.dump(), "application/json");
    });
    server.Get("/v1/login-history", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(json{{"events", demo_login_events()}}.dump(), "application/json");
    });
    // One shared note, recalled above the last answer once a turn ends.
    server.Get("/v1/memory/list", [](const httplib::Request&, httplib::Response& response) {
        const auto two_days_ago = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch() - std::chrono::hours(48))
                                      .count();
        const json note{{"id", "m1"},           {"project_id", "demo"},     {"note", "Tests run with ctest in build/"},
                        {"author", "demo"},     {"created_at", two_days_ago}, {"pinned", false},
                        {"mem_type", "note"}};
        response.set_content(json{{"items", json::array({note})}}.dump(), "application/json");
    });
    const auto is_signed_in = [&options](const httplib::Request& request) {
        return !options.requires_sign_in ||
               request.get_header_value("Authorization") == "Bearer " + std::string(kDemoToken);
    };
    const auto refuse = [](httplib::Response& response) {
        response.status = 401;
        response.set_content(R"({"message":"sign in to continue"})", "application/json");
    };
    add_device_sign_in(server);
    // Uploaded conversations are only logged: the log tells what was sent.
    server.Get("/v1/conversations", [&](const httplib::Request& request, httplib::Response& response) {
        if (!is_signed_in(request)) return refuse(response);
        response.set_content(R"({"conversations":[]})", "application/json");
    });
    server.Put(R"(/v1/conversations/(.+))", [&](const httplib::Request& request, httplib::Response& response) {
        if (!is_signed_in(request)) return refuse(response);
        response.set_content("{}", "application/json");
    });
    server.Post("/v1/agent/stream", [&](const httplib::Request& request, httplib::Response& response) {
        if (!is_signed_in(request)) return refuse(response);
        const json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded()) {
            response.status = 400;
            response.set_content(R"({"message":"the body is not JSON"})", "application/json");
            return;
        }
        if (turn_place(body).prompt.find("flood") != std::string::npos) stream_flood(options.flood_tokens, response);
        else stream_script(script_for(body), options.pace_ms, response);
    });
    // Any other route is unscripted: 404, as a relay without that feature answers.

    const int port = options.port > 0 ? (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1)
                                      : server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "qov_demo_relay: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
