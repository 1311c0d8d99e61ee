// update/src/update_install.cpp
#include "update/src/update_install.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "update/src/release_check.hpp"

namespace qov::update {

// Turns the outcome of the release check and the install thread's events into the states and texts
// the window shows, and picks the page for a manual download. update_hooks_for binds check,
// preparation and launch to one release source, and the check's outcome passes through
// check_result. Each call of take_install_events drains the waiting events, and
// apply_install_event rewrites the dialog state for each one. The receiver is dropped after the
// last event or when the sender is gone.
std::string manual_download_address(std::string_view page_url) {
    std::string scheme(page_url.substr(0, page_url.find(':')));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // Without a colon the whole text counts as the scheme, the rest is empty and the "://" test
    // fails. Something must follow the slashes, and spaces, control characters and DEL are
    // refused. The scheme is compared in lower case, but an accepted address is returned as it was
    // spelled.
    const bool web = (scheme == "https" || scheme == "http") && page_url.substr(scheme.size()).starts_with("://") &&
                     page_url.size() > scheme.size() + 3 &&
                     std::none_of(page_url.begin(), page_url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
    return web ? std::string(page_url) : std::string(kDownloadPageUrl);
}

namespace {

ReleaseCheckResult check_result(const UpdateCheck& check) {
    if (const auto* release = std::get_if<ReleaseInfo>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Available, release->version, release->html_url, {}};
    if (const auto* error = std::get_if<UpdateCheckError>(&check))
        return ReleaseCheckResult{ReleaseCheckResult::Kind::Failed, {}, {}, display(*error)};
    // Neither a release nor an error means up to date, the default kind.
    return ReleaseCheckResult{};
}

std::string counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

void apply_install_event(UpdateInstall& install, InstallEvent& event) {
    using Dialog = UpdateDialogState::Kind;
    if (event.kind == InstallEvent::Kind::Finished) {
        // The installer alone decides success; the error text is read only without one.
        if (event.prepared) {
            install.prepared = std::move(event.prepared);
            install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}};
        } else {
            install.state = UpdateDialogState{Dialog::Failed, 0, std::nullopt, std::move(event.error)};
        }
        return;
    }
    const UpdateProgress& p = event.progress;
    switch (p.kind) {
    // The default state is Downloading with 0 bytes and no total, so the dialog shows an empty bar
    // during this step.
    case UpdateProgress::Kind::Checking: install.state = UpdateDialogState{}; break;
    case UpdateProgress::Kind::Downloading: install.state = UpdateDialogState{Dialog::Downloading, p.done, p.total, {}}; break;
    case UpdateProgress::Kind::Verifying: install.state = UpdateDialogState{Dialog::Verifying, 0, std::nullopt, {}}; break;
    case UpdateProgress::Kind::Applying: install.state = UpdateDialogState{Dialog::Applying, 0, std::nullopt, {}}; break;
    // This leaves `prepared` untouched; only Finished delivers the installer.
    case UpdateProgress::Kind::Ready: install.state = UpdateDialogState{Dialog::Ready, 0, std::nullopt, {}}; break;
    }
}

} // namespace

UpdateHooks update_hooks_for(UpdateSource source) {
    UpdateHooks hooks;
    // The hooks that need the source each hold a copy, so they can outlive this call and run on
    // worker threads without sharing it.
    hooks.check = [source] { return check_result(check_for_update(source)); };
    hooks.prepare = [source](const ProgressReport& report) { return prepare_update(source, report); };
    hooks.launch = [](const PreparedUpdate& prepared) { return launch_update(prepared); };
    return hooks;
}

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
        // Dropping the receiver ends the loop and keeps a later disconnect from replacing the real
        // result with the generic failure above.
        if (finished) install.rx.reset();
    }
    const auto kind = install.state.kind;
    return kind != UpdateDialogState::Kind::Ready && kind != UpdateDialogState::Kind::Failed;
}

std::string check_age_text(double seconds) {
    // The negated test also sends NaN and negative ages to "just now".
    if (!(seconds >= 60)) return "just now";
    // Ages are cut, not rounded: 119.9 becomes 119 and reads "1 minute ago", and 7199 reads "1
    // hour ago".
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
    return {};
}

} // namespace qov::update
