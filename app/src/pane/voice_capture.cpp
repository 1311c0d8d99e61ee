// app/src/pane/voice_capture.cpp
#include "app/src/pane/voice_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/src/thread.hpp"
#include "platform/src/text.hpp"
#include "shell/src/pty.hpp"

namespace qov::pane {
namespace {

// Runs the dictation command on a detached thread and delivers its output through a channel.
// start_voice_command either puts the placeholder in the channel at once or lets the thread read
// the pipe to its end, reap the child and send the raw bytes. voice_text is the separate step that
// turns such bytes into text to paste. stop_voice_command marks the capture and kills the process
// tree.
constexpr const char* kVoiceVariable = "QOV_VOICE_CMD";
constexpr const char* kShell = "/bin/sh";

std::string read_to_end(const platform::Fd& fd) {
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else return out;
    }
}

std::string decoded_trimmed(std::string_view output) {
    std::string pending;
    std::string text = shell::decode_utf8_stream(pending, output);
    if (!pending.empty()) platform::append_utf8(text, U'\uFFFD');  // cut short at the very end
    return std::string(platform::trim_unicode(text));
}

} // namespace

std::optional<std::string> voice_command_from_env() {
    const char* value = std::getenv(kVoiceVariable);
    if (value == nullptr) return std::nullopt;
    std::string pending;
    const std::string_view raw(value);
    // Valid UTF-8 decodes to itself with nothing left over: a bad byte would change the text, a
    // sequence cut at the end would stay in `pending`.
    bool is_utf8 = shell::decode_utf8_stream(pending, raw) == raw && pending.empty();
    if (!is_utf8 || platform::trim_unicode(raw).empty()) return std::nullopt;
    return std::string(raw);
}

std::string voice_text(std::string_view output) {
    std::string text = decoded_trimmed(output);
    return text.empty() ? std::string(kVoicePlaceholder) : text;
}

VoiceCapture start_voice_command() {
    auto [sender, receiver] = platform::make_channel<std::string>();
    VoiceCapture capture{std::move(receiver), nullptr, false};
    std::optional<std::string> command = voice_command_from_env();
    // Starts out as a failure, so an unset variable and a failed spawn share the branch below.
    Result<platform::Process> child = fail(ErrorKind::NotFound, "QOV_VOICE_CMD is not set");
    if (command) {
        child = platform::spawn_process(platform::SpawnOptions{.argv = {kShell, "-c", *command},
                                                               .stdin_mode = platform::StdioMode::Null,
                                                               .stdout_mode = platform::StdioMode::Pipe,
                                                               .stderr_mode = platform::StdioMode::Null});
    }
    if (!child) {
        sender.send(std::string(kVoicePlaceholder));
        return capture;
    }
    // The killer has to be taken before `*child` is moved into the thread's lambda.
    capture.stopper = std::make_shared<VoiceStopper>(platform::killer_of(*child));
    platform::spawn_detached([sender = sender, process = std::move(*child)]() mutable {
        // Reading comes before waiting: a child that fills the pipe blocks until someone reads,
        // and would never exit.
        std::string output = read_to_end(process.stdout_pipe);
        (void)platform::wait_process(process);
        sender.send(std::move(output));  // the run view repaints every few frames and takes it
    });
    return capture;
}

void stop_voice_command(VoiceCapture& capture) {
    capture.is_stopped = true;
    if (capture.stopper) capture.stopper->killer.kill_tree();
}

} // namespace qov::pane
