// app/src/agent/tools/pdf/external.cpp
#include "app/src/agent/tools/pdf/external.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "app/src/agent/text/tool_text.hpp"
#include "app/src/agent/tools/pdf/fill.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools::pdf {

// Renders HTML to a PDF by running an outside program in a scratch folder of its own. The page is
// staged there as doc.html, the program writes out.pdf beside it, and the result is moved to its
// destination only after the exit code and the file's first bytes pass; the folder is then
// removed. Running a program takes the calling thread, which polls for exit, cancellation and the
// time limit, and two reader threads that drain its output. These markers, searched for in the
// error output, decide whether a failed browser run is repeated without its sandbox.
const std::vector<std::string> kSandboxFailureMarkers{
    "userns", "SUID sandbox", "zygote", "Failed to move to new namespace", "Operation not permitted",
    "Running as root without --no-sandbox"};

namespace {

namespace fs = std::filesystem;
// Counted in characters, not bytes, so shortening an error text cannot split a character.
constexpr std::size_t kTailChars = 800;

// Error output kept of one run: its start, where a browser says why its
// sandbox failed, and its end, which the error text shows. A renderer that
// floods its streams costs no more memory than this.
constexpr std::size_t kKeptErrorBytes = 64 * 1024;
constexpr std::size_t kReadChunkBytes = 16384;

// Hands each chunk the pipe gives to `take` until its end.
template <class Take> void read_pipe(platform::Fd fd, Take&& take) {
    char buffer[kReadChunkBytes];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got > 0) take(std::string_view(buffer, static_cast<std::size_t>(got)));
        else if (got < 0 && errno == EINTR) continue;
        else break;
    }
}

// Fills head first and sends the rest to tail. From 200 KiB of input the first 64 KiB and the last
// 64 KiB remain, with an ellipsis line between them; up to 128 KiB comes back whole.
std::string read_bounded(platform::Fd fd) {
    std::string head, tail;
    bool is_cut = false;
    read_pipe(std::move(fd), [&](std::string_view chunk) {
        const std::size_t to_head = std::min(chunk.size(), kKeptErrorBytes - head.size());
        head.append(chunk.substr(0, to_head));
        tail.append(chunk.substr(to_head));
        // The tail may grow to twice its size before it is cut, so the costly erase at the front
        // runs once per 64 KiB or so instead of at each chunk.
        if (tail.size() > 2 * kKeptErrorBytes) {
            tail.erase(0, tail.size() - kKeptErrorBytes);
            is_cut = true;
        }
    });
    // The loop can end with a tail between one and two limits long, which still needs its cut.
    if (tail.size() > kKeptErrorBytes) {
        tail.erase(0, tail.size() - kKeptErrorBytes);
        is_cut = true;
    }
    return is_cut ? head + "\n\u2026\n" + tail : head + tail;
}

} // namespace

// A snap browser may write only below its own folder in the home folder.
Result<fs::path, std::string> make_scratch_dir(const std::optional<std::string>& snap_name) {
    fs::path parent = platform::temp_directory();
    if (snap_name) {
        const char* home = std::getenv("HOME");
        // Without HOME the same snap subfolders are made below the temporary directory.
        parent = fs::path(home ? home : platform::temp_directory().string()) / "snap" / *snap_name / "common";
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return std::string("scratch dir: ") + error.message();
    }
    // mkdtemp replaces the six X characters in this string with a unique ending and creates the
    // folder for this user only. The string must therefore be writable, and afterwards it holds
    // the real path.
    std::string pattern = (parent / ("qov-pdf-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return std::string("scratch dir: ") + std::strerror(errno);
    return fs::path(pattern);
}

namespace {

std::optional<std::string> read_small_file(const fs::path& path) {
    std::error_code error;
    // The overload with an error code makes a missing file an ordinary "no" instead of an
    // exception.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The profile lies inside the scratch folder, so the run does not hand its work to a browser
// already open on the user's profile, and it vanishes with the folder. The names doc.html and
// out.pdf must match those used for staging and judging.
Result<RunOutput, std::string> run_chrome_print(const fs::path& executable, const fs::path& scratch,
                                                const std::vector<std::string>& extra, const std::atomic<bool>& cancel,
                                                std::chrono::milliseconds limit) {
    std::vector<std::string> argv{executable.string(),
                                  "--headless",
                                  "--disable-gpu",
                                  "--no-pdf-header-footer",
                                  "--no-first-run",
                                  "--no-default-browser-check",
                                  "--disable-extensions",
                                  "--user-data-dir=" + (scratch / "profile").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("--print-to-pdf=" + (scratch / "out.pdf").string());
    argv.push_back(file_url((scratch / "doc.html").string()));
    return run_with_timeout(argv, limit, cancel);
}

bool shows_sandbox_failure(const RunOutput& run) {
    for (const std::string& marker : kSandboxFailureMarkers)
        if (run.stderr_text.find(marker) != std::string::npos) return true;
    return false;
}

// A converter takes just the input and output paths. A browser may run twice, each time with the
// full limit, so this can last about twice kRunLimit.
Result<RunOutput, std::string> run_renderer(RendererKind kind, const fs::path& executable, const fs::path& scratch,
                                            const std::atomic<bool>& cancel) {
    constexpr std::chrono::milliseconds limit = kRunLimit;
    if (kind == RendererKind::Converter)
        return run_with_timeout({executable.string(), (scratch / "doc.html").string(), (scratch / "out.pdf").string()},
                                limit, cancel);
    auto first = run_chrome_print(executable, scratch, {}, cancel, limit);
    if (!first) return first;
    const RunOutput& run = *first;
    // Only a run that ended by itself, without success and with a sandbox marker in its error
    // output, is repeated. Cancelled and timed-out runs go back as they are, so a cancellation
    // does not start another browser.
    if (run.timed_out || run.cancelled || run.exit_code == 0 || !shows_sandbox_failure(run)) return first;
    return run_chrome_print(executable, scratch, {"--no-sandbox"}, cancel, limit);
}

// Returns nothing on success, otherwise the error text. Exit code 0 is not enough: without a PDF
// in the scratch folder the run falls through and is reported as "exit=Some(0): …".
std::optional<std::string> judge(const RunOutput& run, const fs::path& scratch, const fs::path& output_path) {
    if (run.cancelled) return std::string("cancelled");
    if (run.timed_out) return std::string("timed out after 25s (killed)");
    if (run.exit_code == 0) {
        const std::optional<std::string> bytes = read_small_file(scratch / "out.pdf");
        if (bytes && is_pdf_bytes(*bytes)) return move_pdf_into_place(scratch / "out.pdf", output_path);
    }
    // The code is empty when waiting for the process failed, which shows as None.
    const std::string code = run.exit_code ? "Some(" + std::to_string(*run.exit_code) + ")" : "None";
    return fill("exit={}: {}", {code, stderr_tail(run.stderr_text)});
}

} // namespace

// Returns an error only when the program could not be started or read. Timeout, cancellation and a
// bad exit code are all ordinary results, told apart by the fields of RunOutput.
Result<RunOutput, std::string> run_with_timeout(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                                                const std::atomic<bool>& cancel) {
    auto started = platform::spawn_process({.argv = argv,
                                            .stdin_mode = platform::StdioMode::Null,
                                            .stdout_mode = platform::StdioMode::Pipe,
                                            .stderr_mode = platform::StdioMode::Pipe});
    if (!started) return "failed to launch: " + started.error().detail;
    platform::Process process = std::move(*started);
    std::string err_bytes;
    std::thread out_reader, err_reader;
    try {
        // Standard output is read and thrown away; if nobody read it, a talkative program would
        // block on a full pipe and run into the limit.
        out_reader = platform::start_thread(
            [fd = std::move(process.stdout_pipe)]() mutable { read_pipe(std::move(fd), [](std::string_view) {}); },
            "pdf-stdout");
        err_reader = platform::start_thread(
            [&err_bytes, fd = std::move(process.stderr_pipe)]() mutable { err_bytes = read_bounded(std::move(fd)); },
            "pdf-stderr");
    } catch (const std::system_error&) {
        // The child is already running here, so it is killed and reaped before returning. The
        // first reader may have started, and destroying a joinable thread would end the whole
        // program.
        platform::kill_process_tree(process);
        (void)platform::wait_process(process);
        if (out_reader.joinable()) out_reader.join();
        return std::string("failed to launch: no thread to read its output");
    }
    RunOutput run;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        // Tested before the exit status, so a cancellation wins over a program that finished
        // during the same pause.
        if (cancel.load()) {
            platform::kill_process_tree(process);
            run.cancelled = true;
            break;
        }
        // Tested before the time limit, so a program found finished counts as finished even if the
        // limit passed during the last sleep.
        if (std::optional<int> code = platform::try_wait_process(process)) {
            if (*code != platform::kWaitFailed) run.exit_code = *code;
            break;
        }
        if (std::chrono::steady_clock::now() - start > limit) {
            platform::kill_process_tree(process);
            run.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    (void)platform::wait_process(process);
    // What the renderer left running (a browser's helpers) could hold the
    // pipes open and keep the readers waiting.
    platform::kill_process_tree(process);
    // err_bytes belongs to the reader thread until this join; reading it earlier would be a data
    // race.
    err_reader.join();
    out_reader.join();
    // The bytes may be invalid UTF-8, if only because the cut between head and tail can fall
    // inside a character.
    run.stderr_text = agent::text::utf8_lossy(err_bytes);
    return run;
}

std::optional<std::string> render_external(RendererKind kind, const fs::path& executable, std::string_view html,
                                          const fs::path& output_path, const std::optional<std::string>& snap_name,
                                          const std::atomic<bool>& cancel) {
    // Only browsers get the snap folder; a converter is staged in the temporary directory even
    // when a snap name is given.
    auto scratch = make_scratch_dir(kind == RendererKind::ChromiumFamily ? snap_name : std::nullopt);
    if (!scratch) return scratch.error();
    // The steps sit in a lambda so that their early returns all lead to the cleanup below.
    std::optional<std::string> error = [&]() -> std::optional<std::string> {
        if (auto staged = platform::write_file_atomic(*scratch / "doc.html", html); !staged)
            return "stage html: " + staged.error().detail;
        auto run = run_renderer(kind, executable, *scratch, cancel);
        if (!run) return run.error();
        return judge(*run, *scratch, output_path);
    }();
    std::error_code ignored;
    // A failed cleanup is ignored so that it does not replace the outcome of the rendering.
    fs::remove_all(*scratch, ignored);
    return error;
}

// Keeps the end of the text, after trimming. Exactly 800 characters pass unchanged; 801 become an
// ellipsis and the last 800.
std::string stderr_tail(std::string_view text) {
    const std::string_view trimmed = platform::trim_unicode(text);
    if (platform::char_count(trimmed) <= kTailChars) return std::string(trimmed);
    return "\u2026" + std::string(platform::last_chars(trimmed, kTailChars));
}

std::string file_url(std::string_view path_text) {
    std::string text = agent::text::utf8_lossy(path_text);
    for (char& c : text)
        if (c == '\\') c = '/';
    std::string prefix = "file://";
    std::string_view rest = text;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.size() >= 2 && text[1] == ':' && is_letter(text[0])) {
        prefix = std::string("file:///") + text[0] + ":";
        rest.remove_prefix(2);
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = prefix;
    for (char c : rest) {
        // Goes through unsigned char because a negative value is not allowed for isalnum and would
        // give a wrong index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are encoded whatever the locale says, so é, two bytes in UTF-8,
        // becomes %C3%A9.
        if ((byte < 0x80 && std::isalnum(byte)) || std::string_view("-./_~").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

// Only the opening signature is compared, so an empty or very short output file counts as no PDF.
bool is_pdf_bytes(std::string_view bytes) { return bytes.size() >= 5 && bytes.starts_with("%PDF-"); }

std::optional<std::string> move_pdf_into_place(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A rename works only within one file system. The scratch folder and the destination may lie
    // on different ones, and then the copy below takes over.
    fs::rename(from, to, error);
    if (!error) return std::nullopt;
    const std::optional<std::string> bytes = read_small_file(from);
    if (!bytes) return std::string("could not move the PDF into place: cannot read ") + from.string();
    // The atomic write keeps a half-written PDF from appearing at the destination.
    if (auto written = platform::write_file_atomic(to, *bytes); !written)
        return "could not move the PDF into place: " + written.error().detail;
    // The PDF is in place by now, so a failed removal does not turn success into an error.
    fs::remove(from, error);
    return std::nullopt;
}

} // namespace qov::agent::tools::pdf
