// app/src/agent/ui/transcript_list.cpp
#include "app/src/agent/ui/transcript_list.hpp"

#include <string>
#include <variant>

#include "app/src/agent/ui/panel_palette.hpp"

namespace qov::agent::ui {
namespace {

using ::qov::ui::FontFamily;
using ::qov::ui::Frame;

// Turns the items of an agent session into styled text rows and draws them top to bottom with
// ImGui. draw_transcript_list asks rows_of for the rows of one item at a time; rows_of picks text,
// ink and font by the item's variant type, and leaves the wording of approvals to approval_text.
// Nothing is kept between calls, so a change to an item shows on the next draw.
struct Row {
    std::string text;
    ImU32 ink;
    FontFamily family = FontFamily::Proportional;
};

// `decided` is tested for presence first and for its value second: unset means still waiting,
// while a set false means denied.
std::string approval_text(const ChatItem::Approval& a) {
    if (!a.decided) return "⚠ Wants to run: " + a.command + "   ↵ allow · esc deny";
    return std::string(*a.decided ? "✓ Allowed: " : "✗ Denied: ") + a.command;
}

std::vector<Row> rows_of(const ChatItem& item) {
    std::vector<Row> rows;
    // The branches are `if constexpr` because each alternative has its own fields. An alternative
    // without a branch compiles and gives no rows.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ChatItem::User>) {
                rows.push_back({"› " + v.text, kAccent()});
            } else if constexpr (std::is_same_v<T, ChatItem::Assistant>) {
                // Thinking and answer are separate rows, so an assistant item gives two, one or
                // none, depending on which texts are filled.
                if (!v.thinking.empty()) rows.push_back({v.thinking, kWeakText()});
                if (!v.text.empty()) rows.push_back({v.text, kMainText()});
            } else if constexpr (std::is_same_v<T, ChatItem::Tool>) {
                rows.push_back({v.title + " " + v.detail, kWeakText(), FontFamily::Monospace});
            } else if constexpr (std::is_same_v<T, ChatItem::Shell>) {
                rows.push_back({"$ " + v.command, kMainText(), FontFamily::Monospace});
                if (!v.output.empty()) rows.push_back({v.output, kWeakText(), FontFamily::Monospace});
            } else if constexpr (std::is_same_v<T, ChatItem::Approval>) {
                // Tests presence, not the answer, so a denied request turns grey just like an
                // allowed one.
                rows.push_back({approval_text(v), v.decided ? kWeakText() : kAmber()});
            } else if constexpr (std::is_same_v<T, ChatItem::Question>) {
                rows.push_back({"? " + v.question, kAmber()});
            } else if constexpr (std::is_same_v<T, ChatItem::Notice>) {
                rows.push_back({v.text, kWeakText()});
            } else if constexpr (std::is_same_v<T, ChatItem::Diff>) {
                rows.push_back({v.path + "  +" + std::to_string(v.adds) + " −" + std::to_string(v.dels), kWeakText(),
                                FontFamily::Monospace});
            } else if constexpr (std::is_same_v<T, ChatItem::WorkerNote>) {
                rows.push_back({v.name + ": " + v.detail, kWeakText()});
            }
        },
        item.value);
    return rows;
}

} // namespace

void draw_transcript_list(Frame& f, const AgentSession& session, float width) {
    const float inset = 20;
    ImGui::Dummy(ImVec2(1, 8));
    for (std::size_t i = 0; i < session.items.size(); ++i) {
        for (const Row& row : rows_of(session.items[i])) {
            ImGui::SetCursorPosX(inset);
            ImGui::PushFont(f.font(row.family, row.family == FontFamily::Monospace ? 12 : 13));
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(row.ink));
            // The wrap position is an x inside the window, not a width: at width 400 text wraps at
            // 380. The lower bound of 60 leaves 40 pixels for text when the panel is very narrow.
            ImGui::PushTextWrapPos(std::max(width - inset, inset + 40));
            ImGui::TextUnformatted(row.text.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
        }
        // The gap belongs to the item, so two rows of one item stay closer together than two items
        // do.
        ImGui::Dummy(ImVec2(1, 6));
    }
}

} // namespace qov::agent::ui
