// app/src/lsp/lsp_client.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/lsp/lsp_results.hpp"
#include "platform/src/process.hpp"

namespace qov::lsp {

// One running language server: JSON-RPC 2.0 with Content-Length framing
// over the child's pipes. A writer thread is the only writer of its input
// and a reader thread the only reader of its output; what the reader learns
// comes to the UI thread on a channel (with a repaint) and is taken by
// poll_lsp, so no call here ever waits on the server.
//
// Everything the client sends before the server answered "initialize" is
// held back; "initialized" goes first, then the held messages in order.
// Requests of the server are answered whatever the type of their id.

enum class ServerState : std::uint8_t {
    Starting,  // "initialize" sent, not answered
    Ready,
    Stopped,  // its output ended or sent a bad frame (a header line over 8 KiB or a body over 64 MiB is one)
};

inline constexpr std::uint64_t kMaxLspBody = 64u << 20;

// A server may publish any number of diagnostics; the first of each file are
// kept, and no more than the server cap over all its files, the rest counted.
inline constexpr std::size_t kMaxDiagnosticsPerFile = 1000;
inline constexpr std::size_t kMaxDiagnosticsPerServer = 20000;

struct FileDiagnostics {
    std::vector<LspDiagnostic> list;
    std::size_t more = 0;  // published past the caps and not kept
};

namespace detail {
struct Connection;

// The reader thread's work over `output` until it ends, on the calling
// thread: framing, skipping, answers to server requests, diagnostics. The
// count of what it would tell the UI thread. For the fuzz target.
std::size_t run_lsp_reader(platform::Fd output);
} // namespace detail

struct LspClient {
    std::string server_name;
    std::unique_ptr<detail::Connection> connection;

    LspClient(std::string name, std::unique_ptr<detail::Connection> c);
    LspClient(LspClient&&) noexcept;
    LspClient& operator=(LspClient&&) noexcept;
    // Asks the server to shut down and kills its process group, off the
    // UI thread.
    ~LspClient();
};

struct ServerLaunch {
    std::string server_name;
    std::vector<std::string> command;  // the program (a path) first
    std::filesystem::path root;
    platform::EnvList env{};  // overrides of the program's environment
};

// Nothing when the program does not start.
std::optional<LspClient> start_language_server(const ServerLaunch& launch);

// Takes what the reader thread sent; true when anything changed.
bool poll_lsp(LspClient& client);
ServerState lsp_state(const LspClient& client);
// The server ended before it answered "initialize".
bool lsp_failed_to_start(const LspClient& client);

std::int64_t lsp_request(LspClient& client, const std::string& method, nlohmann::json params);
void lsp_notify(LspClient& client, const std::string& method, nlohmann::json params);

// didOpen; without `text` the file is read by the writer thread (the UI
// thread does not touch the disk) just before it is sent. Versions of a path
// only rise, also over a didClose and the next didOpen.
void lsp_did_open(LspClient& client, const std::string& path, const std::string& language_id, std::int64_t version,
                  std::optional<std::string> text);
// The server forgets the editor's text of the file and reads the disk again.
void lsp_did_close(LspClient& client, const std::string& path);
void lsp_did_change(LspClient& client, const std::string& path, std::int64_t version, const std::string& text);
// Positions are 0-based lines and UTF-16 columns, as the protocol counts.
std::int64_t lsp_hover(LspClient& client, const std::string& path, std::uint64_t line, std::uint64_t character);
std::int64_t lsp_definition(LspClient& client, const std::string& path, std::uint64_t line, std::uint64_t character);

// The whole response message, removed; nothing while it has not arrived.
std::optional<nlohmann::json> take_lsp_response(LspClient& client, std::int64_t id);
// No one waits for this answer any more (timed out, replaced): it is
// dropped, now or when it comes.
void lsp_drop_response(LspClient& client, std::int64_t id);
// The last list the server published for exactly this path text, capped.
const FileDiagnostics& lsp_diagnostics_for(const LspClient& client, const std::string& path);
// Why the first message that could not be read was skipped (not JSON,
// nested too deep); the reader went on after it.
const std::optional<std::string>& lsp_bad_message(const LspClient& client);

} // namespace qov::lsp
