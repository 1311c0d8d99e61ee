// app/src/app/frame/update_dialog.hpp
#pragma once
#include <optional>

#include "app/src/app/frame/update_install.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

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
std::optional<UpdateDialogAction> show_update_dialog(ui::Frame& f, const UpdateInstall& install);

// The bar at the cursor, `width` wide and 6 points high, `fraction` clamped
// to 0–1.
void update_progress_bar(float fraction, float width);

} // namespace qov::app
