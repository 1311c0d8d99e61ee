// tests/support/test_relay.hpp
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace qov::test {

// A scripted relay on a loopback address, started per test on a free port.
// Routes answer from literal texts; every request is recorded. Replies not
// scripted are 404 with the body "not found".

struct StreamLine {
    std::string text;                      // sent followed by "\n"
    std::chrono::milliseconds pause{0};    // waited before sending it
    std::size_t times = 1;                 // sent this many times in a row, as fast as the client reads
    bool held = false;                     // sent only after release(): an answer the test lets go
};

enum class StreamEnd : std::uint8_t {
    Finish,  // the body ends normally
    Hold,    // the stream stays open until release() or the relay stops
    Cut,     // the connection is dropped without ending the body
};

struct ScriptedReply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";
    std::vector<StreamLine> lines{};  // when set, the body goes out chunked, line by line
    StreamEnd end = StreamEnd::Finish;
    std::vector<std::pair<std::string, std::string>> headers{};  // sent besides the content type
};

struct RecordedRequest {
    std::string method;
    std::string path;  // with the query, as sent
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    int remote_port = 0;

    std::optional<std::string> header(const std::string& lower_name) const;
};

class TestRelay {
public:
    explicit TestRelay(std::string host = "127.0.0.1");
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    std::string base_url() const;  // "http://<host>:<port>"
    int port() const { return port_; }

    // Every request to method + path gets this reply.
    void on(const std::string& method, const std::string& path, ScriptedReply reply);
    // Requests get the replies in turn; the last one repeats.
    void on_sequence(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies);

    // Lets every held stream end normally.
    void release();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;
    // requests_to once `count` of them have arrived, or after ten seconds:
    // for requests the client sends without waiting for their answer.
    std::vector<RecordedRequest> await_requests_to(const std::string& path, std::size_t count) const;
    // Distinct client connections seen so far.
    std::size_t connection_count() const;
    // When the last streamed body was handed to the connection whole.
    std::optional<std::chrono::steady_clock::time_point> last_stream_end() const;

    struct State;

private:
    std::string host_;
    int port_ = 0;
    std::shared_ptr<State> state_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

} // namespace qov::test
