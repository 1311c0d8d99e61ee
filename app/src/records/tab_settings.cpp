// app/src/records/tab_settings.cpp
#include "app/src/records/tab_settings.hpp"

namespace qov::records {

// The reader's per-key defaults; two differ from the record default.
const auto& describe(Tag<TabSettings>) {
    // Built on the first call and shared by reference from then on. A document holding just "{}"
    // reads as use_vertical_tabs false and compact_subtitle WorkingDirectory, while a
    // default-constructed TabSettings holds true and Branch; the two sets of defaults are
    // separate, so a change to one leaves the other as it was.
    static const auto d = record<TabSettings>(
        "TabSettings",
        defaulted("use_vertical_tabs", &TabSettings::use_vertical_tabs, false),
        defaulted("view_as", &TabSettings::view_as, ViewAs::Panes),
        defaulted("tab_item", &TabSettings::tab_item, TabItem::FocusedSession),
        defaulted("density", &TabSettings::density, Density::Compact),
        defaulted("primary_info", &TabSettings::primary_info, TabInfo::Command),
        defaulted("compact_subtitle", &TabSettings::compact_subtitle, TabInfo::WorkingDirectory),
        defaulted("show_details_on_hover", &TabSettings::show_details_on_hover, true));
    return d;
}

ReadResult<TabSettings> tab_settings_from_json(std::string_view text) { return read_json<TabSettings>(text); }

std::string tab_settings_to_json(const TabSettings& settings) { return write_json(settings); }

} // namespace qov::records
