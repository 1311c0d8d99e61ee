// tests/app/agent/tools/http_tool_test.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/tools/http_tool.hpp"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

namespace qov::agent::tools {
namespace {

// Each row gives a URL and either the exact refusal text or whether the host counts as remote. The
// rows cluster around one question: which part of the text is the host that would really be
// contacted.
TEST(CheckHttpUrl, Verdicts) {
    struct Case {
        const char* url;
        const char* refusal;  // nullptr: accepted
        // Compared only for accepted rows; in a refused row the value is never read.
        bool is_remote;
    };
    const Case kCases[] = {
        {"http://localhost:3000/api", nullptr, false},
        {"https://site.example/", nullptr, true},
        {"HTTP://LOCALHOST:8080", nullptr, false},
        {"http://[::1]:5173/", nullptr, false},
        {"http://127.0.0.1/", nullptr, false},
        {"http://127.1/", nullptr, false},
        {"http://0.0.0.0:8000", nullptr, false},
        {"http://app.localhost/", nullptr, false},
        {"http://127.site.example/", nullptr, true},
        {"http://127.example.com/", nullptr, true},
        {"http://localhost.site.example/", nullptr, true},
        {"http://user@localhost/x", nullptr, false},
        {"http://site.example/?next=@localhost", nullptr, true},
        {"http://site.example\\@localhost/", nullptr, true},
        // curl connects to evil.example here, whatever the text before "\" says
        {"http://localhost\\@evil.example/", nullptr, true},
        {"http://localhost:1@evil.example/", nullptr, true},
        {"  http://localhost  ", nullptr, false},
        {"localhost:3000", "<http_request refused: url must start with http:// or https://>", true},
        {"ftp://host/file", "<http_request refused: only http and https are allowed, got 'ftp'>", true},
        {"FTP://host/file", "<http_request refused: only http and https are allowed, got 'FTP'>", true},
        {"http:///path", "<http_request refused: url has no host>", true},
        {"http://:8080/", "<http_request refused: url has no host>", true},
        {"http://user@/x", "<http_request refused: url has no host>", true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.url);
        const HttpUrlCheck check = check_http_url(c.url);
        if (c.refusal) {
            EXPECT_EQ(check.refusal, c.refusal);
        } else {
            EXPECT_FALSE(check.refusal);
            EXPECT_EQ(check.is_remote, c.is_remote);
        }
    }
}

// A server on 127.0.0.1 with a free port; every request's method, headers and body recorded.
class LocalServer {
public:
    // The order matters: the logger is set before requests can arrive, the port is bound before
    // the thread starts so that url() has its number, and the constructor returns only once the
    // server runs.
    LocalServer() {
        // Called on the server's own threads, so the list is changed under the mutex that last()
        // also takes.
        server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            std::lock_guard lock(mutex);
            seen.push_back(request);
            logged.notify_all();
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // stop() makes listen_after_bind() return, which lets the join finish. Destroying a thread
    // that is still joinable would end the whole test program.
    ~LocalServer() {
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // The newest request: the server logs it only after answering, so the
    // client may be back before it is recorded.
    httplib::Request last() {
        // The wait ends as soon as anything at all is recorded. It is therefore sure to give the
        // request just sent only when that was the first one; after ten seconds with none, an
        // empty request comes back and the caller's checks fail.
        std::unique_lock lock(mutex);
        logged.wait_for(lock, std::chrono::seconds(10), [&] { return !seen.empty(); });
        return seen.empty() ? httplib::Request{} : seen.back();
    }

    httplib::Server server;
    int port = 0;
    std::mutex mutex;
    std::condition_variable logged;
    std::vector<httplib::Request> seen;
    std::thread thread;
};

class HttpRequestTool : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so handlers, port and recorded requests are not
    // shared between tests.
    LocalServer local;
};

// Checks both directions: what the tool puts on the wire, read from the server's record, and how
// it words the response for its caller.
TEST_F(HttpRequestTool, SendsMethodHeadersAndBody) {
    local.server.Post("/api", [](const httplib::Request&, httplib::Response& response) {
        response.status = 201;
        response.set_content("made", "text/html; charset=utf-8");
    });
    // The method is given in lower case and must arrive as POST. Of the two headers only X-A has a
    // string value; X-B holds a number and is left out without failing the request.
    const std::string text = exec_http_request({.url = local.url("/api"),
                                                .method = "post",
                                                .headers = {{"X-B", 2}, {"X-A", "1"}},
                                                .body = "{\"k\":1}"}).text;
    // The answer is a status line, two spaces and the content type as the server sent it, a
    // newline, then the body.
    EXPECT_EQ(text, "HTTP 201  content-type: text/html; charset=utf-8\nmade");
    const auto request = local.last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{\"k\":1}");
    EXPECT_EQ(request.get_header_value("X-A"), "1");
    EXPECT_FALSE(request.has_header("X-B"));
    EXPECT_FALSE(request.has_header("Content-Type"));  // none added for the body
    EXPECT_TRUE(request.get_header_value("User-Agent").starts_with("Qov/"));
    EXPECT_TRUE(request.get_header_value("User-Agent").ends_with(" (linux) agent-http_request"));
}

TEST_F(HttpRequestTool, StatusesAreResultsAndHeadersMustBeObjectStrings) {
    // The content type ends in two bytes outside ASCII. The expected answer then has no
    // content-type part at all, just the status and a newline.
    local.server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("", "text/plain\xC3\xA9");
    });
    // Headers given as one string instead of an object are ignored, and the request still goes
    // out. A 404 is an ordinary answer, not a failure.
    EXPECT_EQ(exec_http_request({.url = local.url("/missing"), .method = "GET", .headers = "X-A: 1"}).text, "HTTP 404\n");
    EXPECT_FALSE(local.last().has_header("X-A"));
    // A line break inside a value would start a second header line, so the call fails and names
    // the header.
    EXPECT_EQ(exec_http_request({.url = local.url("/missing"), .method = "GET", .headers = {{"X-A", "1\r\nX-Evil: 1"}}}).text,
              "<http_request failed: invalid value for header 'X-A'>");
}

TEST_F(HttpRequestTool, BadMethods) {
    // An HTTP method is a token: an empty text, a space, a newline and a letter outside ASCII all
    // break that. The refusal repeats the method exactly as given, newline included.
    for (const char* method : {"", "GE T", "GET\n", "ÄB"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(exec_http_request({.url = local.url("/"), .method = method}).text,
                  "<http_request refused: bad method '" + std::string(method) + "'>");
    }
    // A 204 has neither content type nor body, so the answer is the bare status line.
    local.server.Options("/", [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    EXPECT_EQ(exec_http_request({.url = local.url("/"), .method = "options"}).text, "HTTP 204\n");
}

// The limit counts characters, not bytes. "é" takes two bytes, so the cut text of 24000 characters
// is 48000 bytes long, and no character is split at the cut.
TEST_F(HttpRequestTool, BodyCutAt24000Characters) {
    local.server.Get("/exact", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(24000, 'a'), "text/plain");
    });
    local.server.Get("/long", [](const httplib::Request&, httplib::Response& response) {
        std::string body;
        for (int i = 0; i < 25000; ++i) body += "é";
        response.set_content(body, "text/plain");
    });
    // The single byte E9 is "é" in ISO-8859-1. The expected text is UTF-8, so the body must be
    // converted by the charset the server declares.
    local.server.Get("/latin1", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("caf\xE9", "text/plain; charset=ISO-8859-1");
    });
    const std::string head = "HTTP 200  content-type: text/plain\n";
    // Exactly 24000 characters is still within the limit and gets no truncation mark.
    EXPECT_EQ(exec_http_request({.url = local.url("/exact"), .method = "GET"}).text, head + std::string(24000, 'a'));
    std::string cut;
    for (int i = 0; i < 24000; ++i) cut += "é";
    EXPECT_EQ(exec_http_request({.url = local.url("/long"), .method = "GET"}).text, head + cut + "\n…[body truncated at 24KB]");
    EXPECT_EQ(exec_http_request({.url = local.url("/latin1"), .method = "GET"}).text,
              "HTTP 200  content-type: text/plain; charset=ISO-8859-1\ncafé");
}

TEST_F(HttpRequestTool, EndlessBodyStopsOnceDecided) {
    local.server.Get("/endless", [](const httplib::Request&, httplib::Response& response) {
        // The provider never reports an end, so the client has to stop reading by itself. Six
        // chunks of 4096 bytes make 24576, already past the limit; after the client hangs up, the
        // failed write ends the provider.
        response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            const std::string chunk(4096, 'x');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    const auto started = std::chrono::steady_clock::now();
    const std::string text = exec_http_request({.url = local.url("/endless"), .method = "GET",
                                                .timeout = std::chrono::seconds(60)}).text;
    EXPECT_TRUE(text.ends_with("x\n…[body truncated at 24KB]")) << text.substr(0, 200);
    // Half the request's own 60-second timeout, so a call that merely ran into that timeout would
    // not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(HttpRequestTool, TimeOutAndRefusedConnection) {
    local.server.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
        // Two seconds is far beyond the raised limit of 100 ms, so the response cannot win the
        // race.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        response.set_content("late", "text/plain");
    });
    const std::string late = exec_http_request({.url = local.url("/slow"), .method = "GET",
                                                .timeout = std::chrono::milliseconds(0)}).text;  // raised to 100 ms
    EXPECT_TRUE(late.starts_with("<http_request timed out: ")) << late;
    EXPECT_TRUE(late.ends_with(">")) << late;

    // A port bound but not listening refuses the connection.
    const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system for a free one; getsockname() then reads back
    // which it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket stays open during the request, so that no other program can take the port and
    // start listening on it.
    const std::string refused =
        exec_http_request({.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/", .method = "GET"}).text;
    ::close(socket_fd);
    EXPECT_TRUE(refused.starts_with("<http_request could not connect (is the server actually listening?): ")) << refused;
}

// A redirect is followed when it leads to a local http address. One that leads to a remote host or
// another scheme is not followed, and the 302 itself becomes the answer.
TEST_F(HttpRequestTool, LocalRedirectsStayLocal) {
    local.server.Get("/hop", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(local.url("/end"));
    });
    local.server.Get("/end", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    local.server.Get("/away", [](const httplib::Request&, httplib::Response& response) {
        // Names under .invalid are reserved and never resolve, so following this redirect could
        // not produce the expected 302.
        response.set_redirect("http://example.invalid/secret");
    });
    local.server.Get("/ftp", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1/file");
    });
    EXPECT_EQ(exec_http_request({.url = local.url("/hop"), .method = "GET"}).text, "HTTP 200  content-type: text/plain\narrived");
    EXPECT_TRUE(exec_http_request({.url = local.url("/away"), .method = "GET"}).text.starts_with("HTTP 302"));
    EXPECT_TRUE(exec_http_request({.url = local.url("/ftp"), .method = "GET"}).text.starts_with("HTTP 302"));
}

} // namespace
} // namespace qov::agent::tools
