// app/src/app/frame/title_bar.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/src/ui.hpp"

namespace qov::app {

// The window's own title bar, 40 points high along the top edge. It changes
// nothing itself: it returns the actions clicked this frame, in drawing order.

inline constexpr float kTitleBarHeight = 40;

struct TitleBarAction {
    enum class Kind : std::uint8_t {
        ToggleSidebar = 0, ToggleTools = 1, ToggleAgentRuns = 2, OpenSearch = 3, NewSession = 4,
        ToggleNotifications = 5, ToggleAccountMenu = 6, InstallUpdate = 7, Minimize = 8, ToggleMaximize = 9,
        CloseWindow = 10,
    };
    Kind kind;
    ImVec2 anchor{0, 0};  // NewSession, ToggleNotifications, ToggleAccountMenu
};

struct TitleBarInputs {
    bool sidebar_on = false;
    bool tools_on = false;
    std::uint64_t unread = 0;
    bool notifications_open = false;
    bool update_available = false;
    std::string update_version;  // the release's, while one is available
    const char* initials = "?";
};

// The search field's span for a bar from x0 to x1 whose right limit is
// `right_limit`; none when it would be narrower than 60 points.
struct SearchSpan {
    float left, right;
};
std::optional<SearchSpan> title_search_span(float x0, float x1, float right_limit);

std::vector<TitleBarAction> draw_title_bar(ui::Frame& f, const TitleBarInputs& in);

} // namespace qov::app
