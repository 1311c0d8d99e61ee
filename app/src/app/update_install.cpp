// app/src/app/update_install.cpp
#include "app/src/app/update_install.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/src/core/background.hpp"
#include "app/src/core/build_settings.hpp"
#include "update/src/release_check.hpp"

namespace qov::app {

namespace {

// A build that tests releases signed by another key is given it by cmake.
#ifdef QOV_RELEASE_PUBLIC_KEY
constexpr std::string_view kReleaseKey = QOV_RELEASE_PUBLIC_KEY;
#else
constexpr std::string_view kReleaseKey = build::kReleasePublicKey;
#endif

} // namespace

std::string manual_download_address(std::string_view page_url) {
    std::string scheme(page_url.substr(0, page_url.find(':')));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool web = (scheme == "https" || scheme == "http") && page_url.substr(scheme.size()).starts_with("://") &&
                     page_url.size() > scheme.size() + 3 &&
                     std::none_of(page_url.begin(), page_url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    return web ? std::string(page_url) : std::string(kDownloadPageUrl);
}

namespace {

// Flattens the check's variant into the result the frame polls for. A release fills version and
// page, an error fills the text, and any other outcome leaves a default-constructed result.
ReleaseCheckResult check_result(const update::UpdateCheck& check) {
    if (const auto* release = std::get_if<update::ReleaseInfo>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Available, release->version, release->html_url, {}};
    if (const auto* error = std::get_if<update::UpdateCheckError>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Failed, {}, {}, update::display(*error)};
    return ReleaseCheckResult{};
}

// Only a count of exactly 1 drops the plural: 1 gives "1 minute ago", 0 or 2 would give "minutes".
std::string counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

// Turns one worker event into the dialog's state. The event is moved from, so the caller must not
// use its prepared update or error text afterwards.
void apply_install_event(UpdateInstall& install, InstallEvent& event) {
    using Dialog = UpdateDialogState::Kind;
    if (event.kind == InstallEvent::Kind::Finished) {
        if (event.prepared) {
            // Kept in the install beside the state, because the event that carried it is gone
            // after this call.
            install.prepared = std::move(event.prepared);
            install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}};
        } else {
            install.state = UpdateDialogState{Dialog::Failed, 0, std::nullopt, std::move(event.error)};
        }
        return;
    }
    const UpdateProgress& p = event.progress;
    switch (p.kind) {
    // A fresh default state also clears the byte counts and error text of an earlier step.
    case UpdateProgress::Kind::Checking: install.state = UpdateDialogState{}; break;
    case UpdateProgress::Kind::Downloading: install.state = UpdateDialogState{Dialog::Downloading, p.done, p.total, {}}; break;
    case UpdateProgress::Kind::Verifying: install.state = UpdateDialogState{Dialog::Verifying, 0, std::nullopt, {}}; break;
    case UpdateProgress::Kind::Applying: install.state = UpdateDialogState{Dialog::Applying, 0, std::nullopt, {}}; break;
    case UpdateProgress::Kind::Ready: install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}}; break;
    }
}

} // namespace

UpdateHooks update_hooks_for(update::UpdateSource source) {
    UpdateHooks hooks;
    // The hooks capture the source by value, so they stay usable after the caller's argument is
    // gone.
    hooks.check = [source] { return check_result(update::check_for_update(source)); };
    hooks.prepare = [source](const ProgressReport& report) { return update::prepare_update(source, report); };
    hooks.launch = [](const PreparedUpdate& prepared) { return update::launch_update(prepared); };
    return hooks;
}

UpdateHooks default_update_hooks() {
    return update_hooks_for(update::default_update_source(build::kUpdateManifestUrl, kReleaseKey));
}

// The job gets its own copy of the check hook, so it doesn't depend on the caller's hooks while it
// runs.
platform::Receiver<ReleaseCheckResult> spawn_update_check(const UpdateHooks& hooks) {
    // The frame polls the check, so it asks for no repaint of its own beyond
    // the one every background job sends.
    return spawn_job([check = hooks.check] { return check(); }, "update-check");
}

// Drains the events that have arrived without waiting, so several steps may collapse into the
// latest within one frame. Returns true while the state is neither Ready nor Failed; with no
// receiver it just reports on the state as it stands.
bool take_install_events(UpdateInstall& install) {
    while (install.rx) {
        platform::RecvResult<InstallEvent> got = install.rx->try_recv();
        if (got.status == platform::RecvStatus::Empty) break;
        if (got.status == platform::RecvStatus::Disconnected) {
            // The thread ended without its last word: without this the dialog
            // would wait with no button and the window stay locked.
            install.state = UpdateDialogState{UpdateDialogState::Kind::Failed, 0, std::nullopt,
                                              "The update stopped before it finished."};
            install.rx.reset();
            break;
        }
        const bool finished = got->kind == InstallEvent::Kind::Finished;
        apply_install_event(install, *got.value);
        // Dropping the receiver ends the loop, so the worker's closing of the channel is not taken
        // for a disconnect that would replace the outcome with Failed.
        if (finished) install.rx.reset();
    }
    const auto kind = install.state.kind;
    return kind != UpdateDialogState::Kind::Ready && kind != UpdateDialogState::Kind::Failed;
}

std::string check_age_text(double seconds) {
    // Written as a negated comparison so that NaN, like a negative age, also reads "just now".
    if (!(seconds >= 60)) return "just now";
    // Whole units are rounded down: 7199 seconds gives 7199 / 3600 = 1, "1 hour ago", and 7200
    // gives "2 hours ago".
    const auto whole = static_cast<long long>(std::floor(seconds));
    if (seconds < 3600) return counted(whole / 60, "minute");
    if (seconds < 86400) return counted(whole / 3600, "hour");
    return counted(whole / 86400, "day");
}

std::string update_status_line(const UpdateStatus& status) {
    switch (status.kind) {
    case UpdateStatus::Kind::Checking: return "Checking for updates…";
    case UpdateStatus::Kind::UpToDate: return "Up to date";
    case UpdateStatus::Kind::Available: return status.version + " is available";
    case UpdateStatus::Kind::Failed: return "Couldn't check for updates — " + status.error;
    }
    // Reached only by a kind outside the cases above, which then shows no text.
    return {};
}

} // namespace qov::app
