// app/src/records/tab_settings.hpp
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "app/src/records/record.hpp"

namespace qov::records {

// What the vertical tab bar lists: one row per pane, or per tab.
enum class ViewAs : std::uint8_t { Panes, Tabs };
constexpr auto describe(Tag<ViewAs>) { return enumeration<ViewAs>("panes", "tabs"); }

// What a row describes: the tab's focused pane, or a summary of the tab.
enum class TabItem : std::uint8_t { FocusedSession, Summary };
constexpr auto describe(Tag<TabItem>) { return enumeration<TabItem>("focused_session", "summary"); }

enum class Density : std::uint8_t { Compact, Expanded };
constexpr auto describe(Tag<Density>) { return enumeration<Density>("compact", "expanded"); }

// Command: the command line, or an agent pane's conversation title.
// Branch: the git branch; without a repository the directory is shown.
enum class TabInfo : std::uint8_t { Command, WorkingDirectory, Branch };
constexpr auto describe(Tag<TabInfo>) { return enumeration<TabInfo>("command", "working_directory", "branch"); }

// Display options of the tab bar, stored as "tab_settings.json". The member
// values are the record default, what a missing or unreadable file gives; a
// key missing from a document read by `tab_settings_from_json` takes its
// own default instead, which differs for `use_vertical_tabs` (false) and
// `compact_subtitle` (working_directory).
struct TabSettings {
    bool use_vertical_tabs = true;
    ViewAs view_as = ViewAs::Panes;
    TabItem tab_item = TabItem::FocusedSession;
    Density density = Density::Compact;
    TabInfo primary_info = TabInfo::Command;
    TabInfo compact_subtitle = TabInfo::Branch;
    bool show_details_on_hover = true;

    bool operator==(const TabSettings&) const = default;
};

ReadResult<TabSettings> tab_settings_from_json(std::string_view text);
std::string tab_settings_to_json(const TabSettings& settings);

} // namespace qov::records
