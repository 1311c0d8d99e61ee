// app/src/agent/relay/relay.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::agent::relay {

// Every call to the relay service goes through this file: the base address,
// one shared HTTP client (libcurl), the health probe that can start a local
// relay, and the request functions. All calls block and are meant for worker
// threads; any thread may use them at once.

// The failure of one relay call. Status 0: no HTTP answer (connection, name
// resolution, TLS, time-out, refused scheme, bad address), and `body` is the
// HTTP client's error text; otherwise the answer's status and body.
struct RelayError {
    std::uint16_t status = 0;
    std::string body{};
};

// A value or a RelayError.
template <class T>
using RelayResult = qov::Result<T, RelayError>;

struct HttpHeader {
    std::string name;  // as the relay wrote it; compare without case
    std::string value;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first value of a header, found without regard to case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// QOV_RELAY_URL when set and not blank (trimmed), else the built-in address;
// every trailing "/" removed; "http://" put in front unless it begins with
// "http://" or "https://" (case-sensitive). Read afresh on every call.
std::string relay_base_url();

// True when the address's host, as the URL parser reads it, is "127.0.0.1",
// "localhost" or "::1". User names, passwords and paths never count: for
// "http://localhost:1@relay.example" the host is relay.example. An address
// the parser refuses is not loopback.
bool is_loopback_base(std::string_view address);

// Interrupts the waits of one request or stream from any thread. Shared
// between the waiting thread and the one that stops it; once triggered it
// stays triggered.
class RelayInterrupt {
public:
    void trigger();
    bool is_triggered() const;

    // The transfer being waited on registers its wake-up here.
    void attach(void* multi);
    void detach();

private:
    mutable std::mutex mutex_;
    bool triggered_ = false;
    void* multi_ = nullptr;
};

// The shared client's settings, fixed when the first call builds it: the
// HTTPS-only decision does not follow later changes of QOV_RELAY_URL.
struct RelayClientSettings {
    std::string user_agent;  // "Qov/<version> (linux)"
    bool is_https_only = true;
};
const RelayClientSettings& relay_http_client();
// Builds the client afresh for the relay named now, for a process that is
// pointed at another relay (each test at its own); requests under way keep
// the client they started with.
void rebuild_relay_http_client();

// The most of an answer's body read, by kind of request. A successful
// answer past its cap is stopped there and reported as unreadable; an error
// answer is cut at kErrorBodyCap (it only carries a message); a streamed
// answer is read line by line, and a line past kStreamLineCap is skipped.
inline constexpr std::size_t kSmallAnswerCap = 4u << 20;  // profile, providers, memory, settings, web tools
inline constexpr std::size_t kConversationAnswerCap = 256u << 20;  // a conversation downloaded whole
inline constexpr std::size_t kErrorBodyCap = 4u << 10;
inline constexpr std::size_t kStreamLineCap = 16u << 20;

// One request on the shared client, for callers with their own methods,
// bodies and time-outs. Nothing is added: a caller that authenticates calls
// add_relay_auth (session.hpp) on `headers` itself.
struct RelayRequest {
    enum class Method : std::uint8_t { Get, Post, Patch, Put };
    Method method = Method::Get;
    std::string path{};                 // begins with "/"; may hold a query
    std::optional<std::string> body{};  // sent with content-type application/json
    HttpHeaders headers{};
    std::chrono::milliseconds timeout{0};  // the whole exchange; 0: none
    std::shared_ptr<RelayInterrupt> interrupt{};
    std::size_t max_body = kSmallAnswerCap;  // of a successful answer read whole
};

struct RelayReply {
    std::uint16_t status = 0;
    HttpHeaders headers{};
    std::string body{};
};

// Sends and reads the whole reply, whatever its status; an error only when no
// answer arrived (or the body was cut, or past the request's cap, or the
// wait was interrupted). A GET follows redirects; any other method reports a
// redirect as an error and sends nothing on.
RelayResult<RelayReply> relay_send(RelayRequest request);
// The same without waiting: the address is fixed now, the exchange runs on a
// thread of its own and its answer is dropped.
void relay_send_detached(RelayRequest request);

// GET of base + path with the session header and a 6-second limit: the body of
// a 2xx answer, else the status and body.
RelayResult<std::string> relay_get(std::string_view path);

// The body of a live response, read line by line as it arrives.
class RelayStream {
public:
    struct Transfer;
    explicit RelayStream(std::unique_ptr<Transfer> transfer);
    ~RelayStream();
    RelayStream(RelayStream&&) noexcept;
    RelayStream& operator=(RelayStream&&) noexcept;

    enum class Next : std::uint8_t {
        Line,         // `line` holds it, without "\n" or "\r\n"; a last piece without one counts
        End,          // the relay finished the body
        Interrupted,  // the interrupt was triggered
        Failed,       // the body was cut or timed out; error() says why
        Skipped,      // a line over 16 MiB was left out; the stream goes on
    };
    // Blocks until the next whole line, the end, a failure or the interrupt.
    Next next_line(std::string& line);
    // Whether next_line answers without reading the connection: what was
    // read holds a whole line, or the body has ended.
    bool has_line_ready() const;
    const std::string& error() const;

private:
    std::unique_ptr<Transfer> transfer_;
};

struct RelayResponse {
    std::uint16_t status = 0;
    HttpHeaders headers{};
    RelayStream body;
};

// POST of base + path with content-type application/json and the session
// header; returns once the status and headers are in, without looking at the
// status and without reading the body. No time-out beyond the 10-second
// connect limit; `interrupt` ends the wait for the answer and, later, for
// its lines. A redirect is an error (the request is not sent on); a body
// that is not 2xx is cut at 4 KiB; the stream keeps whole lines and the one
// arriving, and skips a line over 16 MiB.
RelayResult<RelayResponse> relay_post_json(std::string_view path, std::string body,
                                           std::shared_ptr<RelayInterrupt> interrupt = {});

// True when the relay answers GET "/health" with 2xx, possibly after starting
// "qov-relay" beside this executable (detached, standard streams on
// /dev/null) when the base is loopback: then up to 25 more probes 120 ms
// apart; for another base up to 16 probes 2 s apart, starting nothing.
bool ensure_relay();

// The first 12 hex digits of the SHA-256 of the folder's project key: the
// "origin" remote (lower-cased, without trailing ".git", the SSH and http(s)
// forms of the public git host made one), else the repository's top level,
// else the folder path. Runs git; never fails.
std::string resolve_project_id(const std::filesystem::path& folder);

} // namespace qov::agent::relay
