// bench/conversation_driver.cpp
// The program's own start-up and agent sessions without a window, for the
// kill and two-window runs of the conversation scripts beside it.
//
// usage: conversation_driver run <tag> <turns>
//          Submits <turns> prompts against QOV_RELAY_URL (three a session),
//          polled as frames poll, printing "submitted <prompt>" as each goes.
//        conversation_driver check
//          Starts as the program does (the folders' tidy included), then
//          prints one line of counts over every account's conversations and
//          one "prompt <text>" line per first prompt found.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "app/src/agent/convo/save_queue.hpp"
#include "app/src/agent/convo/store.hpp"
#include "app/src/agent/session/agent_session.hpp"
#include "app/src/agent/session/poll.hpp"
#include "app/src/agent/session/session_store.hpp"
#include "app/src/agent/session/live_services.hpp"
#include "app/src/agent/session/submit.hpp"
#include "app/src/core/directories.hpp"
#include "app/src/relay_wiring.hpp"
#include "app/src/startup.hpp"

namespace {

using namespace qov;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kTurnsPerSession = 3;

// Returns 1 at the first prompt that is refused, or when the saves are not finished within the
// final wait.
int run(std::string_view tag, int turns) {
    const std::string cwd = fs::current_path().string();
    const agent::session::SessionServicesPtr services = agent::session::live_session_services();
    // n is the first prompt number of a session and n + 1 its id. With 7 turns the sessions get
    // ids 1, 4 and 7 and take prompts 0-2, 3-5 and 6. Zero or fewer turns open no session.
    for (int n = 0; n < turns; n += kTurnsPerSession) {
        agent::session::AgentSession session =
            agent::session::new_agent_session(cwd, std::nullopt, static_cast<std::uint64_t>(n + 1), services);
        for (int k = n; k < std::min(turns, n + kTurnsPerSession); ++k) {
            const std::string prompt = "long answer " + std::string(tag) + "-" + std::to_string(k);
            if (!agent::session::submit_prompt(session, prompt, cwd)) {
                std::fprintf(stderr, "not submitted: %s\n", prompt.c_str());
                return 1;
            }
            std::printf("submitted %s\n", prompt.c_str());
            // Output to a pipe or file is buffered in blocks. Without the flush, a killed process
            // would lose lines for prompts it had already submitted.
            std::fflush(stdout);
            // The turn advances through these polls, about 60 a second, and the next prompt waits
            // until busy clears. There is no time limit here.
            while (session.busy) {
                agent::session::RepaintRequest repaint;
                agent::session::poll_turn(session, repaint);
                std::this_thread::sleep_for(16ms);
            }
        }
        // Must come before the end of the pass, where the session is destroyed.
        agent::session::save_closing_session(session);
    }
    // As the exit hook does.
    return agent::convo::wait_for_conversation_saves(30s) ? 0 : 1;
}

// Temporary files are not part of files; the other counts are taken among them. Empty files go
// into no further count, while one file can be both torn and unreadable, and signed_out overlaps
// with both.
struct Counts {
    std::size_t files = 0, unreadable = 0, torn = 0, empty = 0, temporary = 0, signed_out = 0;
};

void count_folder(const fs::path& folder, bool signed_out, Counts& counts) {
    std::error_code error;
    // The error_code forms keep a missing folder from throwing: the loop just does not run. A
    // successful increment clears the error before the condition looks at it, so a failed
    // file_size below does not end the walk.
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".tmp-")) {
            ++counts.temporary;
            continue;
        }
        if (!agent::convo::is_conversation_file_name(it->path())) continue;
        ++counts.files;
        const std::uintmax_t size = it->file_size(error);
        if (size == 0) {
            ++counts.empty;
            continue;
        }
        if (signed_out) ++counts.signed_out;
        const std::optional<agent::convo::ListedFields> head = agent::convo::read_head_fields(it->path(), size);
        // Compares the length the head records with the length on disk: a head that says 500 over
        // a file of 300 bytes counts as torn. A head without a recorded length is not judged.
        if (head && head->file_bytes && *head->file_bytes != size) ++counts.torn;
        Result<records::SavedConversation> read = agent::convo::read_saved_conversation(it->path());
        if (!read) {
            ++counts.unreadable;
            continue;
        }
        // Walks every item, so each user message in a readable file gives its own line.
        for (const records::ChatItem& item : read->items)
            if (const auto* user = std::get_if<records::ChatItem::User>(&item.value))
                std::printf("prompt %s\n", user->text.c_str());
    }
}

int check() {
    const fs::path data = core::data_dir();
    // Runs before the count, so the figures describe the folders as the tidy leaves them.
    agent::convo::tidy_conversation_folders(data);
    Counts counts;
    std::error_code error;
    // One folder per account; conversations under the one named "local" are those counted as
    // signed out.
    for (fs::directory_iterator it(data / "accounts", error); !error && it != fs::directory_iterator(); it.increment(error))
        count_folder(it->path() / "conversations", it->path().filename() == "local", counts);
    std::printf("files %zu unreadable %zu torn %zu empty %zu temporary %zu signed_out %zu\n", counts.files,
                counts.unreadable, counts.torn, counts.empty, counts.temporary, counts.signed_out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    app::install_wiring();
    // Start-up sees only the program name, so the driver's own arguments do not reach it. A status
    // coming back ends the process with that code.
    const char* const start_args[] = {argv[0]};
    if (std::optional<int> status = app::start_up(1, start_args)) return *status;
    // atoi turns text that is not a number into 0, and run then submits nothing.
    if (argc == 4 && std::strcmp(argv[1], "run") == 0) return run(argv[2], std::atoi(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "check") == 0) return check();
    std::fprintf(stderr, "usage: conversation_driver run <tag> <turns> | check\n");
    return 2;
}
