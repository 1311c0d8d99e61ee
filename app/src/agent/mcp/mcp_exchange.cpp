// app/src/agent/mcp/mcp_exchange.cpp
// One exchange with an MCP server over its standard input and output.
#include <cerrno>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/src/agent/mcp/mcp_client.hpp"
#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/process.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/version.hpp"

namespace qov::agent::mcp {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadBuffer = 8192;
constexpr int kReplyId = 2;
constexpr const char* kProtocolVersion = "2024-11-05";
// After the kill the group gets this long to go (SIGKILL follows SIGTERM
// after a short grace), so that no server process outlives the call.
constexpr std::chrono::milliseconds kGroupGoneWait{3000};
constexpr std::chrono::milliseconds kGroupPoll{20};
// How often a wait for the reply looks whether the server has ended, and how
// long a reply it sent just before its end may still take to be read.
constexpr std::chrono::milliseconds kServerExitPoll{50};
constexpr std::chrono::milliseconds kReplyAfterExit{500};
constexpr std::string_view kExitedWithoutAnswer = "<mcp: server exited without answering>";

McpFailure failure(std::string text) { return McpFailure{std::move(text)}; }

std::string compact(const Json& message) { return message.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The three lines of one exchange; the reply to "initialize" is never awaited.
std::string request_lines(std::string_view method, const Json& params) {
    const Json initialize = {
        {"id", 1},
        {"jsonrpc", "2.0"},
        {"method", "initialize"},
        {"params",
         {{"capabilities", Json::object()},
          {"clientInfo", {{"name", "qov"}, {"version", std::string(platform::program_version())}}},
          {"protocolVersion", kProtocolVersion}}},
    };
    const Json initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    const Json request = {{"id", kReplyId}, {"jsonrpc", "2.0"}, {"method", std::string(method)}, {"params", params}};
    return compact(initialize) + "\n" + compact(initialized) + "\n" + compact(request) + "\n";
}

// The outcome a line gives, or none when the line is not the reply: text
// that is not UTF-8 or not JSON (servers print other things), notifications,
// other ids, and ids that are not the integer 2.
std::optional<McpOutcome> reply_of(std::string_view line) {
    if (!platform::is_valid_utf8(line)) return std::nullopt;
    if (platform::is_json_too_deep(line)) {
        return McpOutcome(failure("<mcp: the server's reply nests deeper than " + std::to_string(platform::kJsonDepthLimit) +
                                  " levels>"));
    }
    const Json message = Json::parse(line, nullptr, false);  // depth checked above
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer() || *id != kReplyId) return std::nullopt;
    const auto error = message.find("error");
    if (error != message.end() && !error->is_null()) {
        const auto text = error->is_object() ? error->find("message") : error->end();
        const bool has_text = error->is_object() && text != error->end() && text->is_string();
        return McpOutcome(failure("<mcp: " + (has_text ? text->get<std::string>() : "server returned an error") + ">"));
    }
    const auto result = message.find("result");
    return McpOutcome(result == message.end() ? Json() : *result);
}

// The reader thread's whole job: the first matching reply, or why there is none.
McpOutcome read_reply(const platform::Fd& output, std::size_t max_line) {
    std::string line;
    char buffer[kReadBuffer];
    for (;;) {
        const ssize_t n = ::read(output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(std::string("<mcp: read failed: ") + std::strerror(errno) + ">");
        if (n == 0) {
            if (auto reply = reply_of(line)) return std::move(*reply);
            return failure(std::string(kExitedWithoutAnswer));
        }
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            line.append(chunk.substr(0, end));
            if (line.size() > max_line) return failure("<mcp: read failed: reply too large>");
            if (end == std::string_view::npos) break;
            if (auto reply = reply_of(line)) return std::move(*reply);
            line.clear();
            chunk.remove_prefix(end + 1);
        }
    }
}

// Writes everything, waiting for room at most until the deadline; the errno
// text, or "timed out".
std::optional<std::string> write_until(const platform::Fd& input, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return "timed out";
        pollfd poll_fd{input.get(), POLLOUT, 0};
        const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return std::strerror(errno);
        if (ready <= 0) continue;
        if ((poll_fd.revents & POLLOUT) == 0) return std::strerror(EPIPE);
        // A pipe with room takes at least one byte without blocking.
        const ssize_t n = ::write(input.get(), bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// Kills the server's whole group and waits, bounded, until none of it runs:
// an npx-started server would otherwise leave its node process behind.
void stop_server(platform::Process& server) {
    platform::kill_process_tree(server);
    server.stdin_pipe.reset();
    platform::wait_process(server);
    const auto deadline = Clock::now() + kGroupGoneWait;
    while (platform::has_live_group_members(server.pid()) && Clock::now() < deadline)
        std::this_thread::sleep_for(kGroupPoll);
}

// The reply, or nothing at the deadline. A server that has ended answers
// nothing more, while what it left running may hold its output open.
std::optional<McpOutcome> wait_for_reply(std::future<McpOutcome>& reply, const platform::Process& server,
                                         Clock::time_point deadline, const std::atomic<bool>* stop) {
    while (Clock::now() < deadline) {
        if (reply.wait_for(kServerExitPoll) == std::future_status::ready) return reply.get();
        if (stop && stop->load()) return failure("<stopped>");
        if (!platform::try_wait_process(server)) continue;
        if (reply.wait_for(kReplyAfterExit) == std::future_status::ready) return reply.get();
        return failure(std::string(kExitedWithoutAnswer));
    }
    return std::nullopt;
}

platform::SpawnOptions server_options(const McpServer& server, const McpSetup& setup) {
    platform::SpawnOptions options;
    options.argv.push_back(server.command);
    options.argv.insert(options.argv.end(), server.args.begin(), server.args.end());
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    options.env = server.env;
    // After the server's own variables: the login shell's PATH wins.
    if (setup.path) options.env.emplace_back("PATH", *setup.path);
    options.stdin_mode = platform::StdioMode::Pipe;
    options.stdout_mode = platform::StdioMode::Pipe;
    options.stderr_mode = platform::StdioMode::Null;
    return options;
}

} // namespace

McpOutcome mcp_round_trip(const McpServer& server, std::string_view method, const Json& params, const McpSetup& setup) {
    auto started = platform::spawn_process(server_options(server, setup));
    if (!started)
        return failure("<mcp: could not start server '" + server.name + "': " + started.error().detail + ">");
    platform::Process process = std::move(*started);
    const platform::ExitBound exit_bound(process);
    const std::string timed_out = "<mcp: '" + server.name + "' timed out>";
    const auto deadline = Clock::now() + setup.reply_wait;

    std::promise<McpOutcome> promise;
    std::future<McpOutcome> reply = promise.get_future();
    platform::spawn_detached([output = std::move(process.stdout_pipe), promise = std::move(promise),
                              max_line = setup.max_reply_line]() mutable {
        promise.set_value(read_reply(output, max_line));
    });

    if (auto error = write_until(process.stdin_pipe, request_lines(method, params), deadline)) {
        stop_server(process);
        if (*error == "timed out") return failure(timed_out);
        return failure("<mcp: '" + server.name + "' closed its input: " + *error + ">");
    }
    std::optional<McpOutcome> outcome = wait_for_reply(reply, process, deadline, setup.stop.get());
    stop_server(process);
    if (!outcome) return failure(timed_out);
    return std::move(*outcome);
}

} // namespace qov::agent::mcp
