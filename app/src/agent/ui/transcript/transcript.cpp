// app/src/agent/ui/transcript/transcript.cpp
#include "app/src/agent/ui/transcript/transcript.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

#include "app/src/agent/ui/transcript/assistant.hpp"
#include "app/src/agent/ui/transcript/paint.hpp"
#include "app/src/agent/ui/transcript/thumbnails.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "app/src/agent/ui/transcript/assistant.hpp"
#include "app/src/agent/ui/transcript/paint.hpp"
#include "app/src/agent/ui/transcript/thumbnails.hpp"
#include "app/src/widgets/theme.hpp"
#include "ui/src/virtual_list.hpp"

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;
using qov::ui::FontFamily;
using namespace ui_menu::colours;
using ui_menu::Look, ui_menu::Token, ui_menu::theme_colour;

// Rows of items use their first item's index plus one as key, so 0 and the largest value are left
// free for the head and the tail.
constexpr std::uint64_t kHeadKey = 0, kTailKey = std::numeric_limits<std::uint64_t>::max();
// Strings longer than this are fingerprinted by their size and their end:
// streamed text only grows, so that is enough to see it change.
constexpr std::size_t kHashedPrefix = 256, kHashedTail = 64;

// Rows fingerprinted again each frame besides those whose place changed:
// those around the last frame's view, the last few, and a slice that sweeps
// the rest.
constexpr std::size_t kViewMarginRows = 4, kEndRows = 3, kSweepRows = 256;
// New rows fingerprinted in the frame that makes them; the others wait for
// the sweep or the view.
constexpr std::size_t kFreshRows = 512;

// Shared by question cards and approvals still waiting for a decision; a decided approval is drawn
// as a plain row without this frame.
const CardFrame kAttentionFrame{kCardFill, kAmber, 7, {14, 14, 10, 10}, {16, 16, 0, 0}};

// A running 64-bit hash in the manner of FNV-1a: each byte is xored in and the result multiplied,
// so the order of the calls matters. It only serves to notice change between frames of one
// process, and equal hashes are taken to mean equal content.
struct Fingerprint {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    // Hashes the raw bytes of the object, so pass it scalars such as integers, bools and enums. A
    // struct with padding could hash differently for equal values, and a pointer by its address.
    template <class T> void value(const T& v) { bytes(&v, sizeof v); }
    void text(std::string_view s) {
        // The size goes in first so that neighbouring strings do not run together: "ab" then "c"
        // differs from "a" then "bc". A string of 300 bytes adds its size and bytes 236 to 299.
        value(s.size());
        if (s.size() <= kHashedPrefix) bytes(s.data(), s.size());
        else bytes(s.data() + s.size() - kHashedTail, kHashedTail);
    }
};

// Mixes in what can change the look or height of an item's drawing. A new field that affects an
// item's height has to be added to its branch, or the row keeps the height measured before the
// field changed.
void fingerprint_item(Fingerprint& fp, const ChatItem& item) {
    // The kind goes in first, so two kinds with the same text still give different hashes.
    fp.value(item.value.index());
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ChatItem::User> || std::is_same_v<T, ChatItem::Notice>) fp.text(v.text);
            else if constexpr (std::is_same_v<T, ChatItem::Images>) {
                fp.value(v.thumbs.size());
                // The slots are filled by draw_thumbnails while the row is drawn. A slot going
                // from 0 to a texture changes the hash, so the row is measured again with its
                // picture.
                for (std::uint64_t t : v.textures) fp.value(t);
            } else if constexpr (std::is_same_v<T, ChatItem::Assistant>) {
                fp.text(v.text), fp.text(v.thinking);
                fp.value(v.done), fp.value(v.usage.has_value()), fp.value(v.is_usage_open), fp.value(v.is_thinking_open);
                // Two values tell three states apart: no verdict gives 0 and 0, a thumb down 1 and
                // 0, a thumb up 1 and 1. The exit code of a shell item is hashed the same way, so
                // "still no exit" differs from exit 0.
                fp.value(v.feedback.has_value()), fp.value(v.feedback.value_or(false));
            } else if constexpr (std::is_same_v<T, ChatItem::Tasks>) {
                fp.value(v.items.size());
                for (const records::TaskItem& t : v.items) fp.text(t.text), fp.value(t.state);
            } else if constexpr (std::is_same_v<T, ChatItem::Tool>) {
                fp.text(v.title), fp.text(v.detail), fp.text(v.output), fp.value(v.status);
            } else if constexpr (std::is_same_v<T, ChatItem::Shell>) {
                fp.text(v.command), fp.text(v.output), fp.value(v.exit.has_value()), fp.value(v.exit.value_or(0));
            } else if constexpr (std::is_same_v<T, ChatItem::Question>) {
                fp.text(v.question), fp.value(v.options.size()), fp.value(v.answer.has_value()),
                    fp.value(v.abandoned.has_value());
                if (v.answer) fp.text(*v.answer);
                if (v.abandoned) fp.text(*v.abandoned);
            } else if constexpr (std::is_same_v<T, ChatItem::Approval>) {
                fp.text(v.command), fp.text(v.kind), fp.value(v.decided.has_value());
            } else if constexpr (std::is_same_v<T, ChatItem::Diff>) {
                // Only the number of diff lines counts here, not their text, which keeps the cost
                // of a long diff constant.
                fp.text(v.path), fp.value(v.adds), fp.value(v.dels), fp.value(v.lines.size());
            } else if constexpr (std::is_same_v<T, ChatItem::Pdf>) {
                fp.text(v.path), fp.text(v.backend);
            } else if constexpr (std::is_same_v<T, ChatItem::WorkerNote>) {
                fp.text(v.name), fp.value(v.kind), fp.text(v.detail);
            }
        },
        item.value);
}

// The height a row is given until it has been measured, and the height of its outline while it
// waits to be laid out. It only has to be close, since the first full draw replaces it.
float estimate_height(std::span<const ChatItem> items, const TranscriptRow& row, float width) {
    switch (row.kind) {
    case TranscriptRow::Kind::Head: return 40;
    case TranscriptRow::Kind::Tail: return 14;
    // A run of at least kToolGroupMin calls is estimated as one line of 40, a shorter run as 40
    // for each call.
    case TranscriptRow::Kind::ToolRun: return row.end - row.first >= kToolGroupMin ? 40 : 40.0f * (row.end - row.first);
    case TranscriptRow::Kind::Item: break;
    }
    const ChatItem& item = items[row.first];
    // At the full column of 900 this gives 120 characters a line. The floor of 20 takes over below
    // a width of 150 and keeps the division below away from zero.
    const float chars_per_line = std::max(20.0f, std::min(width, kColumnMaxWidth) / 7.5f);
    if (const auto* a = std::get_if<ChatItem::Assistant>(&item.value)) {
        // A long answer shows its tail: an estimate from all of it would
        // put the end of the view far below what is drawn.
        const std::size_t shown = agent::text::shown_answer(a->text, a->done).shown.size();
        // With 120 characters a line, 2400 shown characters come to 24 + 19 * 21 = 423.
        return 24 + 19 * (1 + static_cast<float>(shown) / chars_per_line);
    }
    if (std::holds_alternative<ChatItem::Approval>(item.value)) return 150;
    if (std::holds_alternative<ChatItem::Question>(item.value)) return 130;
    return 36;
}

void push_request(CardContext& c, TranscriptRequest::Kind kind) {
    // A context without a request list drops the request silently.
    if (c.requests) c.requests->push_back({kind, {}});
}

// A frameless button of one glyph or label at size 10.5, 20 high.
bool footer_button(CardContext& c, const char* id, const std::string& text, ImU32 colour) {
    const ImVec2 ts = c.f.text_extent(FontFamily::Proportional, 10.5f, text);
    // Read before the click area is submitted, so that the label is painted inside that area
    // wherever the layout cursor goes next.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const bool clicked = clickable(c.f, id, ImVec2(ts.x + 4, 20)).clicked;
    paint_text(c.f, ImVec2(pos.x + 2, pos.y + (20 - ts.y) * 0.5f), text, FontFamily::Proportional, 10.5f, colour);
    return clicked;
}

// The review link after the usage toggle when it fits there, else on a line
// of its own; where even that is too narrow it leaves its key cap out.
void draw_footer_review_link(CardContext& c, float row_left, float row_right) {
    // This reads the rectangle of the item submitted last, so the function has to be called
    // directly after the usage toggle, with nothing drawn in between.
    const float after_toggle = ImGui::GetItemRectMax().x + 6;
    const float full = review_changes_link_width(c.f, ReviewLinkCap::Shown);
    if (after_toggle + full <= row_right) {
        hspace(6);
        draw_review_changes_link(c, ReviewLinkCap::Shown);
        return;
    }
    // Back to the left edge, just below the toggle. The width is tested again from there, now with
    // the whole row free.
    ImGui::SetCursorScreenPos(ImVec2(row_left, ImGui::GetItemRectMax().y));
    draw_review_changes_link(c, row_left + full <= row_right ? ReviewLinkCap::Shown : ReviewLinkCap::Left);
}

// Under a finished answer: the verdict buttons, the usage toggle, the review
// link when the turn changed files, and the usage card while it is open.
// Clicks apply after the card, so the card follows the flag it was drawn with.
void draw_usage_footer(CardContext& c, ChatItem::Assistant& assistant, bool is_last_item) {
    // An answer still streaming, or one that finished without usage figures, gets no footer at
    // all.
    if (!assistant.done || !assistant.usage) return;
    const bool light = c.look.is_light;
    // The verdict is optional: while it is unset it equals neither true nor false, so both thumbs
    // stay in the weak colour.
    const auto verdict_colour = [&](bool up) { return assistant.feedback == up ? kAccent(light) : kWeakText(light); };
    const ImVec2 at = ImGui::GetCursorScreenPos();
    space(2);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, ImGui::GetCursorScreenPos().y));
    const bool up = footer_button(c, "feedback_up", "👍", verdict_colour(true));
    ImGui::SameLine(0, 0);
    const bool down = footer_button(c, "feedback_down", "👎", verdict_colour(false));
    ImGui::SameLine(0, 0);
    label(c.f, "⤴", FontFamily::Proportional, 10.5f, kWeakText(light));
    hspace(6);
    // The label, the card and the toggle all work from this copy, so one frame shows one
    // consistent state.
    const bool was_open = assistant.is_usage_open;
    const bool toggled = footer_button(c, "usage_toggle", usage_toggle_label(*assistant.usage, was_open), kWeakText(light));
    if (assistant.usage->files_changed > 0 && c.offers_review) draw_footer_review_link(c, at.x + 16, at.x + c.width);
    if (was_open) {
        ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetCursorScreenPos().y + 4));
        draw_usage_summary_card(c, *assistant.usage);
    }
    if (up || down) {
        // The stored verdict is changed here at once; the request that follows asks the owner of
        // the conversation to save it.
        assistant.feedback = toggled_feedback(assistant.feedback, up);
        push_request(c, TranscriptRequest::Kind::SaveConversation);
    }
    if (toggled) {
        assistant.is_usage_open = !was_open;
        // Opening the card under the last item adds height below the view, so the end is asked for
        // again. Closing it, or opening one further up, leaves the scroll position alone.
        if (!was_open && is_last_item) push_request(c, TranscriptRequest::Kind::ScrollToEnd);
    }
}

// The session's recalled notes go above the transcript's last answer.
struct RecalledNotes {
    // Left at their defaults for rows other than the last answer, so only that one receives the
    // notes.
    std::span<const agent::turn::MemoryPreview> notes{};
    // Points at the caller's flag, which outlives the frame; recalled_version treats null as
    // closed.
    bool* is_open = nullptr;
};

// Rows of the selection an item's text takes: each item has a range of its own.
std::uint64_t first_selection_row(std::size_t index) { return (std::uint64_t{index} + 1) * markdown_view::kMdSelectableRows; }

void draw_assistant(CardContext& c, markdown_view::MarkdownCache& markdown, ChatItem::Assistant& assistant, bool is_last_item,
                    const RecalledNotes& recalled) {
    // An answer that has started but produced nothing yet takes no space, not even the spacing
    // around it.
    if (assistant.text.empty() && assistant.thinking.empty() && !assistant.done) return;
    space(6);
    // Lives in this scope because draw_assistant_item is given its address. It stays empty when
    // the transcript has no selection, and null is passed instead.
    std::optional<markdown_view::MdSelectable> selectable;
    if (c.selection)
        selectable.emplace(markdown_view::MdSelectable{*c.selection, first_selection_row(c.index), transcript_selection_colour(c.look.is_light)});
    draw_assistant_item(c.f, markdown, assistant,
                        AssistantView{c.pane_id, c.index, c.look.is_light, recalled.notes, recalled.is_open,
                                      selectable ? &*selectable : nullptr});
    draw_usage_footer(c, assistant, is_last_item);
    space(6);
}

void draw_user_row(CardContext& c, const ChatItem::User& user) {
    const UserRowSizes sizes = user_row_sizes(c.look.font_size);
    std::vector<qov::ui::TextRun> runs;
    runs.emplace_back("● ", kPink(c.look.is_light), FontFamily::Proportional, 10.0f);
    runs.emplace_back("/agent ", kPink(c.look.is_light), FontFamily::Monospace, sizes.marker);
    runs.back().bold = true;
    runs.emplace_back(user.text, kText(c.look.is_light), FontFamily::Monospace, sizes.text);
    runs.back().bold = true;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row is indented by 16, which is why the same 16 comes off the wrapping width below. The
    // floor of 1 keeps that width positive in a very narrow pane.
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
    if (!c.selection) {
        c.f.text_runs(runs, std::max(1.0f, c.width - 16));
        return;
    }
    const std::uint64_t row = first_selection_row(c.index);
    c.f.selectable_text_runs(c.selection->selection, row, runs, std::max(1.0f, c.width - 16), {},
                             transcript_selection_colour(c.look.is_light));
    // Has to get the same row number and the same runs as the draw call above, so that a selected
    // range refers to the text that was on screen.
    c.selection->keep(row, runs);
}

} // namespace

qov::ui::KeptSelection& transcript_selection(qov::ui::Frame& f, std::uint64_t view_key) {
    return f.memory<qov::ui::KeptSelection>(card_memory_id("transcript_selection", view_key, 0));
}

ImU32 transcript_selection_colour(bool light) { return widgets::theme_colour(widgets::Token::selection, light); }

std::string thumbnail_texture_key(std::uint64_t view_key, std::size_t item, std::size_t picture) {
    // Picture 0 of item 3 in view 7 gets "convo_img/7/3/0". The slashes keep item 1, picture 23
    // apart from item 12, picture 3.
    return "convo_img/" + std::to_string(view_key) + "/" + std::to_string(item) + "/" + std::to_string(picture);
}

namespace {

void draw_thumbnails(CardContext& c, ChatItem::Images& images) {
    // One slot for each picture, with 0 for "no texture". Slots already there keep their value
    // until the loop below sets them.
    images.textures.resize(images.thumbs.size(), 0);
    std::vector<qov::ui::Texture> shown;
    for (std::size_t j = 0; j < images.thumbs.size(); ++j) {
        const std::string key = thumbnail_texture_key(c.pane_id, c.index, j);
        std::optional<qov::ui::Texture> texture = c.f.find_texture(key);
        // A picture that would not decode is remembered, not tried each frame.
        bool& failed = c.f.memory<bool>(card_memory_id(key, c.pane_id, c.index));
        if (!texture && !failed) {
            if (std::optional<RgbaImage> image = decode_thumbnail(images.thumbs[j].data))
                texture = c.f.set_texture(key, image->pixels, image->width, image->height);
            // A texture without width counts as a failure as well, so both kinds of failure stop
            // further attempts in later frames.
            failed = !texture || texture->width == 0;
        }
        images.textures[j] = texture ? reinterpret_cast<std::uint64_t>(texture->id) : 0;
        if (texture && texture->width > 0) shown.push_back(*texture);
    }
    space(2);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float x = row.x + 34, line_top = row.y, line_height = 0;
    const float right = row.x + c.width;
    for (const qov::ui::Texture& texture : shown) {
        const float s = thumbnail_scale(static_cast<float>(texture.width), static_cast<float>(texture.height), c.width);
        const ImVec2 size(texture.width * s, texture.height * s);
        // A picture moves to a new line only when another one stands before it, so one wider than
        // the line is still placed. With a width of 400 and pictures 150 wide, the first two start
        // at 34 and 190; the third would end at 496 and wraps.
        if (x > row.x + 34 && x + size.x > right) x = row.x + 34, line_top += line_height + 6, line_height = 0;
        ImGui::GetWindowDrawList()->AddImageRounded(texture.id, ImVec2(x, line_top),
                                                    ImVec2(x + size.x, line_top + size.y), ImVec2(0, 0), ImVec2(1, 1),
                                                    IM_COL32_WHITE, 6);
        x += size.x + 6;
        line_height = std::max(line_height, size.y);
    }
    // Drawing through the draw list takes no room in the layout, so the height of all lines is
    // reserved here. It is 0 when no picture could be shown.
    ImGui::Dummy(ImVec2(c.width, line_top + line_height - row.y));
}

void draw_head(CardContext& c, bool has_tool_items) {
    space(10);
    // Without tool items the head is only its spacing. The flag is part of the look fingerprint in
    // draw_transcript, so the head is measured again when it changes.
    if (!has_tool_items) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
    label(c.f, "✓", FontFamily::Proportional, 11, kGreen(c.look.is_light));
    hspace(4);
    label(c.f, "File access allowed for coding tasks", FontFamily::Proportional, 11, kWeakText(c.look.is_light));
    space(8);
}

// Picks the card for an item's kind and adds the spacing around it. Tool items have no branch
// because update_transcript_rows puts them in ToolRun rows, which draw_tool_run handles. The item
// is passed mutable since drawing writes its view fields, such as texture slots and the open usage
// card.
void draw_item(CardContext& c, markdown_view::MarkdownCache& markdown, ChatItem& item, std::size_t approval_ordinal,
               CardAnswers& answers, bool is_last_item, const RecalledNotes& recalled) {
    std::visit(
        [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ChatItem::User>) {
                space(10), draw_user_row(c, v), space(6);
            } else if constexpr (std::is_same_v<T, ChatItem::Images>) {
                draw_thumbnails(c, v), space(6);
            } else if constexpr (std::is_same_v<T, ChatItem::Assistant>) {
                draw_assistant(c, markdown, v, is_last_item, recalled);
            } else if constexpr (std::is_same_v<T, ChatItem::Tasks>) {
                space(6), draw_tasks_card(c, v), space(6);
            } else if constexpr (std::is_same_v<T, ChatItem::Shell>) {
                space(6), draw_shell_card(c, v), space(4);
            } else if constexpr (std::is_same_v<T, ChatItem::Question>) {
                space(6);
                framed(c.f, c.look, kAttentionFrame, c.width, [&](float width) { draw_question_card(c, v, answers, width); });
                space(4);
            } else if constexpr (std::is_same_v<T, ChatItem::Approval>) {
                space(6);
                if (v.decided) draw_decided_approval_row(c, v);
                else
                    framed(c.f, c.look, kAttentionFrame, c.width,
                           [&](float width) { draw_approval_card(c, v, approval_ordinal, answers, width); });
                space(4);
            } else if constexpr (std::is_same_v<T, ChatItem::Diff>) {
                draw_diff_card(c, v);
            } else if constexpr (std::is_same_v<T, ChatItem::Pdf>) {
                draw_file_created_card(c, v);
            } else if constexpr (std::is_same_v<T, ChatItem::Notice>) {
                // A success notice gets 2 more above it than the other notices.
                if (classify_notice(v.text).kind == NoticeKind::Success) space(2);
                draw_notice(c, v.text), space(4);
            } else if constexpr (std::is_same_v<T, ChatItem::WorkerNote>) {
                draw_worker_note_card(c, v);
            }
        },
        item.value);
}

// The last Assistant item's index, or the item count when there is none.
std::size_t last_assistant_index(std::span<const ChatItem> items) {
    // The index is tested before it is decremented, so the unsigned loop ends after item 0. With
    // no items the result is 0, which is the item count.
    for (std::size_t i = items.size(); i-- > 0;)
        if (std::holds_alternative<ChatItem::Assistant>(items[i].value)) return i;
    return items.size();
}

// Covers what the notes section shows: whether it is open, and each note's text and age.
// draw_transcript mixes it into the version of the last answer only.
std::uint64_t recalled_version(const RecalledNotes& recalled) {
    Fingerprint fp;
    fp.value(recalled.is_open && *recalled.is_open);
    fp.value(recalled.notes.size());
    for (const agent::turn::MemoryPreview& note : recalled.notes) fp.text(note.text), fp.text(note.age);
    return fp.h;
}

std::uint64_t row_key(const TranscriptRow& row) {
    if (row.kind == TranscriptRow::Kind::Head) return kHeadKey;
    if (row.kind == TranscriptRow::Kind::Tail) return kTailKey;
    // Depends on the first item alone, so a run keeps its key and its place in the list while it
    // grows: calls 4 to 6 have key 5, and still do when call 7 joins them.
    return row.first + 1;
}

// The rows and their versions as the frames before made them. Building and
// fingerprinting every row each frame would make a long conversation's
// frames grow with it: only new rows, those around the last frame's view,
// the last few and a slice that sweeps the rest are looked at again. A
// version left stale out of view only keeps a height that the row's next
// draw measures anew.
struct TranscriptRowCache {
    std::vector<TranscriptRow> rows;
    // Runs parallel to `rows`: entry r holds the key and version of row r, and refresh_rows keeps
    // both the same length.
    std::vector<qov::ui::ListRow> keys;
    std::unordered_set<std::uint64_t> laid_out;  // row keys drawn whole in the last frame
    double micros_per_byte = 1.0;                // what laying out a new row has been taking
    // The look the versions were last made for; a different one makes refresh_rows treat the whole
    // list as new.
    std::uint64_t look = 0;
    std::size_t first_drawn = 0, end_drawn = 0;  // of the last frame
    std::size_t sweep = 0;                       // where the next slice starts
};

template <class Version>
void refresh_rows(TranscriptRowCache& cache, std::span<const ChatItem> items, std::uint64_t look,
                  const Version& version_of) {
    std::size_t first_new = update_transcript_rows(cache.rows, items);
    // A change of look can alter the height of rows anywhere, so none of the kept versions may be
    // reused.
    if (cache.look != look) first_new = 0;
    cache.look = look;
    const std::size_t n = cache.rows.size();
    cache.keys.resize(n);
    const auto refresh = [&](std::size_t r) { cache.keys[r] = {row_key(cache.rows[r]), version_of(cache.rows[r])}; };
    // A transcript just opened gets its rows' versions over the frames that
    // follow, the end and the view first: fingerprinting 100,000 rows at once
    // would make one long frame. A row drawn before its version is known is
    // measured again once it is.
    const std::size_t fresh_from = n - first_new > kFreshRows ? n - kFreshRows : first_new;
    // Version 0 stands for "not fingerprinted yet". With 1000 rows, all new, rows 0 to 487 get it
    // and rows 488 to 999 are fingerprinted in this frame.
    for (std::size_t r = first_new; r < fresh_from; ++r) cache.keys[r] = {row_key(cache.rows[r]), 0};
    for (std::size_t r = fresh_from; r < n; ++r) refresh(r);
    // The last rows are where a streamed answer grows. Those from first_new on were handled above,
    // so the loop stops there.
    for (std::size_t r = n > kEndRows ? n - kEndRows : 0; r < std::min(first_new, n); ++r) refresh(r);
    // The test comes before the subtraction because the indices are unsigned. The loop's upper end
    // is cut to n, since the transcript may have become shorter after the last frame.
    const std::size_t view_from = cache.first_drawn > kViewMarginRows ? cache.first_drawn - kViewMarginRows : 0;
    for (std::size_t r = view_from; r < std::min(cache.end_drawn + kViewMarginRows, n); ++r) refresh(r);
    // The modulo wraps the slice round and brings back a start that lies past a shortened list.
    // With 1000 rows a full sweep takes four frames. An empty list does not enter the loop.
    for (std::size_t k = 0; k < std::min(kSweepRows, n); ++k) refresh((cache.sweep + k) % n);
    cache.sweep = n == 0 ? 0 : (cache.sweep + kSweepRows) % n;
}

// The text a row lays out, which its first draw takes time in proportion to.
std::size_t row_bytes(std::span<const ChatItem> items, const TranscriptRow& row) {
    constexpr std::size_t kCardBytes = 200;
    std::size_t bytes = 0;
    for (std::size_t i = row.first; i < row.end && i < items.size(); ++i) {
        const auto* a = std::get_if<ChatItem::Assistant>(&items[i].value);
        // Thinking text counts only while it is unfolded; an item that is not an answer counts as
        // a fixed amount, so a run of five tool calls comes to 1000.
        bytes += a ? a->text.size() + (a->is_thinking_open ? a->thinking.size() : 0) : kCardBytes;
    }
    // The floor covers the head and the tail, which hold no items, and guarantees that
    // draw_transcript can divide by the result.
    return std::max(bytes, kCardBytes);
}

// A row not laid out yet: grey lines where its text will go, as tall as its
// estimate.
void draw_waiting_row(CardContext& c, float height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList& d = *ImGui::GetWindowDrawList();
    // The weak text colour with its own alpha replaced by 40.
    const ImU32 fill = (kWeakText(c.look.is_light) & ~IM_COL32_A_MASK) | widgets::alpha_bits(40);
    const float line = 19, width = std::max(40.0f, c.width - 60);
    // A height of 60 gives two bars, at 12 and 31; a third at 50 would pass the lower margin.
    // Every third bar is cut to 60 percent, like the end of a paragraph.
    for (float y = 12, n = 0; y + 8 < height - 6; y += line, ++n)
        d.AddRectFilled(ImVec2(at.x + 34, at.y + y), ImVec2(at.x + 34 + width * (static_cast<int>(n) % 3 == 2 ? 0.6f : 1.0f), at.y + y + 8),
                        fill, 4);
    ImGui::Dummy(ImVec2(c.width, height));
}

void draw_jump_button(qov::ui::Frame& f, const Look& look, ImVec2 origin, ImVec2 size, TranscriptScroll& scroll) {
    const char* text = "↓ Jump to latest";
    const ImVec2 ts = f.text_extent(FontFamily::Proportional, 11.5f, text);
    const ImVec2 pill(ts.x + 26, 26);
    const ImVec2 min(origin.x + (size.x - pill.x) * 0.5f, origin.y + size.y - 10 - pill.y);
    ImGui::SetCursorScreenPos(min);
    // A child of its own, submitted after the list, so it is above the list
    // for the pointer too.
    ImGui::BeginChild("jump_to_latest", pill, ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    // The hit test runs before painting because the fill and the text colour depend on whether the
    // pointer is over the pill.
    const Hit hit = clickable(f, "jump", pill);
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    dl.AddRectFilled(ImVec2(min.x, min.y + 2), ImVec2(min.x + pill.x, min.y + pill.y + 2),
                     widgets::theme_colour(widgets::Token::shade_light), 13);
    dl.AddRectFilled(
        min, ImVec2(min.x + pill.x, min.y + pill.y),
        hit.hovered ? kAccent(look.is_light) : (kPanel(look.is_light) & ~IM_COL32_A_MASK) | widgets::alpha_bits(240), 13);
    dl.AddRect(min, ImVec2(min.x + pill.x, min.y + pill.y), kBorder(look.is_light), 13);
    paint_text(f, ImVec2(min.x + 13, min.y + (pill.y - ts.y) * 0.5f), text, FontFamily::Proportional, 11.5f,
               hit.hovered ? theme_colour(widgets::Token::text_on_accent_pill) : kText(look.is_light));
    ImGui::EndChild();
    // draw_transcript has already cleared scroll_to_end for this frame when it calls this, so both
    // flags last into the next frame, which does the scrolling.
    if (hit.clicked) scroll.scroll_to_end = scroll.jump_pending = true;
}

} // namespace

std::size_t update_transcript_rows(std::vector<TranscriptRow>& rows, std::span<const ChatItem> items) {
    // The head stays at index 0 from then on, so "more than one row" below means that there are
    // rows of items.
    if (rows.empty()) rows.push_back({TranscriptRow::Kind::Head, 0, 0, 0});
    // The tail is taken off first and put back at the end, so the steps between see only the head
    // and rows of items.
    if (rows.back().kind == TranscriptRow::Kind::Tail) rows.pop_back();
    while (rows.size() > 1 && rows.back().end > items.size()) rows.pop_back();
    // The last row may have grown (a run of tool calls) or lost its item.
    if (rows.size() > 1) rows.pop_back();
    const std::size_t first_new = rows.size();
    // Continues where the last kept row ends. With a prompt and two tool calls the rows are head,
    // [0,1), [1,3) and tail; a third call drops the last two, returns 2 and makes the run anew as
    // [1,4).
    std::size_t i = rows.size() > 1 ? rows.back().end : 0;
    std::size_t approvals = rows.size() > 1 ? rows.back().approval_ordinal : 0;
    while (i < items.size()) {
        if (std::holds_alternative<ChatItem::Tool>(items[i].value)) {
            const std::size_t end = tool_run_end(items, i);
            rows.push_back({TranscriptRow::Kind::ToolRun, i, end, approvals});
            i = end;
            continue;
        }
        // Counted before the row is added, so the first approval has ordinal 1, and rows after it
        // carry the count so far. That is what lets a later call resume from the last kept row.
        if (std::holds_alternative<ChatItem::Approval>(items[i].value)) ++approvals;
        rows.push_back({TranscriptRow::Kind::Item, i, i + 1, approvals});
        ++i;
    }
    // An empty range at the end of the items, so loops over a row's items do nothing for the tail.
    rows.push_back({TranscriptRow::Kind::Tail, items.size(), items.size(), approvals});
    return first_new;
}

std::vector<TranscriptRow> transcript_rows(std::span<const ChatItem> items) {
    std::vector<TranscriptRow> rows;
    update_transcript_rows(rows, items);
    return rows;
}

std::uint64_t row_version(std::span<const ChatItem> items, const TranscriptRow& row) {
    Fingerprint fp;
    fp.value(row.kind);
    // A run that gains a call changes its version even before the items themselves are hashed.
    fp.value(row.end - row.first);
    for (std::size_t i = row.first; i < row.end && i < items.size(); ++i) fingerprint_item(fp, items[i]);
    // The tail shows the line about saved memories only below a finished answer, so its height
    // depends on an item outside its own range.
    if (row.kind == TranscriptRow::Kind::Tail && !items.empty()) {
        const auto* last = std::get_if<ChatItem::Assistant>(&items.back().value);
        fp.value(last && last->done);
    }
    return fp.h;
}

TranscriptOutput draw_transcript(qov::ui::Frame& f, ImVec2 size, TranscriptInput& input, TranscriptScroll& scroll) {
    TranscriptOutput out;
    // The budget counts from here: a long transcript's first frame spends
    // part of it making the rows.
    const platform::Clock& clock = input.clock ? *input.clock : platform::steady_clock();
    const platform::SteadyTime started = clock.now();
    qov::ui::VirtualListState& list = f.memory<qov::ui::VirtualListState>(card_memory_id("transcript", input.pane_id, 0));
    // New content moves the view only if it was at the end in the last frame; someone reading
    // further up stays where they are. A pending jump overrides that.
    if (scroll.jump_pending || (scroll.scroll_to_end && scroll.follow_latest)) qov::ui::scroll_to_bottom(list);

    Fingerprint look_fp;
    // Values that can affect rows without any item changing. They are mixed into each row's
    // version below.
    look_fp.value(input.look.font_size), look_fp.value(input.has_tool_items), look_fp.value(input.memories_added);
    const std::size_t last_answer = last_assistant_index(input.items);
    const RecalledNotes recalled{input.memories, input.memories_open};
    TranscriptRowCache& cache = f.memory<TranscriptRowCache>(card_memory_id("transcript_rows", input.pane_id, 0));
    // The state of the notes is part of the look passed here, so opening the section or changing a
    // note also makes refresh_rows redo the rows' versions.
    refresh_rows(cache, input.items, look_fp.h ^ recalled_version(recalled), [&](const TranscriptRow& row) {
        std::uint64_t version = row_version(input.items, row) ^ look_fp.h;
        // Only the row that shows the notes depends on them. When a newer answer takes over, the
        // earlier one loses this part, so its version changes too.
        if (row.kind == TranscriptRow::Kind::Item && row.first == last_answer) version ^= recalled_version(recalled);
        return version;
    });
    const std::vector<TranscriptRow>& rows = cache.rows;

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // With no spacing of ImGui's own, the gaps between cards come only from the explicit spacing
    // calls, and the measured heights add up exactly. Popped right after the list.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    const std::string id = "agent_transcript_" + std::to_string(input.pane_id);
    // This frame's set is built apart from the cached one, because the row callback still asks the
    // cached set what the last frame drew.
    std::unordered_set<std::uint64_t> laid_out;
    std::size_t new_rows = 0;
    // Lent for the duration of the list only and set back to null afterwards, so the cache does
    // not keep a pointer to the caller's clock.
    input.markdown.clock = &clock;
    // Taken before the rows are drawn because settle_selection is told the drag state from before
    // this frame's drawing.
    const bool was_dragging = input.selection && input.selection->selection.is_dragging;
    const qov::ui::VirtualListResult drawn = qov::ui::draw_virtual_list(
        f, id, size, cache.keys, list, qov::ui::ListAnchor::Top,
        [&](std::size_t r, float width) { return estimate_height(input.items, rows[r], width); },
        [&](std::size_t r, float width) {
            const TranscriptRow& row = rows[r];
            CardContext c{f,           input.look, input.pane_id, row.first, std::min(width, kColumnMaxWidth),
                          &out.requests, input.selection};
            c.offers_review = input.offers_review;
            const std::uint64_t key = row_key(row);
            ImGui::BeginGroup();
            // A row new to the view is laid out when the time it should take
            // still fits the budget, and the first one of a frame always.
            const bool is_new = !cache.laid_out.contains(key);
            const std::size_t bytes = is_new ? row_bytes(input.items, row) : 0;
            const platform::SteadyTime row_start = is_new ? clock.now() : started;
            // The row's size times the measured speed: 3000 bytes at 1 microsecond each are
            // expected to take 3000.
            const auto expected = std::chrono::microseconds(static_cast<std::int64_t>(bytes * cache.micros_per_byte));
            // If 4000 microseconds have passed and the row should take 3000, the sum of 7000
            // exceeds a budget of 6000 and the row waits. Laying out at least one new row a frame
            // ensures progress even when a single row is larger than the budget. Rows drawn whole
            // in the last frame are not held back.
            if (is_new && new_rows > 0 && row_start - started + expected >= input.layout_budget) {
                draw_waiting_row(c, estimate_height(input.items, row, width));
                // The row's key is left out of `laid_out`, so the next frame sees it as new again
                // and gives it another chance. The group has to be closed before this early return
                // too.
                ++out.waiting_rows;
                ImGui::EndGroup();
                return;
            }
            laid_out.insert(key);
            switch (row.kind) {
            case TranscriptRow::Kind::Head: draw_head(c, input.has_tool_items); break;
            case TranscriptRow::Kind::ToolRun: draw_tool_run(c, input.items, row.first, row.end); break;
            case TranscriptRow::Kind::Item:
                draw_item(c, input.markdown, input.items[row.first], row.approval_ordinal, out.answers,
                          row.first + 1 == input.items.size(), row.first == last_answer ? recalled : RecalledNotes{});
                break;
            case TranscriptRow::Kind::Tail: {
                const auto* last = input.items.empty() ? nullptr
                                                       : std::get_if<ChatItem::Assistant>(&input.items.back().value);
                // The same condition as in row_version's tail branch; if one changes, the other
                // has to follow, or the tail keeps an outdated height.
                if (input.memories_added > 0 && last && last->done) draw_memory_saved_line(c, input.memories_added);
                space(12);
                break;
            }
            }
            // Gives the group the full column width even when the row drew nothing, such as an
            // answer without content yet.
            ImGui::Dummy(ImVec2(c.width, 0));
            ImGui::EndGroup();
            // After EndGroup the last item is the whole group, so this is the rectangle of the
            // complete row.
            out.drawn.push_back({row, {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}});
            if (is_new) {
                ++new_rows;
                const double took = std::chrono::duration<double, std::micro>(clock.now() - row_start).count();
                // Half the old value and half the new: at 1.0, a row of 2000 bytes that took 6000
                // microseconds measures 3.0 and moves the estimate to 2.0. Recent rows therefore
                // count most.
                cache.micros_per_byte = (cache.micros_per_byte + took / static_cast<double>(bytes)) / 2;
            }
        });
    ImGui::PopStyleVar();
    if (input.selection)
        qov::ui::settle_selection(f, input.selection->selection, was_dragging, [&] { return input.selection->text(); });
    // The next frame's refresh_rows uses this range to decide which rows around the view to
    // fingerprint again.
    cache.first_drawn = drawn.first_drawn, cache.end_drawn = drawn.end_drawn;
    cache.laid_out = std::move(laid_out);
    input.markdown.clock = nullptr;
    // Without a request the outlines could stay on screen until some input causes a frame. A frame
    // that used up its budget asks for another one as well.
    if (out.waiting_rows > 0 || clock.now() - started >= input.layout_budget) f.request_repaint();
    out.content.min = origin;
    out.content.max = ImVec2(origin.x + size.x, origin.y + drawn.content_height);

    // Cleared whether or not the view moved, so an append that was not followed does not pull the
    // view down later.
    scroll.scroll_to_end = false;
    const bool at_end = list.stuck_to_bottom;
    scroll.follow_latest = at_end;
    // A jump lasts until the list reports that it is at the bottom, because rows measured on the
    // way can change the height and move the end.
    if (at_end) scroll.jump_pending = false;
    else {
        draw_jump_button(f, input.look, origin, size, scroll);
        out.shows_jump = true;
    }
    // The rows and the jump button moved the cursor, so it goes back to the start and the region
    // is reserved as one item of `size`. The caller's layout then continues below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(size);
    return out;
}

} // namespace qov::agent::ui::transcript
