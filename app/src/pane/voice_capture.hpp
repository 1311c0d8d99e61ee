// app/src/pane/voice_capture.hpp
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/channel.hpp"
#include "platform/src/process.hpp"

namespace qov::pane {

// Dictation comes from the user's own command in QOV_VOICE_CMD: it records
// and transcribes, and its standard output is the text. It runs on a thread
// of its own so the frame keeps drawing while the user speaks.

inline constexpr std::string_view kVoicePlaceholder =
    "(voice input — set $QOV_VOICE_CMD or install a local speech model to transcribe)";

// The command line, or none when the variable is unset, not UTF-8 or blank.
std::optional<std::string> voice_command_from_env();

// The command's output as UTF-8 (invalid bytes replaced), trimmed; the
// placeholder when nothing is left.
std::string voice_text(std::string_view output);

// Kills the command's process tree when the last holder lets go, so a run
// that ends (or a stop) never leaves a recorder running.
struct VoiceStopper {
    explicit VoiceStopper(platform::ProcessKiller k) : killer(std::move(k)) {}
    VoiceStopper(const VoiceStopper&) = delete;
    VoiceStopper& operator=(const VoiceStopper&) = delete;
    ~VoiceStopper() { killer.kill_tree(platform::KillWhen::WhileRunning); }
    platform::ProcessKiller killer;
};

// One voice command under way. `result` receives the text to paste once:
// the transcription or the placeholder, or after a stop whatever the
// command had printed (possibly nothing).
struct VoiceCapture {
    platform::Receiver<std::string> result;
    std::shared_ptr<VoiceStopper> stopper;  // empty when the command never started
    bool is_stopped = false;
};

// Starts the command and returns at once; an unset variable or a command
// that cannot start gives a capture whose result is the placeholder.
VoiceCapture start_voice_command();

// The user ended the command early: its tree is killed and what it printed
// comes as the result, without the placeholder.
void stop_voice_command(VoiceCapture& capture);

} // namespace qov::pane
