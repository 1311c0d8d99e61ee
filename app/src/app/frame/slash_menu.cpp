// app/src/app/frame/slash_menu.cpp
#include "app/src/app/frame/slash_menu.hpp"

#include <algorithm>
#include <string>

#include "app/src/app/frame/theme.hpp"
#include "app/src/history/completion.hpp"

namespace qov::app {

namespace {

const Themed kMenuFill{rgb(236, 238, 241), rgb(18, 18, 18)};
const Themed kMenuBorder{rgb(216, 217, 220), rgb(36, 36, 36)};
const Themed kText{rgb(23, 24, 27), rgb(225, 225, 225)};
const Themed kMuted{rgb(95, 97, 103), rgb(128, 128, 128)};
const Themed kSelectedRow{rgb(223, 225, 230), rgb(46, 46, 46)};
const Themed kHoveredRow{rgb(235, 236, 239), rgb(28, 28, 28)};

constexpr float kMinWidth = 420, kHeaderHeight = 26, kRowHeight = 30, kGap = 8;
constexpr float kNameX = 44, kDescriptionX = 214, kPadding = 7;

std::string_view stripped(std::string_view name) {
    while (name.starts_with('/')) name.remove_prefix(1);
    return name;
}

bool matches(const SlashCommand& row, std::string_view query) {
    return stripped(row.name).find(query) != std::string_view::npos ||
           history::lower_unicode(row.description).find(query) != std::string::npos;
}

} // namespace

std::string_view slash_query(std::string_view prompt) { return stripped(prompt); }

std::vector<const SlashCommand*> slash_menu_rows(std::string_view query) {
    const std::string lowered = history::lower_unicode(query);
    std::vector<const SlashCommand*> rows;
    for (const SlashCommand& row : kSlashCommands)
        if (matches(row, lowered)) rows.push_back(&row);
    if (!lowered.empty())
        std::stable_partition(rows.begin(), rows.end(),
                              [&](const SlashCommand* row) { return stripped(row->name).starts_with(lowered); });
    return rows;
}

SlashMenuResult show_slash_menu(ui::Frame& f, const ui::Rect& anchor, std::uint64_t pane_id,
                                const std::vector<const SlashCommand*>& rows, std::size_t selected) {
    SlashMenuResult result;
    if (rows.empty()) return result;
    result.is_shown = true;
    const float width = std::max(anchor.width(), kMinWidth);
    const float height = kPadding * 2 + kHeaderHeight + kRowHeight * static_cast<float>(rows.size());
    const std::string id = "slash_menu_" + std::to_string(pane_id);
    if (f.begin_area(ui::area(id, ui::Layer::Foreground)
                         .at(ImVec2(anchor.min.x, anchor.min.y - kGap), ImVec2(0, 1))
                         .sized(ImVec2(width, height)))) {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImDrawList& d = *ImGui::GetWindowDrawList();
        d.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), kMenuFill(), 8);
        d.AddRect(origin, ImVec2(origin.x + width, origin.y + height), kMenuBorder(), 8);
        ImFont* mono_small = f.font(ui::FontFamily::Monospace, 10.5f);
        ImFont* mono = f.font(ui::FontFamily::Monospace, 13);
        ImFont* body = f.font(ui::FontFamily::Proportional, 12.5f);
        const float header_y = origin.y + kPadding;
        d.AddText(mono_small, 10.5f, ImVec2(origin.x + 18, header_y + (kHeaderHeight - 10.5f) / 2), kMuted(),
                  "/COMMANDS");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float top = header_y + kHeaderHeight + kRowHeight * static_cast<float>(i);
            ImGui::SetCursorScreenPos(ImVec2(origin.x, top));
            ImGui::PushID(rows[i]->name.data());
            const bool clicked = ImGui::InvisibleButton("slash_row", ImVec2(width, kRowHeight));
            const bool hovered = ImGui::IsItemHovered();
            ImGui::PopID();
            if (i == selected || hovered)
                d.AddRectFilled(ImVec2(origin.x + 6, top + 2), ImVec2(origin.x + width - 6, top + kRowHeight - 2),
                                i == selected ? kSelectedRow() : kHoveredRow(), 5);
            const std::string name(rows[i]->name), description(rows[i]->description);
            d.AddText(mono, 13, ImVec2(origin.x + kNameX, top + (kRowHeight - 13) / 2), kText(), name.c_str());
            d.AddText(body, 12.5f, ImVec2(origin.x + kDescriptionX, top + (kRowHeight - 12.5f) / 2), kMuted(),
                      description.c_str());
            if (clicked) result.chosen = rows[i]->name;
        }
    }
    f.end_area();
    return result;
}

} // namespace qov::app
