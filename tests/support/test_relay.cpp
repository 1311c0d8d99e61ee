// tests/support/test_relay.cpp
#include "tests/support/test_relay.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include <httplib.h>

namespace qov::test {

// Shared by the test's thread and the server's threads; the code below takes the mutex for each
// access. Reply streams hold it through a shared_ptr.
struct TestRelay::State {
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool is_released = false;
    bool is_stopping = false;
    std::map<std::string, std::vector<ScriptedReply>> routes;  // "METHOD path"
    std::map<std::string, std::size_t> served;
    std::vector<RecordedRequest> requests;
    std::optional<std::chrono::steady_clock::time_point> last_stream_end;

    // False when the relay stops first.
    bool sleep(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex);
        // The predicate looks at is_stopping alone, so release() does not cut a pause short.
        return !wake.wait_for(lock, pause, [&] { return is_stopping; });
    }
    // Nothing sets is_released back, so after one release() later waits return at once.
    void wait_for_release() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return is_released || is_stopping; });
    }
};

namespace {

std::string lower(std::string text) {
    // Goes through unsigned char because tolower is undefined for negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

RecordedRequest record(const httplib::Request& request) {
    // The target is kept as sent, query string included. The port is what connection_count() later
    // tells connections apart by.
    RecordedRequest recorded{request.method, request.target, request.body, {}, request.remote_port};
    for (const auto& [name, value] : request.headers) recorded.headers.emplace_back(lower(name), value);
    return recorded;
}

// Repeated lines go out in writes of about this many bytes.
constexpr std::size_t kFloodWriteBytes = 64 * 1024;

// Collects copies into large writes. For 1000 lines of 100 bytes with the newline, the first write
// goes out after 656 copies (65600 bytes) and the last carries the other 344. False means the
// client is gone.
bool write_line(httplib::DataSink& sink, const StreamLine& line) {
    const std::string text = line.text + "\n";
    std::string batch;
    for (std::size_t i = 0; i < line.times; ++i) {
        batch += text;
        if (batch.size() < kFloodWriteBytes && i + 1 < line.times) continue;
        if (!sink.write(batch.data(), batch.size())) return false;
        batch.clear();
    }
    return true;
}

void stream_reply(const std::shared_ptr<TestRelay::State>& state, const ScriptedReply& reply, httplib::Response& response) {
    // The provider runs after the handler has returned, so it captures its own copies of the state
    // and the reply.
    response.set_chunked_content_provider(
        reply.content_type, [state, reply](std::size_t, httplib::DataSink& sink) {
            for (const StreamLine& line : reply.lines) {
                if (line.pause.count() > 0 && !state->sleep(line.pause)) return false;
                if (line.held) state->wait_for_release();
                if (!write_line(sink, line)) return false;
            }
            // Returning false without done() leaves out the closing chunk, so the client sees a
            // broken transfer. Such streams do not update last_stream_end.
            if (reply.end == StreamEnd::Cut) return false;
            if (reply.end == StreamEnd::Hold) state->wait_for_release();
            sink.done();
            std::lock_guard lock(state->mutex);
            state->last_stream_end = std::chrono::steady_clock::now();
            return true;
        });
}

} // namespace

// `lower_name` must already be lower case, as record() stores names that way. Of repeated headers
// the first one wins.
std::optional<std::string> RecordedRequest::header(const std::string& lower_name) const {
    for (const auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

TestRelay::TestRelay(std::string host)
    : host_(std::move(host)), state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
    const auto handle = [state = state_](const httplib::Request& request, httplib::Response& response) {
        std::optional<ScriptedReply> reply;
        {
            // The lock covers only the bookkeeping and is gone before any reply is sent. Held
            // streams take the same mutex, and other requests must get through meanwhile.
            std::lock_guard lock(state->mutex);
            state->requests.push_back(record(request));
            const std::string key = request.method + " " + request.target;
            if (auto it = state->routes.find(key); it != state->routes.end()) {
                std::size_t& served = state->served[key];
                // The last reply repeats once the list runs out: with two replies, requests 1, 2
                // and 3 get entries 0, 1 and 1.
                reply = it->second[std::min(served, it->second.size() - 1)];
                ++served;
            }
        }
        if (!reply) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        response.status = reply->status;
        for (const auto& [name, value] : reply->headers) response.set_header(name, value);
        // Any end other than Finish also needs the stream, even without lines; `body` is then not
        // sent.
        if (!reply->lines.empty() || reply->end != StreamEnd::Finish) stream_reply(state, *reply, response);
        else response.set_content(reply->body, reply->content_type);
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    server_->Patch(".*", handle);
    server_->Put(".*", handle);
    // Short, so that a client's idle connection does not hold up stop().
    server_->set_keep_alive_timeout(1);
    // Binding happens before the thread starts, so port_ is settled when base_url() is first
    // called.
    port_ = server_->bind_to_any_port(host_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestRelay::~TestRelay() {
    {
        std::lock_guard lock(state_->mutex);
        // Set and announced before stop(), because a stream waiting for its release would
        // otherwise keep a server thread busy and the join below from ending.
        state_->is_stopping = true;
    }
    state_->wake.notify_all();
    server_->stop();
    thread_.join();
}

std::string TestRelay::base_url() const { return "http://" + host_ + ":" + std::to_string(port_); }

void TestRelay::on(const std::string& method, const std::string& path, ScriptedReply reply) {
    on_sequence(method, path, {std::move(reply)});
}

// `replies` must not be empty, since the handler takes size() - 1. Registering a route again
// replaces its replies and starts the count from the first one.
void TestRelay::on_sequence(const std::string& method, const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(state_->mutex);
    const std::string key = method + " " + path;
    state_->routes[key] = std::move(replies);
    state_->served[key] = 0;
}

void TestRelay::release() {
    {
        std::lock_guard lock(state_->mutex);
        state_->is_released = true;
    }
    state_->wake.notify_all();
}

std::vector<RecordedRequest> TestRelay::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<RecordedRequest> TestRelay::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    // requests() returns a copy, so moving entries out of it leaves the recorded list intact.
    for (RecordedRequest& request : requests())
        if (request.path == path) matching.push_back(std::move(request));
    return matching;
}

// Polls every 5 ms for up to 10 seconds. On a timeout it returns what has arrived, so callers must
// check the size.
std::vector<RecordedRequest> TestRelay::await_requests_to(const std::string& path, std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<RecordedRequest> matching = requests_to(path);
    while (matching.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        matching = requests_to(path);
    }
    return matching;
}

std::optional<std::chrono::steady_clock::time_point> TestRelay::last_stream_end() const {
    std::lock_guard lock(state_->mutex);
    return state_->last_stream_end;
}

// Counts distinct client ports: several requests over one kept-alive connection count once, and a
// connection that sent no request is not counted.
std::size_t TestRelay::connection_count() const {
    std::set<int> ports;
    for (const RecordedRequest& request : requests()) ports.insert(request.remote_port);
    return ports.size();
}

} // namespace qov::test
