// app/src/core/notifications.cpp
#include "app/src/core/notifications.hpp"

#include <algorithm>
#include <cmath>

namespace qov::core {

// Keeps two separate kinds of message state for the GUI: a single status slot with its timed
// toast, and a list of agent notifications with an optional toast of its own. Each frame's
// attention items are compared with the pane sets stored by the frame before, and a change of
// state goes through push_notification, which numbers, stores and trims. The toast refers to its
// notification by id, so the lookup copes with an entry that was trimmed away. The remaining
// functions derive text, colour and counts from that state. Nothing here locks or reads a clock;
// callers pass the time in.
std::optional<std::string> update_status_toast(StatusToast& slot, std::vector<std::string> notices, double now_secs) {
    for (std::string& notice : notices) slot.status = std::move(notice);
    if (slot.status) {
        slot.toast_text = std::move(slot.status);
        // Moving out of an optional leaves it engaged with a moved-from string, so without this
        // reset the next frame would start a new toast from it.
        slot.status.reset();
        slot.toast_shown_at = now_secs;
    }
    // The comparison is strict: a toast shown at 10.0 is still returned at 13.0 and goes after
    // that. One set in this call has age 0 and stays.
    if (slot.toast_text && now_secs - slot.toast_shown_at > kStatusToastSecs) slot.toast_text.reset();
    return slot.toast_text;
}

void push_notification(NotificationCentre& centre, Notification notification) {
    notification.id = centre.next_id++;
    // Must run before the move below. A notification without the flag leaves the current toast and
    // its start time alone.
    if (notification.toast) centre.toast = NotificationToast{notification.id, notification.time};
    centre.items.push_back(std::move(notification));
    while (centre.items.size() > kNotificationsKept) centre.items.pop_front();
}

void update_notifications(NotificationCentre& centre, const std::vector<AttentionItem>& items, std::size_t active_tab,
                          std::chrono::steady_clock::time_point now) {
    // Both sets are filled before any comparison and stored only after the loop, so every item is
    // judged against the previous frame alone.
    std::set<std::uint64_t> needs_answer, working;
    for (const AttentionItem& item : items) {
        if (item.state == AttentionState::NeedsAnswer) needs_answer.insert(item.pane_id);
        if (item.state == AttentionState::Working) working.insert(item.pane_id);
    }
    for (const AttentionItem& item : items) {
        Notification notification;
        notification.title = item.label;
        notification.time = now;
        notification.pane_id = item.pane_id;
        // With tab 1 active, a pane in tab 2 gets a toast; a foreground pane in tab 1 gets just
        // the inbox entry.
        notification.toast = item.tab_index != active_tab || item.is_background;
        // Only the first frame of a wait matches; later frames find the pane in the set. A pane
        // already waiting when first seen counts as new.
        if (item.state == AttentionState::NeedsAnswer && !centre.prev_needs_answer.contains(item.pane_id)) {
            notification.kind = NotificationKind::Approval;
            notification.text = item.attention_text.value_or("Needs your approval");
            push_notification(centre, std::move(notification));
        } else if (item.state == AttentionState::Idle && centre.prev_working.contains(item.pane_id)) {
            notification.kind = item.failure ? NotificationKind::AgentFailed : NotificationKind::Finished;
            notification.text = item.failure ? *item.failure : "Task completed.";
            push_notification(centre, std::move(notification));
        }
    }
    // Replacing the sets, not merging them, forgets panes that are absent this frame.
    centre.prev_needs_answer = std::move(needs_answer);
    centre.prev_working = std::move(working);
}

const Notification* current_notification_toast(NotificationCentre& centre, std::chrono::steady_clock::time_point now,
                                               double lifetime_secs) {
    if (!centre.toast) return nullptr;
    const double elapsed = std::chrono::duration<double>(now - centre.toast->started).count();
    const auto found = std::find_if(centre.items.begin(), centre.items.end(), [&](const Notification& n) {
        return n.id == centre.toast->notification_id;
    });
    // A lifetime of 0 clears the toast the first time it is looked at, even
    // within the instant it was pushed.
    if (found == centre.items.end() || elapsed > lifetime_secs || lifetime_secs <= 0.0) {
        centre.toast.reset();
        return nullptr;
    }
    // Points into the deque, so it holds only until that entry is trimmed or the centre goes away.
    return &*found;
}

std::string_view notification_heading(NotificationKind kind) {
    switch (kind) {
    case NotificationKind::Finished: return "Agent finished";
    case NotificationKind::AgentFailed: return "Agent failed";
    case NotificationKind::Failed: return "Qov";
    // Approval leaves the switch to share the final return, which also gives a value outside the
    // enumerators a result.
    case NotificationKind::Approval: break;
    }
    return "Needs your approval";
}

std::string_view notification_mark(NotificationKind kind) {
    switch (kind) {
    case NotificationKind::Finished: return "✓";
    case NotificationKind::AgentFailed: return "✗";
    case NotificationKind::Failed: return "⚠";
    case NotificationKind::Approval: break;
    }
    return "•";
}

bool notification_opens_conversation(NotificationKind kind) { return kind != NotificationKind::Failed; }

Rgb notification_colour(NotificationKind kind, Palette palette) {
    const bool light = palette == Palette::Light;
    switch (kind) {
    case NotificationKind::Finished: return light ? Rgb{0x0F, 0x6E, 0x2A} : Rgb{0x3D, 0xBF, 0x58};
    case NotificationKind::AgentFailed: return light ? Rgb{0xC0, 0x27, 0x2C} : Rgb{0xE0, 0x55, 0x55};
    case NotificationKind::Failed: return light ? Rgb{0x8A, 0x4A, 0x15} : Rgb{0xD0, 0x8A, 0x5A};
    case NotificationKind::Approval: break;
    }
    return light ? Rgb{0x7D, 0x58, 0x00} : Rgb{0xE8, 0xB4, 0x4C};
}

// Entries trimmed from the list no longer count, so the result never exceeds kNotificationsKept
// after a push.
std::size_t unread_notifications(const NotificationCentre& centre) {
    return static_cast<std::size_t>(
        std::count_if(centre.items.begin(), centre.items.end(), [](const Notification& n) { return !n.read; }));
}

void mark_all_read(NotificationCentre& centre) {
    for (Notification& n : centre.items) n.read = true;
}

std::string notification_age_text(std::chrono::steady_clock::duration elapsed) {
    // Whole seconds are cut, not rounded: 4.9 s becomes 4 and reads "just now", and 3599 s reads
    // "59 min ago".
    const std::int64_t secs = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    if (secs < 5) return "just now";
    if (secs < 60) return std::to_string(secs) + "s ago";
    if (secs < 3600) return std::to_string(secs / 60) + " min ago";
    return std::to_string(secs / 3600) + "h ago";
}

std::size_t notification_title_limit(float row_width, float age_width) {
    constexpr float kReserved = 44, kCharWidth = 7;
    constexpr float kFewest = 8, kMost = 40;
    // A row of 300 with an age text of 46 leaves 210, so 30 characters; a row of 100 with 50 gives
    // 0, raised to 8.
    const float fits = std::floor((row_width - age_width - kReserved) / kCharWidth);
    // NaN (a row not laid out yet) takes the fewest.
    return static_cast<std::size_t>(std::clamp(std::isnan(fits) ? kFewest : fits, kFewest, kMost));
}

} // namespace qov::core
