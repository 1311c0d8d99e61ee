// app/src/agent/relay/relay.cpp
#include "app/src/agent/relay/relay.hpp"

#include <atomic>
#include <array>
#include <cstdlib>
#include <thread>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "app/src/agent/relay/curl_share.hpp"
#include "app/src/agent/relay/session.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "app/src/core/build_settings.hpp"
#include "platform/src/git_command.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/version.hpp"

namespace qov::agent::relay {
namespace {

// Sends requests to the relay over libcurl and reads the answers whole or line by line.
// start_transfer turns a RelayRequest into a Transfer; the waiting thread pumps it, libcurl's
// callbacks fill its status, headers and buffer, and finish_transfer or RelayStream::next_line
// takes the bytes out. Transfers share one client, built at first use, and a RelayInterrupt lets
// another thread wake a wait. On top of this sit the health check, which can start a local relay,
// and the project id, derived from the git remote or the folder.
constexpr long kConnectTimeoutMs = 10'000;
constexpr long kMaxIdleConnections = 8;
constexpr long kMaxRedirects = 10;
constexpr std::chrono::milliseconds kGetTimeout{6'000};
// How long one wait for socket activity lasts before the interrupt and the
// transfer's own time-outs are looked at again; a trigger wakes it sooner.
constexpr int kPollMs = 500;

constexpr std::string_view kRelayProgram = "qov-relay";
constexpr int kLocalProbes = 25;
constexpr std::chrono::milliseconds kLocalProbeGap{120};
constexpr int kRemoteProbes = 16;
constexpr std::chrono::milliseconds kRemoteProbeGap{2'000};

constexpr std::size_t kProjectIdDigits = 12;
constexpr std::chrono::seconds kGitTimeout{10};

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

struct SharedClient {
    RelayClientSettings settings;
    CurlShare handle;
};

// Whether plain http is allowed is worked out from the base address now and kept with the client,
// so a later change of address takes effect here only through rebuild_relay_http_client.
const SharedClient* new_shared_client() {
    return new SharedClient{
        RelayClientSettings{
            .user_agent = "Qov/" + std::string(platform::program_version()) + " (linux)",
            .is_https_only = !is_loopback_base(relay_base_url()),
        },
        {},
    };
}

// Never destroyed, nor one rebuilt: detached workers may use it while the
// process exits.
std::atomic<const SharedClient*>& client_slot() {
    static std::atomic<const SharedClient*> slot{nullptr};
    return slot;
}

const SharedClient& shared_client() {
    std::atomic<const SharedClient*>& slot = client_slot();
    if (const SharedClient* client = slot.load()) return *client;
    const SharedClient* made = new_shared_client();
    const SharedClient* expected = nullptr;
    // On failure the exchange puts the winner's pointer into `expected`, so every racing thread
    // returns the same client and only the unused one is deleted.
    if (slot.compare_exchange_strong(expected, made)) return *made;
    delete made;  // another thread built it first
    return *expected;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

// One libcurl transfer on its own multi handle, pumped by the thread that
// waits on it, so that each wait can be woken by a RelayInterrupt.
struct RelayStream::Transfer {
    // libcurl keeps raw pointers to this object, its request body and its error buffer, so a
    // Transfer must not change address once started; it is passed around by unique_ptr for that
    // reason.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* header_list = nullptr;
    std::string request_body;
    std::shared_ptr<RelayInterrupt> interrupt;

    // Status of the latest answer begun; 0 until a status line arrives.
    std::uint16_t status = 0;
    HttpHeaders headers;
    bool has_location = false;
    bool are_headers_done = false;
    bool follows_redirects = false;  // GET only: a body is never sent on elsewhere

    std::string received;        // body bytes not yet handed out
    std::size_t consumed = 0;    // of `received`
    std::size_t line_start = 0;  // of `received`: where the unfinished line begins
    bool is_skipping_line = false;
    std::size_t skipped_lines = 0;  // over-long lines not yet reported
    // The cap for the whole body, or for one line when is_line_stream is set.
    std::size_t max_body = kSmallAnswerCap;
    bool is_body_capped = false;    // the body stopped at its cap
    bool is_line_stream = false;    // read line by line: lines are capped
    bool is_finished = false;
    CURLcode result = CURLE_OK;
    std::string error;
    std::array<char, CURL_ERROR_SIZE> error_buffer{};

    ~Transfer() {
        // Bodies may hold a password.
        if (!request_body.empty()) OPENSSL_cleanse(request_body.data(), request_body.size());
        // Detaching comes first: afterwards a trigger from another thread can no longer reach the
        // multi handle that is about to be freed. The easy handle then leaves the multi before
        // either is cleaned up, and the header list goes last because the easy handle refers to
        // it.
        if (interrupt) interrupt->detach();
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        curl_slist_free_all(header_list);
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->are_headers_done = true;
        const std::string_view chunk(data, size * count);
        // An error answer is kept as one capped body even for a line stream, so its text can serve
        // as the message.
        if (!is_success(transfer->status)) return transfer->take_capped(chunk, kErrorBodyCap);
        if (transfer->is_line_stream) {
            transfer->take_stream_bytes(chunk);
            return chunk.size();
        }
        return transfer->take_capped(chunk, transfer->max_body);
    }

    // The one rule for a body read whole: at most `cap` bytes, and the
    // transfer stops there rather than read what would be thrown away.
    std::size_t take_capped(std::string_view chunk, std::size_t cap) {
        // The min keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes held,
        // room is 2: a chunk of 2 fits and the transfer goes on, a chunk of 5 is cut to 2 and
        // stops it.
        const std::size_t room = cap - std::min(received.size(), cap);
        received.append(chunk.substr(0, room));
        if (chunk.size() <= room) return chunk.size();
        is_body_capped = true;
        return 0;  // ends the transfer; finish() counts it as done
    }

    // Keeps whole lines and the one being received; a line that grows past
    // the cap is dropped up to its end and counted.
    void take_stream_bytes(std::string_view chunk) {
        // Still inside a dropped line: bytes are thrown away up to its newline, and whatever
        // follows in the same chunk is handled as usual.
        if (is_skipping_line) {
            const std::size_t newline = chunk.find('\n');
            if (newline == std::string_view::npos) return;
            is_skipping_line = false;
            ++skipped_lines;
            chunk.remove_prefix(newline + 1);
        }
        const std::size_t before = received.size();
        received.append(chunk);
        if (const std::size_t last = chunk.rfind('\n'); last != std::string_view::npos) line_start = before + last + 1;
        // Only the unfinished line is measured. With a cap of 10, "ab" and a newline held
        // (line_start 3) and 12 more bytes without a newline, 15 - 3 = 12 is over the cap, so the
        // buffer goes back to 3 bytes and the finished line survives.
        if (received.size() - line_start > max_body) {
            received.resize(line_start);
            is_skipping_line = true;
        }
    }

    // One header line; a status line starts a new answer (after 1xx or a
    // followed redirect), the blank line ends it.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // Headers of an interim or redirecting answer are discarded here, so those left at the
            // end belong to the last answer alone.
            transfer->headers.clear();
            transfer->has_location = false;
            // The code is the three characters after the first space: "HTTP/1.1 404 Not Found"
            // gives 404. A line without a space gives 0, which wait_for_headers does not accept as
            // an answer.
            const std::size_t space = line.find(' ');
            transfer->status = space == std::string_view::npos
                                   ? 0
                                   : static_cast<std::uint16_t>(std::atoi(std::string(line.substr(space + 1, 3)).c_str()));
        } else if (line.empty()) {
            // The blank line after a 1xx answer, or after a redirect libcurl is going to follow,
            // is not the end, as another status line comes next. A 3xx without a Location cannot
            // be followed and counts as final.
            const bool is_interim = transfer->status < 200;
            const bool is_followed = transfer->follows_redirects && transfer->status >= 300 &&
                                     transfer->status < 400 && transfer->has_location;
            if (!is_interim && !is_followed) transfer->are_headers_done = true;
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string value(platform::trim_unicode(line.substr(colon + 1)));
            if (equals_ignoring_case(name, "location")) transfer->has_location = true;
            transfer->headers.push_back({std::move(name), std::move(value)});
        }
        return size * count;
    }

    // Runs the transfer until it has something new, finishes or the poll
    // times out.
    void pump() {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (running == 0) {
            finish();
            return;
        }
        // Returns early on socket activity or when RelayInterrupt::trigger wakes the handle; the
        // callers' loops then look at the interrupt flag again.
        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }

    void finish() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE) result = message->data.result;
        is_finished = true;
        // Stopping at the cap makes libcurl report a write error that was intended, so it becomes
        // a success, and is_body_capped still tells that the body was cut.
        if (is_body_capped && result == CURLE_WRITE_ERROR) result = CURLE_OK;
        // The answer ended inside an over-long line, so no newline will come to count it in
        // take_stream_bytes.
        if (is_skipping_line) ++skipped_lines;
        if (result != CURLE_OK)
            error = error_buffer[0] != '\0' ? std::string(error_buffer.data()) : curl_easy_strerror(result);
    }

    bool is_interrupted() const { return interrupt && interrupt->is_triggered(); }

    // Pumps until the final answer's headers are in. False on a transport
    // failure or an interrupt, with `error` set.
    bool wait_for_headers() {
        while (!are_headers_done && !is_finished) {
            // Looked at before each pump, so an interrupt triggered before the transfer was
            // attached still stops it before anything is sent.
            if (is_interrupted()) {
                error = "the request was interrupted";
                return false;
            }
            pump();
        }
        // A body cut after the headers is the stream's failure, not the request's.
        if (are_headers_done && status != 0) return true;
        // Reached without an error text when the transfer ended normally but gave no usable
        // status.
        if (error.empty()) error = "no answer from the relay";
        return false;
    }
};

namespace {

enum class BodyUse : std::uint8_t { Whole, Lines };

// Builds the transfer without any network traffic; the first pump starts it. The request's body
// and interrupt are moved out, so the caller must not use them afterwards.
std::unique_ptr<RelayStream::Transfer> start_transfer(RelayRequest& request, BodyUse use = BodyUse::Whole) {
    const SharedClient& client = shared_client();
    auto transfer = std::make_unique<RelayStream::Transfer>();
    transfer->is_line_stream = use == BodyUse::Lines;
    transfer->max_body = use == BodyUse::Lines ? kStreamLineCap : request.max_body;
    transfer->easy = curl_easy_init();
    transfer->multi = curl_multi_init();
    CURL* easy = transfer->easy;
    const std::string url = relay_base_url() + request.path;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_SHARE, client.handle.get());
    curl_easy_setopt(easy, CURLOPT_USERAGENT, client.settings.user_agent.c_str());
    // Keeps libcurl from using signals for its time-outs, which would not work with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, kMaxIdleConnections);
    // A redirected POST would send the whole request, keys included, to
    // wherever the answer points: only GETs follow.
    transfer->follows_redirects = request.method == RelayRequest::Method::Get;
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, transfer->follows_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Refused schemes fail inside curl before anything is sent, redirects too.
    const char* protocols = client.settings.is_https_only ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RelayStream::Transfer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RelayStream::Transfer::on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    // With no positive time-out libcurl's default stays in force: no limit on the total time, only
    // on connecting.
    if (request.timeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));

    if (request.method != RelayRequest::Method::Get) {
        // Replaces just the verb; CURLOPT_POST below still makes libcurl send the body as it does
        // for a POST.
        if (request.method == RelayRequest::Method::Patch) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PATCH");
        if (request.method == RelayRequest::Method::Put) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
        if (request.body) transfer->request_body = std::move(*request.body);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl does not copy these bytes, so they are first moved into the transfer, which
        // outlives the easy handle. The explicit size lets the body hold zero bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->request_body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer->request_body.size()));
        // No waiting for "100 Continue" before a large body.
        transfer->header_list = curl_slist_append(transfer->header_list, "Expect:");
        // A request without a body says nothing of a form it does not send.
        if (!request.body) transfer->header_list = curl_slist_append(transfer->header_list, "Content-Type:");
    }
    if (request.body) transfer->header_list = curl_slist_append(transfer->header_list, "content-type: application/json");
    // curl_slist_append copies the text, so the temporary string may go at once.
    for (const HttpHeader& header : request.headers)
        transfer->header_list = curl_slist_append(transfer->header_list, (header.name + ": " + header.value).c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->header_list);

    curl_multi_add_handle(transfer->multi, easy);
    transfer->interrupt = std::move(request.interrupt);
    // Attached last, when the multi handle is ready to be woken. The interrupt remembers one
    // handle, so attaching it to a second transfer would leave the first to notice a trigger at
    // its next poll time-out.
    if (transfer->interrupt) transfer->interrupt->attach(transfer->multi);
    return transfer;
}

} // namespace

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    for (const HttpHeader& header : headers)
        if (equals_ignoring_case(header.name, name)) return header.value;
    return std::nullopt;
}

std::string relay_base_url() {
    std::string base(build::kRelayUrl);
    if (const char* value = std::getenv("QOV_RELAY_URL"); value && platform::is_valid_utf8(value)) {
        const std::string_view trimmed = platform::trim_unicode(value);
        if (!trimmed.empty()) base = trimmed;
    }
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.starts_with("http://") || base.starts_with("https://")) return base;
    return "http://" + base;
}

// Compares the parsed host exactly, so a longer name that starts with "localhost" does not match.
// An address that cannot be parsed, such as one without a scheme, counts as not loopback.
bool is_loopback_base(std::string_view address) {
    CURLU* url = curl_url();
    bool is_loopback = false;
    char* host = nullptr;
    if (curl_url_set(url, CURLUPART_URL, std::string(address).c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string_view name(host);
        is_loopback = name == "127.0.0.1" || name == "localhost" || name == "[::1]";
    }
    curl_free(host);
    curl_url_cleanup(url);
    return is_loopback;
}

void RelayInterrupt::trigger() {
    std::lock_guard lock(mutex_);
    triggered_ = true;
    // Called with the lock held, so that detach has to wait and the handle cannot be freed during
    // the wake-up.
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool RelayInterrupt::is_triggered() const {
    std::lock_guard lock(mutex_);
    return triggered_;
}

void RelayInterrupt::attach(void* multi) {
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

void RelayInterrupt::detach() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
}

// The reference stays valid after a rebuild because clients are never destroyed, but it then shows
// the old settings.
const RelayClientSettings& relay_http_client() { return shared_client().settings; }

// Running transfers keep using the client they started with; only requests started after the store
// see the new one.
void rebuild_relay_http_client() { client_slot().store(new_shared_client()); }

namespace {

bool is_redirect(std::uint16_t status) { return status >= 300 && status <= 399; }

RelayError redirect_error(const RelayStream::Transfer& transfer) {
    std::optional<std::string> target = find_header(transfer.headers, "location");
    // A query or fragment may carry a token: the notice names the place only.
    if (target) target->resize(std::min(target->find_first_of("?#"), target->size()));
    return RelayError{transfer.status, "the relay redirected the request" + (target ? " to " + *target : "") +
                                           "; it was not sent again"};
}

RelayResult<RelayReply> finish_transfer(std::unique_ptr<RelayStream::Transfer> transfer) {
    // Errors with status 0 mean no usable answer was received. An answer with an error status is
    // returned as a normal reply, and relay_get is the one that turns it into an error.
    if (!transfer->wait_for_headers()) return RelayError{0, transfer->error};
    if (!transfer->follows_redirects && is_redirect(transfer->status)) return redirect_error(*transfer);
    while (!transfer->is_finished) {
        if (transfer->is_interrupted()) return RelayError{0, "the request was interrupted"};
        transfer->pump();
    }
    if (transfer->result != CURLE_OK) return RelayError{0, transfer->error};
    // A cut success body is refused because half an answer could be misread; a cut error body is
    // still returned. The shift turns bytes into MiB: 8388608 gives 8.
    if (transfer->is_body_capped && is_success(transfer->status))
        return RelayError{0, "unreadable answer: the relay sent more than " + std::to_string(transfer->max_body >> 20) +
                                 " MiB"};
    return RelayReply{transfer->status, std::move(transfer->headers), std::move(transfer->received)};
}

} // namespace

RelayResult<RelayReply> relay_send(RelayRequest request) { return finish_transfer(start_transfer(request)); }

void relay_send_detached(RelayRequest request) {
    // Set up on the caller's thread, so the address and client are those of this moment; the
    // traffic itself happens on the detached thread, and its result is dropped.
    std::unique_ptr<RelayStream::Transfer> transfer = start_transfer(request);
    platform::spawn_detached([transfer = std::move(transfer)]() mutable { (void)finish_transfer(std::move(transfer)); });
}

RelayResult<std::string> relay_get(std::string_view path) {
    RelayRequest request{.path = std::string(path), .timeout = kGetTimeout};
    add_relay_auth(request.headers);
    RelayResult<RelayReply> reply = relay_send(std::move(request));
    if (!reply) return reply.error();
    // The relay's own error body becomes the error's message, next to its status.
    if (!is_success(reply->status)) return RelayError{reply->status, std::move(reply->body)};
    return std::move(reply->body);
}

RelayStream::RelayStream(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here, where Transfer is a complete type, as the unique_ptr needs to delete it. A
// stream that was moved from holds no transfer and may only be assigned to or destroyed.
RelayStream::~RelayStream() = default;
RelayStream::RelayStream(RelayStream&&) noexcept = default;
RelayStream& RelayStream::operator=(RelayStream&&) noexcept = default;

RelayStream::Next RelayStream::next_line(std::string& line) {
    Transfer& t = *transfer_;
    while (true) {
        // Dropped lines are reported one per call, ahead of the lines still in the buffer.
        if (t.skipped_lines > 0) {
            --t.skipped_lines;
            return Next::Skipped;
        }
        const std::size_t newline = t.received.find('\n', t.consumed);
        if (newline != std::string::npos) {
            std::size_t end = newline;
            if (end > t.consumed && t.received[end - 1] == '\r') --end;
            line.assign(t.received, t.consumed, end - t.consumed);
            t.consumed = newline + 1;
            // One buffer of what is not read yet: the lines taken go once
            // they are half of it, so a long answer is never held whole and
            // each byte moves at most a few times.
            if (t.consumed * 2 >= t.received.size()) {
                t.received.erase(0, t.consumed);
                t.line_start -= t.consumed;
                t.consumed = 0;
            }
            return Next::Line;
        }
        if (t.is_finished) {
            // Reached only once the whole lines are handed out, so a broken transfer still
            // delivers them; its unfinished last line is not returned. After a normal end that
            // last line counts even without a newline.
            if (t.result != CURLE_OK) return Next::Failed;
            if (t.consumed < t.received.size()) {
                line.assign(t.received, t.consumed);
                t.received.clear();
                t.consumed = 0;
                t.line_start = 0;
                return Next::Line;
            }
            return Next::End;
        }
        // Checked when no whole line is left, so lines already received come out before the
        // interrupt is reported. Unlike in wait_for_headers, error() is not set for it.
        if (t.is_interrupted()) return Next::Interrupted;
        t.pump();
    }
}

// True means that next_line will return without waiting, possibly with Skipped, End or Failed
// rather than a line.
bool RelayStream::has_line_ready() const {
    const Transfer& t = *transfer_;
    return t.skipped_lines > 0 || t.is_finished || t.received.find('\n', t.consumed) != std::string::npos;
}

const std::string& RelayStream::error() const { return transfer_->error; }

RelayResult<RelayResponse> relay_post_json(std::string_view path, std::string body,
                                           std::shared_ptr<RelayInterrupt> interrupt) {
    RelayRequest request{.method = RelayRequest::Method::Post,
                         .path = std::string(path),
                         .body = std::move(body),
                         .interrupt = std::move(interrupt)};
    add_relay_auth(request.headers);
    // Returns once the headers are in, while the body is still arriving; the caller pulls it
    // through next_line on its own thread. An error status also comes back as a RelayResponse,
    // with its capped body readable from the stream.
    std::unique_ptr<RelayStream::Transfer> transfer = start_transfer(request, BodyUse::Lines);
    if (!transfer->wait_for_headers()) return RelayError{0, transfer->error};
    if (is_redirect(transfer->status)) return redirect_error(*transfer);
    const std::uint16_t status = transfer->status;
    // Copied, because the transfer moves into the stream in the same return statement.
    HttpHeaders headers = transfer->headers;
    return RelayResponse{status, std::move(headers), RelayStream(std::move(transfer))};
}

namespace {

bool is_healthy() { return relay_get("/health").ok(); }

bool poll_health(int probes, std::chrono::milliseconds gap) {
    for (int i = 0; i < probes; ++i) {
        // Sleeps first, since ensure_relay has just had a failed probe. The remote setting sleeps
        // 16 × 2 s = 32 s in all and the local one 25 × 120 ms = 3 s, plus up to 6 s for each
        // probe that hangs.
        std::this_thread::sleep_for(gap);
        if (is_healthy()) return true;
    }
    return false;
}

} // namespace

bool ensure_relay() {
    if (is_healthy()) return true;
    // The host decides, as for the client: a path or user name that merely
    // contains "localhost" does not make a remote relay local.
    if (!is_loopback_base(relay_base_url())) return poll_health(kRemoteProbes, kRemoteProbeGap);
    // A local relay is started only from the folder of the running executable; if that folder or
    // the program is not found, the call gives up without polling.
    const std::optional<std::filesystem::path> folder = platform::executable_dir();
    if (!folder) return false;
    const std::filesystem::path program = *folder / kRelayProgram;
    std::error_code error;
    if (!std::filesystem::exists(program, error)) return false;
    // A start failure is not fatal: another copy may be coming up already.
    (void)platform::spawn_process({.argv = {program.string()},
                                   .stdin_mode = platform::StdioMode::Null,
                                   .stdout_mode = platform::StdioMode::Null,
                                   .stderr_mode = platform::StdioMode::Null});
    return poll_health(kLocalProbes, kLocalProbeGap);
}

namespace {

// The trimmed standard output of a git command that succeeded with valid
// UTF-8, else none.
std::optional<std::string> git_output(const std::filesystem::path& folder, std::vector<std::string> args) {
    platform::SpawnOptions options = platform::git_spawn_options({}, args);
    options.cwd = folder.string();
    Result<platform::CapturedRun> run = platform::run_captured(std::move(options), kGitTimeout);
    // A missing git, a time-out, a folder outside any repository and an absent remote all end here
    // as none, so the caller can try its next source.
    if (!run || run->exit_code != 0 || !platform::is_valid_utf8(run->out)) return std::nullopt;
    std::string text(platform::trim_unicode(run->out));
    if (text.empty()) return std::nullopt;
    return text;
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, as an empty text is found everywhere.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Brings the ways of writing one remote to a single key: "git@host:Team/App.git" and the https
// form of the same repository both become "host/team/app". Lower-casing comes first so that ".GIT"
// matches too, which also means kGitHost must be lower case. Remotes on other hosts keep their
// prefix.
std::string remote_key(std::string remote) {
    remote = platform::lower_unicode(remote);
    while (remote.ends_with(".git")) remote.resize(remote.size() - 4);
    const std::string host(build::kGitHost);
    replace_all(remote, "git@" + host + ":", host + "/");
    replace_all(remote, "https://" + host + "/", host + "/");
    replace_all(remote, "http://" + host + "/", host + "/");
    return remote;
}

} // namespace

// Tries the origin remote, then the repository's top folder, then the folder itself. Clones with
// the same remote share an id wherever they lie, while the two fallbacks depend on the path. The
// id is the first 12 hex digits of the key's SHA-256, 48 bits, so a change to how the key is
// written gives existing projects new ids.
std::string resolve_project_id(const std::filesystem::path& folder) {
    std::string key;
    if (std::optional<std::string> remote = git_output(folder, {"remote", "get-url", "origin"}))
        key = remote_key(std::move(*remote));
    if (key.empty()) {
        if (std::optional<std::string> top = git_output(folder, {"rev-parse", "--show-toplevel"})) key = std::move(*top);
    }
    if (key.empty()) key = folder.string();
    return text::sha256_hex(key).substr(0, kProjectIdDigits);
}

} // namespace qov::agent::relay
