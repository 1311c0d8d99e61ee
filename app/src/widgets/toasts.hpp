// app/src/widgets/toasts.hpp
#pragma once
#include <span>
#include <string_view>

#include "app/src/core/notifications.hpp"
#include "ui/src/ui.hpp"

namespace qov::widgets {

// The status notice: a card at the top centre, 48 points down, its text
// wrapped at 0.55 of the window's width and at least 220 points. Where a
// card of `size` there would cover one of the views' `headers`, it goes
// 8 points under it instead, so no header is hidden while it shows.
float status_toast_width(float window_width);
float status_toast_top(const ui::Rect& screen, ImVec2 size, std::span<const ui::Rect> headers);
void show_status_toast(ui::Frame& f, std::string_view text, std::span<const ui::Rect> headers = {});

// The notification toast: a 320-point card 16 points from the window's right
// edge and 60 down; a failed agent's card offers no conversation to open.
// Reports what was clicked.
struct ToastClicks {
    bool dismissed = false;
    bool clicked = false;
};
ToastClicks show_notification_toast(ui::Frame& f, const core::Notification& notification);

} // namespace qov::widgets
