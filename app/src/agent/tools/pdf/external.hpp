// app/src/agent/tools/pdf/external.hpp
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::agent::tools::pdf {

// One attempt to print the HTML page with an installed program, staged in a
// private scratch folder, run under a time-out the user's stop cuts short,
// accepted only when it really wrote a PDF, moved into place by a rename of
// a complete file.

enum class RendererKind : std::uint8_t { ChromiumFamily, Converter };

constexpr std::chrono::seconds kRunLimit{25};
constexpr std::chrono::milliseconds kPollInterval{60};

struct RunOutput {
    std::string stderr_text;
    std::optional<int> exit_code;
    bool timed_out = false;
    bool cancelled = false;
};

// Texts that show a browser's sandbox could not start; Chromium as root
// says the last one.
extern const std::vector<std::string> kSandboxFailureMarkers;

// None, or the attempt's error text ("cancelled", "timed out after 25s
// (killed)", "exit=Some(1): …", …).
std::optional<std::string> render_external(RendererKind kind, const std::filesystem::path& executable,
                                          std::string_view html, const std::filesystem::path& output_path,
                                          const std::optional<std::string>& snap_name, const std::atomic<bool>& cancel);

// Runs argv with stdin on /dev/null, polled every 60 ms; killed (tree first)
// on stop or once `limit` has passed. Both output streams are read to their
// end: standard output is dropped as it comes, and of standard error the
// first and the last 64 KiB are kept, joined by a line "…" when more came.
Result<RunOutput, std::string> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                                const std::atomic<bool>& cancel);

// A new private folder (0700, "qov-pdf-{pid}-…") in the temporary folder,
// or for a snap browser below its folder in the home folder; mkdtemp never
// accepts a folder someone else planted there.
Result<std::filesystem::path, std::string> make_scratch_dir(const std::optional<std::string>& snap_name);

// Trimmed; more than 800 characters become "…" and the last 800.
std::string stderr_tail(std::string_view text);
std::string file_url(std::string_view path);
bool is_pdf_bytes(std::string_view bytes);

// The temporary file is renamed over the target; from another file system
// the bytes are first copied beside the target, so a failure never leaves a
// truncated file where the user's PDF was.
std::optional<std::string> move_pdf_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace qov::agent::tools::pdf
