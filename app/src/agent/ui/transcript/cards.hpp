// app/src/agent/ui/transcript/cards.hpp
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/turn/turn_records.hpp"
#include "app/src/agent/ui/transcript/card_text.hpp"
#include "app/src/agent/ui_menu/panel_colours.hpp"
#include "app/src/records/chat_item.hpp"
#include "ui/src/text_selection.hpp"
#include "ui/src/ui.hpp"

namespace qov::agent::ui::transcript {

// The transcript's cards, drawn at the layout cursor inside the
// transcript's scroll region, UI thread only. Cards change no session state:
// answers go into one-frame slots and the rest into requests, which the
// panel applies after the transcript is drawn.

// An answer carries the index of the card's item, so that it reaches only
// the request that card was drawn for; one aimed at an item that no longer
// waits is dropped by the session.
using agent::turn::ApprovalDecision;
struct ApprovalAnswer {
    std::size_t item_index = 0;
    agent::turn::ApprovalDecision decision = agent::turn::ApprovalDecision::AllowOnce;
};
struct QuestionAnswer {
    std::size_t item_index = 0;
    std::string text;
};
struct CardAnswers {
    std::optional<ApprovalAnswer> approval;
    std::optional<QuestionAnswer> question;
};

// What a click on a card asks of the panel, the pane or the application.
struct TranscriptRequest {
    // SaveConversation: a verdict was given or withdrawn; ScrollToEnd: the
    // last item grew.
    enum class Kind : std::uint8_t { OpenPath, OpenPermissions, OpenReview, Toast, SaveConversation, ScrollToEnd };
    Kind kind = Kind::Toast;
    std::string text;  // the path, or the toast
};

struct CardContext {
    qov::ui::Frame& f;
    const ui_menu::Look& look;
    std::uint64_t pane_id = 0;
    std::size_t index = 0;  // the item's index in the transcript
    float width = 0;        // the column's width
    std::vector<TranscriptRequest>* requests = nullptr;
    qov::ui::KeptSelection* selection = nullptr;  // answers and prompts are selectable text
    // The review page shows this machine's repository: not offered when the
    // conversation's tools work on an SSH host.
    bool offers_review = true;
};

// A per-process memory id from a fixed key, the item's index and the pane.
ImGuiID card_memory_id(std::string_view key, std::uint64_t pane_id, std::size_t index);

void draw_tool_run(CardContext& c, std::span<const records::ChatItem> items, std::size_t first, std::size_t end);
// The framed cards take the width inside their frame, which their text keeps to.
void draw_approval_card(CardContext& c, const records::ChatItem::Approval& approval, std::size_t approval_ordinal,
                        CardAnswers& answers, float width);
void draw_decided_approval_row(CardContext& c, const records::ChatItem::Approval& approval);
void draw_question_card(CardContext& c, const records::ChatItem::Question& question, CardAnswers& answers,
                        float width);
void draw_diff_card(CardContext& c, const records::ChatItem::Diff& diff);
void draw_usage_summary_card(CardContext& c, const records::UsageView& usage);
// The review link shows its shortcut's key cap where the row has room for
// it; without room the cap goes whole rather than cut at the edge.
enum class ReviewLinkCap : std::uint8_t { Shown, Left };
float review_changes_link_width(qov::ui::Frame& f, ReviewLinkCap cap);
bool draw_review_changes_link(CardContext& c, ReviewLinkCap cap = ReviewLinkCap::Shown);
void draw_shell_card(CardContext& c, const records::ChatItem::Shell& shell);
void draw_file_created_card(CardContext& c, const records::ChatItem::Pdf& pdf);
void draw_tasks_card(CardContext& c, const records::ChatItem::Tasks& tasks);
void draw_worker_note_card(CardContext& c, const records::ChatItem::WorkerNote& note);
void draw_notice(CardContext& c, std::string_view text);
void draw_memory_saved_line(CardContext& c, std::uint32_t count);

// Whether a remembered open/closed flag differs from its default, so the
// transcript can tell a row's height may have changed.
bool tool_group_is_open(qov::ui::Frame& f, std::uint64_t pane_id, std::size_t first,
                        std::span<const ToolRow> rows);

} // namespace qov::agent::ui::transcript
