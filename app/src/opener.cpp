// app/src/opener.cpp
#include "app/src/opener.hpp"

#include <cstdlib>
#include <cstring>

#include "app/src/background.hpp"
#include "app/src/environment.hpp"
#include "app/src/notices.hpp"
#include "app/src/text_helpers.hpp"
#include "platform/src/process.hpp"
#include "platform/src/thread.hpp"

namespace qov::app {
namespace {

// Starts the system's opener program on a file or link, with its standard streams set to null.
// open_external starts it on the calling thread and returns a failure to the caller.
// open_with_system_opener returns at once and leaves the work to opener_thread on a detached
// thread, which reports a failed start as a notice. Both pass the target as one argument of its
// own.
platform::SpawnOptions opener_options(std::string_view program, std::string_view target) {
    platform::SpawnOptions options;
    options.argv = {std::string(program), std::string(target)};
    options.stdin_mode = platform::StdioMode::Null;
    options.stdout_mode = platform::StdioMode::Null;
    options.stderr_mode = platform::StdioMode::Null;
    return options;
}

} // namespace

// Picks the last path part for notices: "docs/notes/" gives "notes".
std::string opener_display_name(std::string_view target) {
    std::string_view trimmed = target;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.remove_suffix(1);
    const std::size_t cut = trimmed.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1);
    // A target of separators alone, or one ending in "..", has no telling last part, so it is
    // shown whole.
    if (last.empty() || last == "..") return lossy_utf8(target);
    return lossy_utf8(last);
}

Result<void> open_external(std::string_view target) {
    const char* disabled = std::getenv("QOV_DISABLE_EXTERNAL_OPEN");
    // Only the exact value "1" counts here, and the caller gets the same success as for a started
    // opener.
    if (disabled != nullptr && std::strcmp(disabled, "1") == 0) return {};
    Result<platform::Process> opener = platform::spawn_process(opener_options(kOpenerProgram, target));
    if (!opener) return opener.error();
    return {};  // the platform reaps the detached opener
}

void open_with_system_opener(std::string_view target) {
    std::string display_name = opener_display_name(target);
    if (env_var_not_blank("QOV_DISABLE_EXTERNAL_OPEN")) {
        push_notice("Not opening " + display_name + " — external opening is turned off (QOV_DISABLE_EXTERNAL_OPEN)");
        return;
    }
    // The target is copied because the caller's view may be gone before the thread runs; `mutable`
    // lets the copies be moved on.
    platform::spawn_detached([target = std::string(target), display_name = std::move(display_name)]() mutable {
        opener_thread(std::move(target), std::move(display_name), std::string(kOpenerProgram));
    });
}

// Blocks until the opener exits, so it belongs on a thread of its own.
void opener_thread(std::string target, std::string display_name, std::string program) {
    Result<platform::Process> opener = platform::spawn_process(opener_options(program, target));
    if (!opener) {
        push_notice("Couldn't open " + display_name + " — " + program + " could not run (" + opener.error().detail + ")");
        return;
    }
    platform::wait_process(*opener);  // a started opener counts as success
}

} // namespace qov::app
