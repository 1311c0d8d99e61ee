// app/src/lsp/lsp_client.cpp
#include "app/src/lsp/lsp_client.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/src/core/background.hpp"
#include "platform/src/channel.hpp"
#include "platform/src/json_bounded.hpp"
#include "platform/src/process_tree.hpp"
#include "platform/src/text.hpp"
#include "platform/src/thread.hpp"

namespace qov::lsp {

namespace {

using nlohmann::json;

// What goes to the writer thread.
struct Outgoing {
    enum class Kind : std::uint8_t {
        Initialize,    // written at once
        Message,       // held until the initialize answer
        OpenFile,      // a didOpen whose text the writer reads; held like a message
        Reply,         // an answer to a server request: written at once
        InitAnswered,  // "initialized", then what was held
    } kind = Kind::Message;
    json message;
    std::string path, language_id;
    std::int64_t version = 0;
};

// A frame whose bytes were read in full but whose body cannot be used. The stream still stands at
// the next header, so reading goes on, unlike after StreamEnd.
struct SkippedBody {
    std::string reason;
};
// Ends the reader loop. The loop also assigns it over a handled message to free the DOM.
struct StreamEnd {};

// What the reader thread tells the UI thread.
struct ServerEvent {
    // `id` and `message` go with Response, `path` and `diagnostics` with Diagnostics, `reason`
    // with BadMessage; Ready and Stopped carry nothing.
    enum class Kind : std::uint8_t { Ready, Response, Diagnostics, BadMessage, Stopped } kind = Kind::Stopped;
    std::int64_t id = 0;
    json message;
    std::string path;
    FileDiagnostics diagnostics;
    std::string reason;  // of a bad message
};

constexpr std::size_t kReadBuffer = 8192;
// No header a server sends comes near this; a longer line is a bad frame,
// so a stream without line feeds cannot grow the buffer without bound.
constexpr std::size_t kMaxHeaderLine = 8192;
// 8 MiB. A larger file is not opened on the server at all rather than sent in part.
constexpr std::uintmax_t kMaxOpenedFile = 8u << 20;
constexpr auto kExitGrace = std::chrono::milliseconds(500);

// Buffered reads of the server's output, 8,192 bytes at a time.
class FrameReader {
public:
    // Borrows the descriptor: the owner, here reader_loop's `output`, must outlive the reader.
    explicit FrameReader(int fd) : fd_(fd) {}

    // One line with its "\n"; nothing at the end of the stream, on an error
    // and for a line longer than `limit`.
    std::optional<std::string> line(std::size_t limit) {
        std::string out;
        for (;;) {
            // An empty buffer is refilled only here, so bytes left over from the last frame are
            // used before the next read. A partial line at the end of the stream is given up.
            if (pos_ == len_ && !fill()) return std::nullopt;
            const char* start = buffer_ + pos_;
            const void* nl = std::memchr(start, '\n', len_ - pos_);
            const std::size_t take = nl ? static_cast<const char*>(nl) - start + 1 : len_ - pos_;
            // Checked before the append, so `out` never grows past the limit. With 8,192, a line
            // of 8,192 bytes and its "\n" makes 8,193 and passes; one byte more is refused,
            // whether or not a "\n" has been seen.
            if (out.size() + take > limit + 1) return std::nullopt;  // + 1: its "\n"
            out.append(start, take);
            pos_ += take;
            if (nl) return out;
        }
    }

    // The length asked of the latest exact(), kept because the body text itself is gone by the
    // time the loop decides whether to trim.
    std::size_t last_body() const { return last_body_; }

    // Reads exactly `n` bytes across as many refills as it takes. With 100 bytes buffered and n =
    // 20,000 it takes 100, then, if each read fills the buffer, 8,192, 8,192 and 3,516. An `n` of
    // 0 succeeds with an empty `out`. The caller must bound `n` first, as it is reserved up front.
    bool exact(std::string& out, std::size_t n) {
        last_body_ = n;
        out.clear();
        out.reserve(n);
        while (out.size() < n) {
            if (pos_ == len_ && !fill()) return false;
            // Never takes more than the body still needs: what follows in the buffer is the start
            // of the next frame.
            const std::size_t take = std::min(n - out.size(), len_ - pos_);
            out.append(buffer_ + pos_, take);
            pos_ += take;
        }
        return true;
    }

private:
    // Overwrites the buffer, so it may be called only when pos_ == len_. True means at least one
    // byte is there; the end of the stream and read errors are both false and leave the buffer
    // empty.
    bool fill() {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
            // A signal that interrupts the read is not the end of the stream.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
            return true;
        }
    }
    int fd_;
    std::size_t last_body_ = 0;
    char buffer_[kReadBuffer];
    std::size_t pos_ = 0, len_ = 0;
};

// The whole text must be a decimal number: "120" and "+120" give 120, while "", "-1", "12a" and a
// value past 64 bits give nothing.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A body past this is parsed into a DOM many times its size; once it is
// freed, the heap is trimmed so that the memory goes back.
constexpr std::size_t kTrimAfterBody = 4u << 20;

// One framed message; the end of the stream for a broken frame (a header
// line over 8 KiB, no length, a length over 64 MiB, a short body), after
// which nothing more can be read in step. A body that is not JSON or nests
// too deep is skipped whole: the next frame reads as before.
std::variant<json, SkippedBody, StreamEnd> read_lsp_message(FrameReader& reader) {
    std::optional<std::uint64_t> length;
    for (;;) {
        // The limit holds for each header line, not for the header as a whole.
        std::optional<std::string> raw = reader.line(kMaxHeaderLine);
        if (!raw || !platform::is_valid_utf8(*raw)) return StreamEnd{};
        const std::string_view line = platform::trim_ascii_end(*raw);
        // The trim takes off the "\r\n", so the blank line that ends the header is empty here.
        if (line.empty()) break;
        // Other headers are passed over. When the length is given twice the last one counts, and
        // an unreadable last one clears the earlier value. The size test keeps substr(15) within
        // the line; with nothing after the colon the length is empty and so refused.
        if (line.size() > 14 && line.starts_with("Content-Length:")) length = parse_length(platform::trim_ascii(line.substr(15)));
    }
    // Comes before exact(), which reserves this many bytes: a server cannot make the client
    // allocate more than 64 MiB by announcing a length.
    if (!length || *length > kMaxLspBody) return StreamEnd{};
    std::string body;
    if (!reader.exact(body, static_cast<std::size_t>(*length))) return StreamEnd{};
    // Looks at the raw text, before a DOM is built from it.
    if (platform::is_json_too_deep(body))
        return SkippedBody{"nested deeper than " + std::to_string(platform::kJsonDepthLimit) + " levels"};
    // With exceptions off, a parse error gives a discarded value instead of a throw. A body of
    // length 0 ends up here too, as "not JSON".
    json value = json::parse(body, nullptr, false);
    if (value.is_discarded()) return SkippedBody{"not JSON"};
    return value;
}

// Only the writer thread calls this, so the bytes of two frames cannot mix. Text that is not valid
// UTF-8 is replaced instead of making dump() throw, and the length is taken from the dumped bytes,
// after that replacement.
void write_message(const platform::Fd& fd, const json& message) {
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    // A failed write loses this message only.
    (void)platform::write_all(fd, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

json notification(const std::string& method, json params) {
    return json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// Nothing for a file that is missing, over 8 MiB, unreadable or not UTF-8. The size is asked
// first, so a huge file is turned down without being read.
std::optional<std::string> read_text_file(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxOpenedFile) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    return text;
}

json did_open(const std::string& path, const std::string& language_id, std::int64_t version, std::string text) {
    return notification("textDocument/didOpen",
                        json{{"textDocument", json{{"uri", path_to_file_uri(path)},
                                                   {"languageId", language_id},
                                                   {"version", version},
                                                   {"text", std::move(text)}}}});
}

// An OpenFile whose text cannot be read is dropped silently: the server gets no didOpen and the UI
// thread is not told.
void write_outgoing(const platform::Fd& fd, const Outgoing& item) {
    if (item.kind != Outgoing::Kind::OpenFile) {
        write_message(fd, item.message);
    } else if (std::optional<std::string> text = read_text_file(item.path)) {
        write_message(fd, did_open(item.path, item.language_id, item.version, std::move(*text)));
    }
}

// The one place that orders what the server receives. `initialized` and `held` need no lock
// because only this thread touches them; the reader thread reports the answer through the same
// queue, as InitAnswered.
void writer_loop(platform::Receiver<Outgoing> queue, platform::Fd input) {
    std::deque<Outgoing> held;
    bool initialized = false;
    for (;;) {
        platform::RecvResult<Outgoing> got = queue.recv();
        if (!got) return;  // every sender is gone: closing `input` ends the server's input
        Outgoing& item = *got;
        switch (item.kind) {
        case Outgoing::Kind::Initialize:
        // These must not wait: "initialize" is what the held messages wait for, and a server may
        // ask something before it answers it.
        case Outgoing::Kind::Reply: write_outgoing(input, item); break;
        case Outgoing::Kind::Message:
        case Outgoing::Kind::OpenFile:
            // A held OpenFile is only a path, so its text is read when it is written, not when it
            // was queued.
            if (initialized) write_outgoing(input, item);
            else held.push_back(std::move(item));
            break;
        case Outgoing::Kind::InitAnswered:
            if (initialized) break;
            // Set once. The loop below empties `held` before the next recv, so messages queued
            // meanwhile cannot overtake the held ones.
            initialized = true;
            write_message(input, notification("initialized", json::object()));
            for (const Outgoing& waiting : held) write_outgoing(input, waiting);
            held.clear();
            break;
        }
    }
}

// The caller has checked that `method` is a string; value() would throw on another type. Every
// request but "workspace/configuration" is answered with a null result, so that the server is not
// left waiting.
json server_request_result(const json& message) {
    if (message.value("method", "") != "workspace/configuration") return nullptr;
    const json* items = nullptr;
    if (auto params = message.find("params"); params != message.end() && params->is_object())
        if (auto found = params->find("items"); found != params->end()) items = &*found;
    // The answer needs one entry for each item asked for: three items give [null, null, null].
    // Without an `items` array a single null is sent.
    const std::size_t count = items && items->is_array() ? items->size() : 1;
    return json(std::vector<json>(count, nullptr));
}

// Runs on the reader thread. A notification without a usable file URI is ignored; one without a
// `diagnostics` array still sends an empty list, which clears what the UI thread kept for the
// path.
void take_diagnostics(const json& message, const platform::Sender<ServerEvent>& events) {
    const auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return;
    const auto uri = params->find("uri");
    if (uri == params->end() || !uri->is_string()) return;
    const std::string& text = uri->get_ref<const std::string&>();
    if (text.size() <= 6 || !text.starts_with("file://")) return;
    ServerEvent event{ServerEvent::Kind::Diagnostics, 0, {}, file_uri_to_path(text), {}};
    if (auto list = params->find("diagnostics"); list != params->end() && list->is_array())
        for (const json& element : *list) {
            // Past the cap elements are counted without being read. Of 1,200 readable elements
            // 1,000 are kept and `more` becomes 200. An unreadable element before the cap is left
            // out and not counted.
            if (event.diagnostics.list.size() == kMaxDiagnosticsPerFile) {
                ++event.diagnostics.more;
                continue;
            }
            if (std::optional<LspDiagnostic> d = read_lsp_diagnostic(element)) event.diagnostics.list.push_back(std::move(*d));
        }
    events.send(std::move(event));
}

// One message read whole: a server request is answered, diagnostics and
// responses go to the UI thread.
void handle_message(json& message, bool& ready, const platform::Sender<Outgoing>& queue,
                    const platform::Sender<ServerEvent>& events) {
    if (!message.is_object()) return;
    const auto id = message.find("id");
    // A null id counts as none: with a method the message is a notification, without one it is
    // ignored.
    const bool has_id = id != message.end() && !id->is_null();
    const auto method = message.find("method");
    const bool has_method = method != message.end() && method->is_string();
    if (has_method && has_id) {
        queue.send(Outgoing{Outgoing::Kind::Reply,
                            json{{"jsonrpc", "2.0"}, {"id", *id}, {"result", server_request_result(message)}}});
    } else if (has_method) {
        if (method->get_ref<const std::string&>() == "textDocument/publishDiagnostics") take_diagnostics(message, events);
    } else if (has_id && id->is_number_integer()) {
        // Copied out first, since `id` points into the message that is moved away below.
        const std::int64_t number = id->get<std::int64_t>();
        // Id 1 is the "initialize" request. Only its first answer counts; the writer is told
        // before the UI thread, so messages queued after Ready is seen find the writer already
        // released.
        if (number == 1 && !ready) {
            ready = true;
            queue.send(Outgoing{Outgoing::Kind::InitAnswered, {}});
            events.send(ServerEvent{ServerEvent::Kind::Ready});
        } else {
            events.send(ServerEvent{ServerEvent::Kind::Response, number, std::move(message)});
        }
    }
}

// Runs until the stream ends or loses its framing. Replies go through the writer's queue, so this
// thread never writes to the server itself. Each event is followed by a repaint request, which
// brings the UI thread round to poll.
void reader_loop(platform::Fd output, platform::Sender<Outgoing> queue, platform::Sender<ServerEvent> events) {
    FrameReader reader(output.get());
    bool ready = false;
    bool told_bad = false;
    for (;;) {
        std::variant<json, SkippedBody, StreamEnd> read = read_lsp_message(reader);
        if (std::holds_alternative<StreamEnd>(read)) break;
        if (const SkippedBody* skipped = std::get_if<SkippedBody>(&read)) {
            // Only the first bad body is reported, so a server that sends many does not flood the
            // UI thread.
            if (!std::exchange(told_bad, true)) {
                ServerEvent bad{ServerEvent::Kind::BadMessage};
                bad.reason = skipped->reason;
                events.send(std::move(bad));
                core::request_repaint();
            }
            continue;
        }
        const bool was_large = reader.last_body() > kTrimAfterBody;
        handle_message(std::get<json>(read), ready, queue, events);
        read = StreamEnd{};  // the DOM goes before the trim
        // A response has moved on to the UI thread and is not freed yet, but its body text is.
        if (was_large) ::malloc_trim(0);
        core::request_repaint();
    }
    // The last event, sent on every way out of the loop.
    events.send(ServerEvent{ServerEvent::Kind::Stopped});
    core::request_repaint();
}
json initialize_params(const std::filesystem::path& root) {
    return json{
        {"processId", static_cast<std::uint64_t>(::getpid())},
        {"rootUri", path_to_file_uri(root.string())},
        {"capabilities",
         json{{"textDocument", json{{"hover", json{{"contentFormat", json::array({"plaintext", "markdown"})}}},
                                    {"publishDiagnostics", json::object()},
                                    {"definition", json::object()},
                                    {"synchronization", json{{"didSave", false}}}}}}},
    };
}

// `line` and `character` go out as given, already in the protocol's 0-based counting.
json position_params(const std::string& path, std::uint64_t line, std::uint64_t character) {
    return json{{"textDocument", json{{"uri", path_to_file_uri(path)}}},
                {"position", json{{"line", line}, {"character", character}}}};
}

} // namespace

namespace detail {

// Used by the UI thread only. The two threads hold the pipes and their own channel ends, not this
// struct, so it can be destroyed while they still run.
struct Connection {
    platform::Process process;
    std::optional<platform::Sender<Outgoing>> outgoing;
    platform::Receiver<ServerEvent> events;
    ServerState state = ServerState::Starting;
    bool failed_to_start = false;
    std::int64_t next_id = 2;  // "initialize" is 1
    std::map<std::int64_t, json> responses;
    std::set<std::int64_t> unwanted;  // answers dropped when they come
    // Keyed by the path text decoded from the server's URI. Entries are replaced but not removed,
    // so a file with no diagnostics left keeps an empty list.
    std::map<std::string, FileDiagnostics> diagnostics;
    std::size_t diagnostics_kept = 0;  // over every file, at most kMaxDiagnosticsPerServer
    std::optional<std::string> bad_message;

    Connection(platform::Process p, platform::Sender<Outgoing> out, platform::Receiver<ServerEvent> in)
        : process(std::move(p)), outgoing(std::move(out)), events(std::move(in)) {}

    void queue(Outgoing item) {
        if (outgoing) outgoing->send(std::move(item));  // a gone writer loses it
    }

    // Does not wait for the server. The answer to "shutdown" has no taker. Before "initialize" is
    // answered both messages are merely held by the writer, and the kill below is what ends the
    // server.
    ~Connection() {
        if (!outgoing) return;
        queue(Outgoing{Outgoing::Kind::Message,
                       json{{"jsonrpc", "2.0"}, {"id", next_id++}, {"method", "shutdown"}, {"params", nullptr}}});
        queue(Outgoing{Outgoing::Kind::Message, notification("exit", nullptr)});
        // The reader thread holds the other sender, so the writer ends only once the server's
        // output has ended too.
        outgoing.reset();
        // A short grace for "exit", then the whole group goes, whatever it left running.
        platform::spawn_detached(
            [process = std::move(process)]() {
                const auto until = std::chrono::steady_clock::now() + kExitGrace;
                // Polls every 20 ms and stops early when the server exits, so a server that obeys
                // "exit" does not use up the half second.
                while (!platform::try_wait_process(process) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                platform::kill_process_tree(process);
            },
            "lsp-stop");
    }
};

} // namespace detail

// `out_rx` is never read but stays alive here, so replies have somewhere to go. The events are
// counted after the loop ended, with the closing Stopped among them: an empty stream gives 1.
std::size_t detail::run_lsp_reader(platform::Fd output) {
    auto [out_tx, out_rx] = platform::make_channel<Outgoing>();
    auto [event_tx, event_rx] = platform::make_channel<ServerEvent>();
    reader_loop(std::move(output), std::move(out_tx), std::move(event_tx));
    std::size_t events = 0;
    while (event_rx.try_recv()) ++events;
    return events;
}

LspClient::LspClient(std::string name, std::unique_ptr<detail::Connection> c)
    : server_name(std::move(name)), connection(std::move(c)) {}
// Defaulted here, where Connection is complete, because unique_ptr needs that to delete it. A
// moved-from client has no connection and must not be passed to the functions below; assigning
// over a client stops its old server.
LspClient::LspClient(LspClient&&) noexcept = default;
LspClient& LspClient::operator=(LspClient&&) noexcept = default;
LspClient::~LspClient() = default;

std::optional<LspClient> start_language_server(const ServerLaunch& launch) {
    if (launch.command.empty()) return std::nullopt;
    platform::SpawnOptions options;
    options.argv = launch.command;
    options.cwd = launch.root.string();
    options.env_mode = platform::EnvMode::InheritWithOverrides;
    options.env = launch.env;
    options.stdin_mode = platform::StdioMode::Pipe;
    options.stdout_mode = platform::StdioMode::Pipe;
    // Nobody here reads the error output; as a pipe it could fill up and block the server.
    options.stderr_mode = platform::StdioMode::Null;
    Result<platform::Process> started = platform::spawn_process(options);
    if (!started) return std::nullopt;
    platform::Process process = std::move(*started);
    platform::bind_tree_to_exit(process);  // a killed window takes the server with it
    auto [out_tx, out_rx] = platform::make_channel<Outgoing>();
    auto [event_tx, event_rx] = platform::make_channel<ServerEvent>();
    // Each pipe moves to its thread before `process` moves into the Connection, so the Connection
    // holds no end that would keep the server's input open.
    platform::spawn_detached([rx = std::move(out_rx), fd = std::move(process.stdin_pipe)]() mutable {
        writer_loop(std::move(rx), std::move(fd));
    }, "lsp-writer");
    // Takes a copy of the sender, for replies and InitAnswered; the original goes to the
    // Connection.
    platform::spawn_detached([fd = std::move(process.stdout_pipe), tx = out_tx, events = std::move(event_tx)]() mutable {
        reader_loop(std::move(fd), std::move(tx), std::move(events));
    }, "lsp-reader");
    auto connection = std::make_unique<detail::Connection>(std::move(process), std::move(out_tx), std::move(event_rx));
    connection->queue(Outgoing{Outgoing::Kind::Initialize, json{{"jsonrpc", "2.0"},
                                                                {"id", 1},
                                                                {"method", "initialize"},
                                                                {"params", initialize_params(launch.root)}}});
    return LspClient(launch.server_name, std::move(connection));
}

namespace {

// The file's new list replaces its old one; what does not fit under the
// server's cap beside the other files is counted, not kept.
void keep_diagnostics(detail::Connection& c, const std::string& path, FileDiagnostics incoming) {
    FileDiagnostics& kept = c.diagnostics[path];
    // The old list gives its room back first, so a file never competes with its own earlier
    // diagnostics. diagnostics_kept stays at or below the cap, so the subtraction below cannot
    // wrap.
    c.diagnostics_kept -= kept.list.size();
    const std::size_t room = kMaxDiagnosticsPerServer - c.diagnostics_kept;
    // With 19,500 kept for other files and 1,000 incoming, room is 500: the first 500 stay and
    // `more` grows by 500, on top of what the per-file cap counted.
    if (incoming.list.size() > room) {
        incoming.more += incoming.list.size() - room;
        incoming.list.resize(room);
        incoming.list.shrink_to_fit();
    }
    c.diagnostics_kept += incoming.list.size();
    kept = std::move(incoming);
}

} // namespace

// The only place that changes `state` and the diagnostics, so both stand still between two polls.
// Any event counts as a change, even an answer that is thrown away.
bool poll_lsp(LspClient& client) {
    detail::Connection& c = *client.connection;
    bool changed = false;
    for (platform::RecvResult<ServerEvent> got = c.events.try_recv(); got; got = c.events.try_recv()) {
        changed = true;
        ServerEvent& event = *got;
        switch (event.kind) {
        case ServerEvent::Kind::Ready: c.state = ServerState::Ready; break;
        case ServerEvent::Kind::Response:
            // An id that was dropped before its answer came is in `unwanted`: erase() finds it,
            // and the message is not stored.
            if (!c.unwanted.erase(event.id)) c.responses[event.id] = std::move(event.message);
            break;
        case ServerEvent::Kind::Diagnostics: keep_diagnostics(c, event.path, std::move(event.diagnostics)); break;
        case ServerEvent::Kind::BadMessage: c.bad_message = std::move(event.reason); break;
        case ServerEvent::Kind::Stopped:
            // Must read `state` before the next line overwrites it. When Ready and Stopped arrive
            // in one poll, Ready is handled first and this is false.
            c.failed_to_start = c.state == ServerState::Starting;
            c.state = ServerState::Stopped;
            break;
        }
    }
    return changed;
}

ServerState lsp_state(const LspClient& client) { return client.connection->state; }
bool lsp_failed_to_start(const LspClient& client) { return client.connection->failed_to_start; }

// Returns at once with an id from 2 up, also when the server is stopped and no answer will come.
// The caller ends each id with take_lsp_response or lsp_drop_response, or its answer stays in
// `responses`.
std::int64_t lsp_request(LspClient& client, const std::string& method, nlohmann::json params) {
    detail::Connection& c = *client.connection;
    const std::int64_t id = c.next_id++;
    c.queue(Outgoing{Outgoing::Kind::Message,
                     json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}});
    return id;
}

void lsp_notify(LspClient& client, const std::string& method, nlohmann::json params) {
    client.connection->queue(Outgoing{Outgoing::Kind::Message, notification(method, std::move(params))});
}

void lsp_did_open(LspClient& client, const std::string& path, const std::string& language_id, std::int64_t version,
                  std::optional<std::string> text) {
    if (text) {
        client.connection->queue(Outgoing{Outgoing::Kind::Message, did_open(path, language_id, version, std::move(*text))});
        return;
    }
    // Goes through the same queue as other messages, so a didChange queued later still follows
    // this didOpen.
    client.connection->queue(Outgoing{Outgoing::Kind::OpenFile, {}, path, language_id, version});
}

void lsp_did_close(LspClient& client, const std::string& path) {
    lsp_notify(client, "textDocument/didClose", json{{"textDocument", json{{"uri", path_to_file_uri(path)}}}});
}

// The change has no range, which in the protocol means that `text` replaces the whole document.
void lsp_did_change(LspClient& client, const std::string& path, std::int64_t version, const std::string& text) {
    lsp_notify(client, "textDocument/didChange",
               json{{"textDocument", json{{"uri", path_to_file_uri(path)}, {"version", version}}},
                    {"contentChanges", json::array({json{{"text", text}}})}});
}

std::int64_t lsp_hover(LspClient& client, const std::string& path, std::uint64_t line, std::uint64_t character) {
    return lsp_request(client, "textDocument/hover", position_params(path, line, character));
}

std::int64_t lsp_definition(LspClient& client, const std::string& path, std::uint64_t line, std::uint64_t character) {
    return lsp_request(client, "textDocument/definition", position_params(path, line, character));
}

std::optional<nlohmann::json> take_lsp_response(LspClient& client, std::int64_t id) {
    auto& responses = client.connection->responses;
    auto it = responses.find(id);
    if (it == responses.end()) return std::nullopt;
    json message = std::move(it->second);
    responses.erase(it);
    return message;
}

void lsp_drop_response(LspClient& client, std::int64_t id) {
    detail::Connection& c = *client.connection;
    // An answer already here is erased; otherwise the id is remembered for poll_lsp. Call it only
    // for an id still waited for: one whose answer was taken would stay in `unwanted`.
    if (!c.responses.erase(id)) c.unwanted.insert(id);
}

// The reference points into the client: the next poll_lsp may change the list behind it, and it
// ends with the client. An unknown path gives a shared empty list, the same as a file without
// diagnostics.
const FileDiagnostics& lsp_diagnostics_for(const LspClient& client, const std::string& path) {
    static const FileDiagnostics none;
    const auto& all = client.connection->diagnostics;
    auto it = all.find(path);
    return it == all.end() ? none : it->second;
}

const std::optional<std::string>& lsp_bad_message(const LspClient& client) { return client.connection->bad_message; }

} // namespace qov::lsp
