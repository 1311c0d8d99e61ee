// update/src/update_install.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/src/channel.hpp"
#include "platform/src/result.hpp"
#include "update/src/update_apply.hpp"
#include "update/src/update_source.hpp"

namespace qov::update {

// The records of the release check and of one update installation, as the
// window keeps them, and what follows from them alone. The check, the
// download and the installer are reached only through UpdateHooks, so the
// frame works the same with the real ones and with a test's.

// What the title bar and the account menu show of the release check.
struct UpdateStatus {
    enum class Kind : std::uint8_t { Checking, UpToDate, Available, Failed };
    Kind kind = Kind::Checking;
    std::string version;   // Available
    std::string page_url;  // Available: the release page
    std::string error;     // Failed
};

// The release as the title bar and the account menu name it: "v" and the
// tag without its own leading "v"s ("v0.2.0" for "0.2.0" and "v0.2.0").
inline std::string release_name(std::string_view version) {
    while (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
    return "v" + std::string(version);
}

inline constexpr const char* kDownloadPageUrl = "https://qov.dev/download";
// What "Download manually" opens: the manifest's release page when it is an
// http(s) address, else the download page; the opener is never handed a
// file, a command or another scheme from the manifest.
std::string manual_download_address(std::string_view page_url);

// The outcome of one release check.
struct ReleaseCheckResult {
    enum class Kind : std::uint8_t { UpToDate, Available, Failed };
    Kind kind = Kind::UpToDate;
    std::string version;   // Available: the release's version
    std::string page_url;  // Available
    std::string error;     // Failed
};

// One message of the install thread; Finished is its last.
struct InstallEvent {
    enum class Kind : std::uint8_t { Progress, Finished };
    Kind kind = Kind::Progress;
    UpdateProgress progress;                 // Progress
    std::optional<PreparedUpdate> prepared;  // Finished: success
    std::string error;                       // Finished: without `prepared`
};

// What the update dialog shows.
struct UpdateDialogState {
    enum class Kind : std::uint8_t { Downloading, Verifying, Applying, Ready, Failed };
    Kind kind = Kind::Downloading;
    std::uint64_t done = 0;              // Downloading
    std::optional<std::uint64_t> total;  // Downloading
    std::string message;                 // Failed
};

// One installation and its dialog; the dialog shows exactly while the App
// holds one.
struct UpdateInstall {
    std::optional<platform::Receiver<InstallEvent>> rx;
    std::optional<PreparedUpdate> prepared;
    UpdateDialogState state;
    std::string version;   // shown in the heading
    std::string html_url;  // opened by "Download manually"
};

// The dialog's answer of one frame.
struct UpdateDialogAction {
    enum class Kind : std::uint8_t { Launch, DownloadManually, Close };
    Kind kind = Kind::Close;
    PreparedUpdate prepared;  // Launch
    std::string url;          // DownloadManually
};

// The outside work of updating. `check` and `prepare` run on worker threads
// and must not touch the App; `launch` runs on the UI thread.
using ProgressReport = std::function<void(const UpdateProgress&)>;
struct UpdateHooks {
    std::function<ReleaseCheckResult()> check;
    std::function<Result<PreparedUpdate>(const ProgressReport&)> prepare;
    std::function<Result<void>(const PreparedUpdate&)> launch;
};

// The hooks over a release source.
UpdateHooks update_hooks_for(UpdateSource source);

// Takes every waiting event of the installation, in order. True while it is
// still working (downloading, verifying or applying).
bool take_install_events(UpdateInstall& install);

// "just now" under a minute, then "{} minute{} ago", "{} hour{} ago",
// "{} day{} ago" with the plural "s" from 2 on.
std::string check_age_text(double seconds);

// The account menu's line about updates.
std::string update_status_line(const UpdateStatus& status);

} // namespace qov::update
