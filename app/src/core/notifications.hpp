// app/src/core/notifications.hpp
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qov::core {

// The status slot with its toast, and the agent notifications with their
// inbox and toast. Plain state owned by the App; UI thread only. Times are
// passed in, so the transitions are tested without a window.

constexpr double kStatusToastSecs = 3.0;
constexpr std::size_t kNotificationsKept = 50;

struct StatusToast {
    std::optional<std::string> status;      // set by any step of the frame; the last one wins
    std::optional<std::string> toast_text;  // shown for kStatusToastSecs
    double toast_shown_at = 0.0;            // seconds on the GUI clock
};

// The frame's status step: every queued notice replaces `status` in turn, a
// set `status` becomes the toast, an old toast expires. Returns the text to
// draw this frame (the caller then asks for a repaint after 250 ms).
std::optional<std::string> update_status_toast(StatusToast& slot, std::vector<std::string> notices, double now_secs);

// Approval: an agent waits for the user; Finished: its task is done; Failed:
// it stopped on an error, so there is no conversation to open.
// Failed: one of qov's own failures; AgentFailed: an agent's turn ended in
// an error.
enum class NotificationKind : std::uint8_t { Approval = 0, Finished = 1, Failed = 2, AgentFailed = 3 };

struct Notification {
    std::string title{};
    std::string text{};
    std::chrono::steady_clock::time_point time{};
    std::uint64_t id = 0;
    std::uint64_t pane_id = 0;
    bool read = false;
    bool toast = false;
    NotificationKind kind = NotificationKind::Approval;
};

// What an agent pane reports each frame.
enum class AttentionState : std::uint8_t { Idle = 0, Working = 1, NeedsAnswer = 2 };
struct AttentionItem {
    std::string label{};                          // the pane's directory label
    std::optional<std::string> attention_text{};  // e.g. "Wants to run: make"
    std::uint64_t pane_id = 0;
    std::size_t tab_index = 0;
    bool is_background = false;  // the agent's background mark
    AttentionState state = AttentionState::Idle;
    std::optional<std::string> failure{};  // the error, when its last turn failed
};

struct NotificationToast {
    std::uint64_t notification_id = 0;
    std::chrono::steady_clock::time_point started;
};

struct NotificationCentre {
    std::deque<Notification> items;  // oldest first, newest kNotificationsKept kept
    std::uint64_t next_id = 0;
    std::optional<NotificationToast> toast;
    std::set<std::uint64_t> prev_needs_answer;
    std::set<std::uint64_t> prev_working;
};

// Gives the notification the next id, makes it the current toast when it is
// flagged so, appends it and keeps the newest kNotificationsKept.
void push_notification(NotificationCentre& centre, Notification notification);

// The frame's notification step over this frame's attention items (in tab
// order): an agent that starts waiting gets an Approval entry, one that went
// from working to idle a Finished entry. The toast is skipped for panes of
// the active tab whose agent is not in the background.
void update_notifications(NotificationCentre& centre, const std::vector<AttentionItem>& items, std::size_t active_tab,
                          std::chrono::steady_clock::time_point now);

// The notification whose toast is shown now, or none; clears a toast whose
// notification is gone or whose `lifetime_secs` has run out.
const Notification* current_notification_toast(NotificationCentre& centre, std::chrono::steady_clock::time_point now,
                                               double lifetime_secs);

// "Needs your approval", "Agent finished", "Qov".
std::string_view notification_heading(NotificationKind kind);
// "•", "✓", "⚠".
std::string_view notification_mark(NotificationKind kind);
// Every kind but Failed offers "Open conversation".
bool notification_opens_conversation(NotificationKind kind);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
enum class Palette : std::uint8_t { Dark, Light };

// The notification toast's accent: amber for an approval, green for a finish,
// rust for a failure.
Rgb notification_colour(NotificationKind kind, Palette palette);

std::size_t unread_notifications(const NotificationCentre& centre);
void mark_all_read(NotificationCentre& centre);

// The inbox row's age of a notification created `elapsed` ago: "just now"
// under 5 s, then "{}s ago", "{} min ago", "{}h ago" (rounded down; a
// negative span counts as 0).
std::string notification_age_text(std::chrono::steady_clock::duration elapsed);

// How many characters of a title fit an inbox row `row_width` wide beside an
// age text `age_width` wide: about 7 points a character, 8 to 40.
std::size_t notification_title_limit(float row_width, float age_width);

} // namespace qov::core
