// update/view/update_dialog.hpp
#pragma once
#include <optional>

#include "update/src/update_install.hpp"
#include "ui/src/ui.hpp"

namespace qov::update::view {

// The modal card of an update installation, centred in the window above the
// update backdrop. UI thread. It has buttons only once the installation is
// ready or has failed: until then it cannot be dismissed.

inline constexpr float kUpdateDialogPadX = 28, kUpdateDialogPadY = 24;
inline constexpr float kUpdateDialogContentWidth = 360;
inline constexpr float kUpdateButtonHeight = 32;
inline constexpr float kUpdateButtonGap = 8;
inline constexpr float kInstallButtonWidth = 120;         // "Close & update"
inline constexpr float kDownloadManuallyButtonWidth = 150;

// Draws the card (area "update_dialog") and returns this frame's answer.
// "Close & update" answers only once the installer is prepared.
std::optional<update::UpdateDialogAction> show_update_dialog(ui::Frame& f, const update::UpdateInstall& install);

// The bar at the cursor, `width` wide and 6 points high, `fraction` clamped
// to 0–1.
void update_progress_bar(float fraction, float width);

// The dialog's progress line and bar: "Downloading… 3.0 MB" or
// "Downloading… 1.5 MB / 12.3 MB", and the fraction done, 0–1 (0 without a
// known total).
std::string megabytes_text(std::uint64_t bytes);
std::string download_progress_text(const update::UpdateDialogState& state);
float download_fraction(const update::UpdateDialogState& state);

} // namespace qov::update::view
