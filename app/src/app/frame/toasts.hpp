// app/src/app/frame/toasts.hpp
#pragma once
#include <string_view>

#include "app/src/notifications.hpp"
#include "ui/src/ui.hpp"

namespace qov::app {

// The status toast: one framed text at the top centre, 48 points down, at
// least 220 points wide and otherwise 0.55 of the window's width.
float status_toast_width(float window_width);
void show_status_toast(ui::Frame& f, std::string_view text);

// The notification toast in the top-right corner; reports what was clicked.
struct ToastClicks {
    bool dismissed = false;
    bool clicked = false;
};
ToastClicks show_notification_toast(ui::Frame& f, const Notification& notification);

} // namespace qov::app
