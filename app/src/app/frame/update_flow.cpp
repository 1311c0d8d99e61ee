// app/src/app/frame/update_flow.cpp
#include "app/src/app/frame/update_flow.hpp"

#include <cmath>

#include "app/src/startup.hpp"

namespace qov::app {

std::string program_version() {
    std::string text = version_text();  // "qov <version>\n"
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t space = text.find(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
}

namespace {

std::string counted(long long count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s") + " ago";
}

} // namespace

void take_release_check(App& app, const ReleaseCheckResult& result, double now) {
    const bool manual = app.manual_update_check;
    app.manual_update_check = false;
    UpdateStatus status;
    std::string message;
    switch (result.kind) {
    case ReleaseCheckResult::Kind::UpToDate:
        status.kind = UpdateStatus::Kind::UpToDate;
        message = "Qov " + program_version() + " is the latest version";
        break;
    case ReleaseCheckResult::Kind::Available:
        status = UpdateStatus{UpdateStatus::Kind::Available, result.version, result.page_url, {}};
        message = result.version + " is available — open the menu to install";
        break;
    case ReleaseCheckResult::Kind::Failed:
        status.kind = UpdateStatus::Kind::Failed;
        status.error = result.error;
        message = "Couldn't check for updates — " + result.error;
        break;
    }
    app.update_status = std::move(status);
    app.last_update_check = now;
    if (manual) {
        app.status.toast_text = std::move(message);
        app.status.toast_shown_at = now;
    }
}

bool after_installer_launch(App& app, const Result<void>& launched) {
    if (launched) return true;
    app.status.status = "Couldn't start the installer — " + launched.error().detail;
    return false;
}

std::string check_age_text(double seconds) {
    if (!(seconds >= 60)) return "just now";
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

} // namespace qov::app
