// app/src/agent/ui/transcript/cards.cpp
#include "app/src/feature_info/feature_info.hpp"
#include "app/src/agent/ui/transcript/cards.hpp"

#include <algorithm>

#include "app/src/agent/ui/transcript/paint.hpp"
#include "app/src/core/key_names.hpp"
#include "app/src/widgets/theme.hpp"
#include "shell/src/ansi.hpp"
#include "ui/src/text_field.hpp"

namespace qov::agent::ui::transcript {
namespace {

using records::ChatItem;
using qov::ui::FontFamily;
using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::theme_colour, ui_menu::theme_pair;

// Read without a light flag, so the dark and light looks share one value. It is the ink on the
// accent-filled option and Send buttons of the question card.
const ImU32 kBlack = widgets::theme_colour(widgets::Token::black);

// Queues a wish for the owner of the transcript instead of acting on it here. With no queue
// attached the request is dropped silently, so a link still draws and takes clicks but nothing
// follows.
void request(CardContext& c, TranscriptRequest::Kind kind, std::string text = {}) {
    if (c.requests) c.requests->push_back({kind, std::move(text)});
}

// A text field bound to a std::string; true when Enter was pressed in it.
bool string_field(const char* id, const char* hint, std::string& text) {
    // The flag makes the call return true on Enter rather than on each edit. The edited characters
    // land in `text` either way, so the caller must keep that string alive between frames.
    return ::qov::ui::input_string(id, hint, text, ImGuiInputTextFlags_EnterReturnsTrue);
}

// A label that acts as a link: the pointing hand and an underline on hover.
bool link_label(CardContext& c, const char* id, std::string_view text, float size, ImU32 colour, bool underline) {
    // The extent serves as both click area and underline length, so it has to be measured with the
    // same font and size that paint the text.
    const ImVec2 extent = c.f.text_extent(FontFamily::Proportional, size, text);
    // Taken before `clickable`, which lays out an item and moves the cursor; the text and
    // underline are then painted back over that item.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const Hit hit = clickable(c.f, id, extent);
    paint_text(c.f, at, text, FontFamily::Proportional, size, colour);
    if (underline || hit.hovered)
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + extent.y - 1), ImVec2(at.x + extent.x, at.y + extent.y - 1),
                                            colour, 1);
    return hit.clicked;
}

// The width from the cursor to the card's right edge.
float room_to(float right) { return std::max(1.0f, right - ImGui::GetCursorScreenPos().x); }

} // namespace

// Lays out one pending approval and handles its clicks in the same pass. It decides nothing
// itself: a click leaves an `ApprovalAnswer` with the card's index in `answers`, which stays
// untouched in frames without a click. The caller has to act on it.
void draw_approval_card(CardContext& c, const ChatItem::Approval& approval, std::size_t approval_ordinal,
                        CardAnswers& answers, float width) {
    qov::ui::Frame& f = c.f;
    // Fixed before anything moves the cursor. Each later wrap width and fit test is measured
    // against this edge.
    const float right = ImGui::GetCursorScreenPos().x + width;
    const ApprovalKind kind = approval_kind(approval.kind);
    const ImU32 attention = kAmber(c.look.is_light);
    label(f, kind == ApprovalKind::Edit ? "✎" : "⌘", FontFamily::Proportional, 12.5f, attention);
    hspace(3);
    label(f, approval_title(kind), FontFamily::Bold, 11.5f, kText(c.look.is_light));
    if (!approval.place.empty()) {
        hspace(6);
        label(f, approval.place, FontFamily::Proportional, 11.0f, kWeakText(c.look.is_light));
    }
    space(5);
    paragraph(f, approval.command, FontFamily::Monospace, 11.5f, attention, room_to(right));
    space(6);
    // The tick has to outlive the frame, so it lives in frame memory under the pane and card
    // index. Two open approvals therefore keep separate ticks, and a changed index would lose the
    // tick.
    bool& always = f.memory<bool>(card_memory_id("approval_always", c.pane_id, c.index));
    ImGui::PushFont(f.font(FontFamily::Proportional, 11.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, kText(c.look.is_light));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, kNeutralFill(c.look.is_light));
    ImGui::PushStyleColor(ImGuiCol_Border, kStroke(c.look.is_light));
    ImGui::PushStyleColor(ImGuiCol_CheckMark, kAccent(c.look.is_light));
    // The pops below must match these pushes, three style variables and four colours. Adding a
    // push without raising its count would leak the style into everything drawn afterwards.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(6, 0));
    // The leading "##" gives the box an id but no visible words, because the wrapped label is
    // drawn separately.
    ImGui::Checkbox("##approval_always", &always);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    // The label wraps beside the box, since a card beside the review page is
    // narrower than its one line; a click on its words ticks the box too.
    ImGui::SameLine(0, 6);
    // Kept because the label's place is used twice: first to draw the paragraph, then to lay a
    // click area of the same size over it. The 2 pixels match the box's frame padding.
    const ImVec2 label_at(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 2);
    ImGui::SetCursorScreenPos(label_at);
    const ImVec2 label_size = paragraph(f, approval_always_label(kind), FontFamily::Proportional, 11.0f,
                                        kText(c.look.is_light), room_to(right));
    ImGui::SetCursorScreenPos(label_at);
    // The box was already drawn this frame, so its mark follows on the next one. The allow button
    // further down reads the new value at once.
    if (clickable(f, "approval_always_label", label_size).clicked) always = !always;
    if (shows_handsoff_hint(approval_ordinal)) {
        space(3);
        const ImGuiID hint_id = ImGui::GetID("handsoff_hint");
        label(f, "or run the rest hands-off — ▶▶ this turn · A⁺ always", FontFamily::Proportional, 10.0f,
              kWeakText(c.look.is_light));
        // Must directly follow the label, since the rectangle and hover calls refer to the last
        // item laid out. The id is taken beforehand and ties the popup to this hint.
        feature_info::show_feature_info(f, hint_id, qov::ui::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                                        ImGui::IsItemHovered(), "agent.handsoff_hint", c.look.is_light);
    }
    space(8);
    // Copied into a string because the button takes a C string and a `string_view` need not end in
    // a null character.
    const std::string primary(approval_primary_label(kind));
    // The tick changes only what this button means: AlwaysAllow when set, AllowOnce when not. Deny
    // below ignores it, so a ticked box never makes a refusal permanent.
    if (card_button(f, primary.c_str(), kAccent(c.look.is_light), kOnBlue(c.look.is_light), 11.5f, 5))
        answers.approval = ApprovalAnswer{c.index, always ? agent::turn::ApprovalDecision::AlwaysAllow : agent::turn::ApprovalDecision::AllowOnce};
    hspace(6);
    if (card_button(f, "Deny", kNeutralFill(c.look.is_light), kWeakText(c.look.is_light), 11.5f, 5,
                    kStroke(c.look.is_light)))
        answers.approval = ApprovalAnswer{c.index, agent::turn::ApprovalDecision::Deny};
    // The keys answer only while the input is empty: Enter there sends text.
    // A narrow card puts the hint under the buttons rather than a letter a line.
    constexpr std::string_view kKeysHint = "Enter allows once · Esc denies — with the input empty";
    // Read straight after the Deny button, while that is still the last item; any item drawn in
    // between would shift the measured end.
    const float buttons_end = ImGui::GetItemRectMax().x;
    // With the buttons ending at 160, a hint 250 wide and the edge at 400, 160 + 10 + 250 = 420
    // does not fit, so the hint goes below.
    if (buttons_end + 10 + f.text_extent(FontFamily::Proportional, 10.0f, kKeysHint).x <= right) hspace(10);
    else space(4);
    label(f, kKeysHint, FontFamily::Proportional, 10.0f, kWeakText(c.look.is_light));
    space(7);
    constexpr std::string_view kPermissionsLink = "Manage AI Autonomy permissions";
    label(f, approval_profile_line(kind), FontFamily::Proportional, 10.5f, kWeakText(c.look.is_light));
    // A narrow card puts the link on a line of its own rather than past its edge.
    const float link_w = f.text_extent(FontFamily::Proportional, 10.5f, kPermissionsLink).x;
    // The same fit test as for the keys hint, with the profile line as the last item and a gap of
    // 4.
    if (ImGui::GetItemRectMax().x + 4 + link_w <= right) hspace(4);
    else space(2);
    // Opening the permissions leaves the approval unanswered, so the card stays pending while the
    // user looks at them.
    if (link_label(c, "approval_permissions", kPermissionsLink, 10.5f, kLink(c.look.is_light), false))
        request(c, TranscriptRequest::Kind::OpenPermissions);
}

// The single line that stands for an approval once it is decided. The command is shortened to
// leave room for the place, so both stay on the row.
void draw_decided_approval_row(CardContext& c, const ChatItem::Approval& approval) {
    // An approval without a decision reads as denied here, so this row suits only approvals that
    // already have one.
    const bool approved = approval.decided.value_or(false);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
    label(c.f, approved ? "✓" : "✗", FontFamily::Proportional, 11.0f,
          approved ? kGreen(c.look.is_light) : kRed(c.look.is_light));
    hspace(5);
    label(c.f, approved ? "Approved" : "Denied", FontFamily::Proportional, 11.0f, kText(c.look.is_light));
    hspace(6);
    // The place's width includes the gap of 6 before it, and is zero without a place so that the
    // command may use the whole row.
    const float place_w = approval.place.empty() ? 0 : 6 + c.f.text_extent(FontFamily::Proportional, 11.0f, approval.place).x;
    // With 300 available and a place 54 wide, the command gets 300 - (6 + 54) = 240. The floor of
    // 40 keeps part of the command readable in a very narrow pane.
    const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - place_w);
    label(c.f, elide_middle(approval.command, measure(c.f, FontFamily::Monospace, 11.0f), room), FontFamily::Monospace,
          11.0f, kWeakText(c.look.is_light));
    if (!approval.place.empty()) {
        hspace(6);
        label(c.f, approval.place, FontFamily::Proportional, 11.0f, kWeakText(c.look.is_light));
    }
}

// Draws a question in one of three states: answered, abandoned or open. The first two end early,
// so the options and the field exist only while an answer can still be given, and an answer wins
// if both are set.
void draw_question_card(CardContext& c, const ChatItem::Question& question, CardAnswers& answers, float width) {
    qov::ui::Frame& f = c.f;
    const float right = ImGui::GetCursorScreenPos().x + width;
    const ImU32 attention = kAmber(c.look.is_light);
    label(f, "?", FontFamily::Bold, 12.5f, attention);
    hspace(4);
    label(f, "The agent needs an answer to continue", FontFamily::Bold, 11.5f, kText(c.look.is_light));
    space(5);
    paragraph(f, question.question, FontFamily::Proportional, 12.0f, kText(c.look.is_light),
              room_to(right));
    space(7);
    if (question.answer) {
        paragraph(f, "→ " + *question.answer, FontFamily::Monospace, 11.5f, kAccent(c.look.is_light),
                  room_to(right));
        return;
    }
    if (question.abandoned) {
        paragraph(f, *question.abandoned, FontFamily::Proportional, 11.5f, kWeakText(c.look.is_light),
                  room_to(right));
        return;
    }
    for (std::size_t o = 0; o < question.options.size(); ++o) {
        // The option's position goes on the id stack, so two options with the same text are still
        // separate buttons.
        ImGui::PushID(static_cast<int>(o));
        // The option's text is its label; "##" keeps ids apart from the text.
        const std::string text = question.options[o] + "##option";
        // The answer takes the option from the record, not `text`, which carries the id suffix.
        if (card_button(f, text.c_str(), kAccent(c.look.is_light), kBlack, 11.5f, 5))
            answers.question = QuestionAnswer{c.index, question.options[o]};
        ImGui::PopID();
        space(4);
    }
    // The half-typed answer lives in frame memory, separately for each pane and card, so it
    // survives redraws. Sending does not clear it; the field disappears once the record holds an
    // answer.
    std::string& typed = f.memory<std::string>(card_memory_id("ask_user", c.pane_id, c.index));
    // The field narrows with the card; too narrow for both, Send goes under it.
    constexpr float kAnswerFieldWidth = 320, kNarrowestBeside = 120, kSendGap = 6;
    // The 20 stands for the button's side padding around the word, so the field can be sized
    // before the button is drawn.
    const float send_width = f.text_extent(FontFamily::Bold, 11.5f, "Send").x + 20;
    // With 300 of room and a button 46 wide, the field gets 300 - 46 - 6 = 248 and Send sits
    // beside it. With 160 it would get 108, under the 120 minimum, so the field takes the full 160
    // and Send goes below.
    const float beside_width = std::min(kAnswerFieldWidth, room_to(right) - send_width - kSendGap);
    const bool send_beside = beside_width >= kNarrowestBeside;
    // Applies to the next item only, so nothing may be laid out between this and the field.
    ImGui::SetNextItemWidth(send_beside ? beside_width : room_to(right));
    ImGui::PushFont(f.font(FontFamily::Monospace, 11.5f));
    const bool entered = string_field("##ask_user", "Type an answer…", typed);
    ImGui::PopFont();
    if (send_beside) hspace(kSendGap);
    else space(4);
    const bool sent = card_button(f, "Send", kAccent(c.look.is_light), kBlack, 11.5f, 5);
    // Enter and the button take the same path. A blank entry yields no answer, so nothing is sent
    // and the card stays open.
    if (entered || sent) {
        if (std::optional<std::string> answer = typed_answer(typed)) answers.question = QuestionAnswer{c.index, *answer};
    }
}

// A written change: a header that toggles the card, and below it the coloured diff lines when
// open. The header is one click area with its parts painted on top, so they take no layout space
// of their own.
void draw_diff_card(CardContext& c, const ChatItem::Diff& diff) {
    qov::ui::Frame& f = c.f;
    const CardFrame frame{kCardFill, kBorder, 9, {}, {18, 26, 4, 4}};
    // Packs both counts into one number, additions in the upper 32 bits and removals in the lower.
    // 12 added and 3 removed give 12 · 2^32 + 3 = 51539607555, which no other pair of 32-bit
    // counts produces.
    std::uint64_t counts = (static_cast<std::uint64_t>(diff.adds) << 32) | diff.dels;
    // The key comes from the path and counts with a fixed index of 0, so the open state follows
    // the change and not its position in the transcript. Two cards in one pane with the same path
    // and counts open and close together.
    const ImGuiID id = card_memory_id(diff.path + "\x1f" + std::to_string(counts), c.pane_id, 0);
    bool& expanded = f.memory<bool>(id);
    // The body captures locals by reference, so it is valid only while this call runs. It receives
    // the inner width, which is narrower than `c.width` by the frame's insets.
    framed(f, c.look, frame, c.width, [&](float width) {
        const Hit header = clickable(f, "diff_header", ImVec2(width, 38));
        // Flipped before the chevron and the early return below, so a click shows its effect in
        // the same frame.
        if (header.clicked) expanded = !expanded;
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const float mid = (header.min.y + header.max.y) * 0.5f;
        paint_check(dl, ImVec2(header.min.x + 20, mid), kGreen(c.look.is_light));
        // Where it was written, after the path, as the approval card says it.
        const float room = std::max(40.0f, width - 168);
        const float place_w = diff.place.empty() ? 0 : 8 + f.text_extent(FontFamily::Proportional, 11.0f, diff.place).x;
        // The place is shown only if the path keeps at least 40. At a width of 400 the room is
        // 232, so a place may take up to 192 with its gap; at the minimum room of 40 it is
        // dropped.
        const bool place_fits = place_w > 0 && place_w <= room - 40;
        const std::string path = elide_middle(diff.path, measure(f, FontFamily::Proportional, 13), room - (place_fits ? place_w : 0));
        const ImVec2 path_size = f.text_extent(FontFamily::Proportional, 13, path);
        paint_text(f, ImVec2(header.min.x + 36, mid - path_size.y * 0.5f), path, FontFamily::Proportional, 13,
                   kText(c.look.is_light));
        if (place_fits) {
            const ImVec2 place_size = f.text_extent(FontFamily::Proportional, 11.0f, diff.place);
            paint_text(f, ImVec2(header.min.x + 36 + path_size.x + 8, mid - place_size.y * 0.5f), diff.place,
                       FontFamily::Proportional, 11.0f, kWeakText(c.look.is_light));
        }
        // Badges are laid from right to left, starting 52 inside the edge to leave space for the
        // tray and chevron.
        float right = header.max.x - 52;
        // Draws a pill that ends at `right`, then moves `right` 6 past its left side for the next
        // one. A text 20 wide makes a pill of 34 and shifts the edge by 40. The order of calls is
        // therefore the order from the right.
        auto badge = [&](const std::string& text, ImU32 fill, ImU32 colour) {
            const ImVec2 t = f.text_extent(FontFamily::Monospace, 11.5f, text);
            const ImVec2 min(right - (t.x + 14), mid - 10), max(right, mid + 10);
            if (ImGui::IsRectVisible(min, max)) dl.AddRectFilled(min, max, fill, 6);
            paint_text(f, ImVec2(min.x + 7, mid - t.y * 0.5f), text, FontFamily::Monospace, 11.5f, colour);
            right = min.x - 6;
        };
        // Without removals this badge is skipped and the added badge moves to the right edge. The
        // added badge is drawn even for zero.
        if (diff.dels != 0)
            badge("-" + std::to_string(diff.dels), widgets::theme_colour(widgets::Token::diff_removed_badge_fill, c.look.is_light),
                  theme_colour(widgets::Token::diff_removed_badge_text, c.look.is_light));
        badge("+" + std::to_string(diff.adds), widgets::theme_colour(widgets::Token::diff_added_badge_fill, c.look.is_light),
              theme_colour(widgets::Token::diff_added_badge_text, c.look.is_light));
        // A tray with an arrow going up: the change was written out.
        const ImVec2 o(header.max.x - 36, mid);
        const ImU32 weak = kWeakText(c.look.is_light);
        dl.AddLine({o.x - 4, o.y - 0.5f}, {o.x - 4, o.y + 4}, weak, 1.1f);
        dl.AddLine({o.x + 4, o.y - 0.5f}, {o.x + 4, o.y + 4}, weak, 1.1f);
        dl.AddLine({o.x - 4, o.y + 4}, {o.x + 4, o.y + 4}, weak, 1.1f);
        dl.AddLine({o.x, o.y + 1.5f}, {o.x, o.y - 5.5f}, weak, 1.1f);
        dl.AddLine({o.x - 2.2f, o.y - 3.2f}, {o.x, o.y - 5.5f}, weak, 1.1f);
        dl.AddLine({o.x + 2.2f, o.y - 3.2f}, {o.x, o.y - 5.5f}, weak, 1.1f);
        const char* chevron = expanded ? "⌄" : "›";
        const ImVec2 cs = f.text_extent(FontFamily::Proportional, 13, chevron);
        paint_text(f, ImVec2(header.max.x - 16 - cs.x * 0.5f, mid - cs.y * 0.5f), chevron, FontFamily::Proportional, 13,
                   weak);
        // A closed card ends here, so the work of measuring and eliding the lines is spent only on
        // open cards.
        if (!expanded) return;
        dl.AddLine(ImVec2(header.min.x, header.max.y - 0.5f), ImVec2(header.max.x, header.max.y - 0.5f),
                   kBorder(c.look.is_light), 1);
        space(4);
        const std::size_t shown = std::min(diff.lines.size(), kDiffShownLines);
        for (std::size_t l = 0; l < shown; ++l) {
            const records::DiffLine& line = diff.lines[l];
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Reserves the row first; the fill and then the text are painted over it. The fill has
            // to come before the text, or it would cover it.
            ImGui::Dummy(ImVec2(width, 16));
            // Kind 1 is an added line and -1 a removed one. Other values get no fill and the weak
            // colour, as context.
            if (line.kind == 1)
                dl.AddRectFilled(at, ImVec2(at.x + width, at.y + 16),
                                 theme_colour(widgets::Token::diff_added_row, c.look.is_light));
            if (line.kind == -1)
                dl.AddRectFilled(at, ImVec2(at.x + width, at.y + 16),
                                 theme_colour(widgets::Token::danger_fill, c.look.is_light));
            const ImU32 colour = line.kind == 1    ? theme_colour(widgets::Token::diff_added_text, c.look.is_light)
                                 : line.kind == -1 ? theme_colour(widgets::Token::diff_removed_text, c.look.is_light)
                                                   : weak;
            // A second cut, by measured width. `diff_line_text` limits the characters, but even a
            // limited line can be wider than a narrow card.
            const std::string text = elide_middle(diff_line_text(line), measure(f, FontFamily::Monospace, 10.5f),
                                                  std::max(24.0f, width - 20));
            const ImVec2 ts = f.text_extent(FontFamily::Monospace, 10.5f, text);
            paint_text(f, ImVec2(at.x + 12, at.y + (16 - ts.y) * 0.5f), text, FontFamily::Monospace, 10.5f, colour);
        }
        // A diff of 30 lines shows 24 and then "… 6 more lines".
        if (diff.lines.size() > kDiffShownLines) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 12);
            label(f, "… " + std::to_string(diff.lines.size() - kDiffShownLines) + " more lines",
                  FontFamily::Proportional, 10.0f, weak);
        }
        space(6);
    });
}

// Shows the usage sections as a table, labels in a column 216 wide and values beside them. One
// pass over the rows picks the layout and a second draws them, so the whole card uses a single
// layout.
void draw_usage_summary_card(CardContext& c, const records::UsageView& usage) {
    const CardFrame frame{widgets::theme_pair(widgets::Token::surface_card_veiled), kStroke, 7, {16, 16, 12, 12}, {16, 16, 4, 4}};
    framed(c.f, c.look, frame, c.width, [&](float content_width) {
        const std::vector<UsageSection> sections = usage_sections(usage);
        // When one value is too wide for the room beside its label, every
        // value goes under its label, wrapped between words, so none is cut.
        bool stacked = false;
        // All rows are tested before the first is drawn. With a content width of 400 a value may
        // be 184 wide; one wider value stacks every row.
        for (const UsageSection& section : sections)
            for (const UsageRow& row : section.rows)
                stacked |= text_width(c.f, row.value, FontFamily::Proportional, 11.5f) > content_width - 216;
        for (const UsageSection& section : sections) {
            space(6);
            label(c.f, section.heading, FontFamily::Proportional, 9.5f, kWeakText(c.look.is_light));
            space(2);
            for (const UsageRow& row : section.rows) {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                // Claims the label column at the row's minimum height; the label itself is painted
                // and claims nothing.
                ImGui::Dummy(ImVec2(216, 17));
                const ImVec2 ls = c.f.text_extent(FontFamily::Proportional, 11.5f, row.label);
                paint_text(c.f, ImVec2(at.x, at.y + (17 - ls.y) * 0.5f), row.label, FontFamily::Proportional, 11.5f,
                           kWeakText(c.look.is_light));
                if (!stacked) {
                    ImGui::SetCursorScreenPos(ImVec2(at.x + 216, at.y + (17 - ls.y) * 0.5f));
                    label(c.f, row.value, FontFamily::Proportional, 11.5f, kText(c.look.is_light));
                } else {
                    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 17));
                    paragraph(c.f, row.value, FontFamily::Proportional, 11.5f, kText(c.look.is_light), content_width);
                }
                // Sets the next row's start explicitly, since the value was placed by hand. For a
                // row at 100, a stacked value from 117 to 151 puts the next row at 151, while a
                // short value beside its label puts it at 117.
                ImGui::SetCursorScreenPos(ImVec2(at.x, std::max(at.y + 17, ImGui::GetItemRectMax().y)));
            }
        }
    });
}

namespace {
constexpr std::string_view kReviewLabel = "Review changes";
// The code review page's keys, named as the palette names them.
const std::string kReviewShortcut = qov::core::join_key_names({"⌃", "⇧", "="});
} // namespace

// Lets a caller reserve room before drawing. The sum has to match the offsets used by the drawing
// below: 18 for the sign, 6 before the key chip, 8 for its padding and 10 at the end. With a label
// of 80 and a shortcut of 30 that is 152, or 108 without the chip.
float review_changes_link_width(qov::ui::Frame& f, ReviewLinkCap cap) {
    const float label_w = f.text_extent(FontFamily::Proportional, 10.5f, kReviewLabel).x;
    const float short_w = f.text_extent(FontFamily::Proportional, 9.0f, kReviewShortcut).x;
    return cap == ReviewLinkCap::Shown ? label_w + 18 + 6 + short_w + 8 + 10 : label_w + 18 + 10;
}

// A click both queues the OpenReview request and is returned, so a caller that uses the result
// need not send the request again.
bool draw_review_changes_link(CardContext& c, ReviewLinkCap cap) {
    qov::ui::Frame& f = c.f;
    const std::string label_text(kReviewLabel), shortcut(kReviewShortcut);
    const float label_w = f.text_extent(FontFamily::Proportional, 10.5f, label_text).x;
    const float short_w = f.text_extent(FontFamily::Proportional, 9.0f, shortcut).x;
    // The click area uses the shared width function, so it covers exactly what a caller reserved.
    const Hit hit = clickable(f, "agent_review_changes", ImVec2(review_changes_link_width(f, cap), 20));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float mid = (hit.min.y + hit.max.y) * 0.5f;
    if (hit.hovered) dl.AddRectFilled(hit.min, hit.max, kNeutralFill(c.look.is_light), 5);
    const ImVec2 pm = f.text_extent(FontFamily::Proportional, 12, "±");
    paint_text(f, ImVec2(hit.min.x + 9 - pm.x * 0.5f, mid - pm.y * 0.5f), "±", FontFamily::Proportional, 12,
               hit.hovered ? kAccent(c.look.is_light) : kWeakText(c.look.is_light));
    const float lh = f.text_extent(FontFamily::Proportional, 10.5f, label_text).y;
    paint_text(f, ImVec2(hit.min.x + 18, mid - lh * 0.5f), label_text, FontFamily::Proportional, 10.5f,
               kText(c.look.is_light));
    if (cap == ReviewLinkCap::Shown) {
        // The chip starts after the label and a gap of 6, and is 8 wider than the shortcut, 4 on
        // each side.
        const ImVec2 chip_min(hit.min.x + 18 + label_w + 6, mid - 8), chip_max(chip_min.x + short_w + 8, mid + 8);
        dl.AddRectFilled(chip_min, chip_max, kNeutralFill(c.look.is_light), 3);
        dl.AddRect(chip_min, chip_max, kCapBorder(c.look.is_light), 3, 0, 1);
        const float sh = f.text_extent(FontFamily::Proportional, 9.0f, shortcut).y;
        paint_text(f, ImVec2(chip_min.x + 4, mid - sh * 0.5f), shortcut, FontFamily::Proportional, 9.0f,
                   kWeakText(c.look.is_light));
    }
    feature_info::show_feature_info(f, hit.id, qov::ui::Rect{hit.min, hit.max}, hit.hovered, "agent.review_changes",
                                    c.look.is_light);
    if (hit.clicked) request(c, TranscriptRequest::Kind::OpenReview);
    return hit.clicked;
}

// Shows a command and its output in two separate child windows, so a long command and wide output
// scroll sideways independently while the card keeps its width.
void draw_shell_card(CardContext& c, const ChatItem::Shell& shell) {
    const CardFrame frame{kCardFill, kBorder, 7, {12, 12, 8, 8}, {16, 26, 0, 0}};
    const std::string output = shell_output_cut(shell.output);
    framed(c.f, c.look, frame, c.width, [&](float width) {
        const float line = c.f.text_extent(FontFamily::Monospace, 12.0f, "A").y + 4;
        // Room for the scroll bar under a command wider than the card.
        const float command_width = c.f.text_extent(FontFamily::Monospace, 12.0f, shell.command).x + 80;
        const float command_bar = command_width > width ? ImGui::GetStyle().ScrollbarSize : 0;
        // Without mouse-wheel scrolling in the child, the wheel goes on to the parent, so the
        // transcript still scrolls with the pointer over a command.
        ImGui::BeginChild("shell_cmd", ImVec2(width, line + command_bar), ImGuiChildFlags_None,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        label(c.f, "❯", FontFamily::Proportional, 12.0f, kAccent(c.look.is_light));
        hspace(6);
        label(c.f, shell.command, FontFamily::Monospace, 12.0f, kText(c.look.is_light));
        // No exit code yet shows "…" for a running command, a zero code shows nothing, and any
        // other is named in red.
        if (!shell.exit) {
            hspace(8);
            label(c.f, "…", FontFamily::Proportional, 11.0f, kWeakText(c.look.is_light));
        } else if (*shell.exit != 0) {
            hspace(8);
            label(c.f, "exit " + std::to_string(*shell.exit), FontFamily::Proportional, 10.5f, kRed(c.look.is_light));
        }
        // ImGui needs this for every `BeginChild`, whatever that returned. The early return for
        // empty output comes after it, so the window stack stays balanced.
        ImGui::EndChild();
        if (output.empty()) return;
        space(4);
        // Escape sequences are removed before measuring, as they would otherwise count towards the
        // width and appear as stray characters.
        const std::string plain = shell::strip_ansi(output);
        const ImVec2 text = c.f.text_extent(FontFamily::Monospace, 11.0f, plain);
        // The child is as tall as the text, so a horizontal bar would cover the last line unless
        // its height is added.
        const float bar = text.x > width ? ImGui::GetStyle().ScrollbarSize : 0;
        ImGui::BeginChild("shell_out", ImVec2(width, text.y + bar), ImGuiChildFlags_None,
                          ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
        // Drawn unwrapped, in line with the extent measured above; wrapping would need more height
        // than the child has.
        paragraph(c.f, plain, FontFamily::Monospace, 11.0f, kShellOutput(c.look.is_light), 0);
        ImGui::EndChild();
    });
}

// Announces a created file: a title that opens it, the renderer if known, and a second row with
// the folder and two links. Opening is left to the owner through requests, while copying happens
// here.
void draw_file_created_card(CardContext& c, const ChatItem::Pdf& pdf) {
    const CardFrame frame{kCardFill, kBorder, 7, {12, 12, 8, 8}, {18, 26, 4, 4}};
    framed(c.f, c.look, frame, c.width, [&](float width) {
        qov::ui::Frame& f = c.f;
        label(f, "📄", FontFamily::Proportional, 14, kText(c.look.is_light));
        hspace(6);
        const std::string renderer = renderer_text(pdf.backend);
        const float renderer_w = renderer.empty() ? 0 : text_width(f, renderer, FontFamily::Proportional, 11) + 12;
        // The renderer's width is set aside before the title is shortened, so a long file name
        // gives way and the renderer note stays visible.
        const float room = std::max(60.0f, ImGui::GetContentRegionAvail().x - renderer_w - 4);
        const std::string title =
            elide_middle("Created " + file_name_of(pdf.path), measure(f, FontFamily::Bold, 12.5f), room);
        ImGui::PushFont(f.font(FontFamily::Bold, 12.5f));
        // Measured with the title's own font pushed, because `CalcTextSize` uses the current font.
        // The result sizes both the click area and the underline.
        const ImVec2 ts = ImGui::CalcTextSize(title.c_str());
        ImGui::PopFont();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const Hit hit = clickable(f, "file_open", ts);
        paint_text(f, at, title, FontFamily::Bold, 12.5f, kAccent(c.look.is_light));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(at.x, at.y + ts.y - 1), ImVec2(at.x + ts.x, at.y + ts.y - 1),
                                            kAccent(c.look.is_light), 1);
        if (hit.clicked) request(c, TranscriptRequest::Kind::OpenPath, pdf.path);
        if (!renderer.empty()) {
            hspace(8);
            label(f, renderer, FontFamily::Proportional, 11, kWeakText(c.look.is_light));
        }
        const std::string folder = parent_folder_of(pdf.path);
        // A path without a folder, such as a bare file name, has nothing to reveal, so the whole
        // second row is left out, Copy path included.
        if (folder.empty()) return;
        space(3);
        const float reveal_w = text_width(f, "Reveal in folder", FontFamily::Proportional, 11);
        const float copy_w = text_width(f, "Copy path", FontFamily::Proportional, 11);
        const float folder_room = std::max(48.0f, width - (reveal_w + copy_w + 34));
        const ImVec2 row = ImGui::GetCursorScreenPos();
        label(f, elide_start(folder, measure(f, FontFamily::Proportional, 11), folder_room), FontFamily::Monospace, 11,
              kWeakText(c.look.is_light));
        // The links are placed back from the right edge. With a width of 400, Reveal 100 wide and
        // Copy 60 wide, Reveal starts at 228 and Copy at 340, 12 after Reveal ends.
        ImGui::SetCursorScreenPos(ImVec2(row.x + width - copy_w - 12 - reveal_w, row.y));
        if (link_label(c, "file_reveal", "Reveal in folder", 11, kAccent(c.look.is_light), false))
            request(c, TranscriptRequest::Kind::OpenPath, folder);
        ImGui::SetCursorScreenPos(ImVec2(row.x + width - copy_w, row.y));
        if (link_label(c, "file_copy", "Copy path", 11, kAccent(c.look.is_light), false)) {
            f.copy_text(pdf.path);
            request(c, TranscriptRequest::Kind::Toast, "Copied the file path");
        }
    });
}

// Shows the agent's task list under a header that folds it. Each row is as tall as its wrapped
// text needs, with a mark for the task's state.
void draw_tasks_card(CardContext& c, const ChatItem::Tasks& tasks) {
    const CardFrame frame{kCardFill, kBorder, 9, {0, 0, 0, 8}, {18, 26, 4, 4}};
    // Stores collapsed rather than expanded, the reverse of the diff card, so a false value shows
    // the list.
    bool& collapsed = c.f.memory<bool>(card_memory_id("tasks_card", c.pane_id, c.index));
    framed(c.f, c.look, frame, c.width, [&](float width) {
        qov::ui::Frame& f = c.f;
        const Hit header = clickable(f, "tasks_header", ImVec2(width, 40));
        if (header.clicked) collapsed = !collapsed;
        ImDrawList& dl = *ImGui::GetWindowDrawList();
        const float mid = (header.min.y + header.max.y) * 0.5f;
        for (float dy : {-4.0f, 0.0f, 4.0f})
            dl.AddLine(ImVec2(header.min.x + 16, mid + dy), ImVec2(header.min.x + 28, mid + dy), kText(c.look.is_light),
                       1.4f);
        const ImVec2 ts = f.text_extent(FontFamily::Bold, 13.5f, "Tasks");
        paint_text(f, ImVec2(header.min.x + 38, mid - ts.y * 0.5f), "Tasks", FontFamily::Bold, 13.5f,
                   kText(c.look.is_light));
        const char* chevron = collapsed ? "›" : "⌄";
        const ImVec2 cs = f.text_extent(FontFamily::Proportional, 14, chevron);
        paint_text(f, ImVec2(header.max.x - 18 - cs.x * 0.5f, mid - cs.y * 0.5f), chevron, FontFamily::Proportional, 14,
                   kWeakText(c.look.is_light));
        if (collapsed) return;
        dl.AddLine(ImVec2(header.min.x, header.max.y - 0.5f), ImVec2(header.max.x, header.max.y - 0.5f),
                   kBorder(c.look.is_light), 1);
        space(6);
        // The 54 is the 38 before the text plus 16 at the right. The same width is used for
        // measuring and drawing, or the row heights would not fit the text.
        const float wrap = std::max(24.0f, width - 54);
        for (const records::TaskItem& task : tasks.items) {
            const bool done = task.state == records::TaskState::Done;
            const ImVec2 text = f.text_extent(FontFamily::Proportional, 13.5f, task.text, wrap);
            // Text 17 high gives the minimum row of 26; text 34 high gives 43.
            const float row_h = std::max(26.0f, text.y + 9);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float text_top = at.y + (row_h - text.y) * 0.5f;
            // Tied to the top of the text and not to the row's middle, so the mark stays beside
            // the first line when a task wraps.
            const ImVec2 mark(at.x + 22, text_top + 8.5f);
            if (task.state == records::TaskState::Pending)
                dl.AddCircle(mark, 4.5f, widgets::theme_colour(widgets::Token::task_pending_ring, c.look.is_light), 0, 1.3f);
            else if (task.state == records::TaskState::InProgress)
                dl.AddCircleFilled(mark, 4.5f, widgets::theme_colour(widgets::Token::avatar_purple, c.look.is_light));
            else
                paint_check(dl, mark, kGreen(c.look.is_light));
            ImGui::SetCursorScreenPos(ImVec2(at.x + 38, text_top));
            paragraph(f, task.text, FontFamily::Proportional, 13.5f,
                      done ? kWeakText(c.look.is_light) : kText(c.look.is_light), wrap);
            // The paragraph claimed only its own text, so the cursor goes back and a full-size
            // item takes the whole row. Without it the next row would start too high.
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(ImVec2(width, row_h));
        }
    });
}

// Shows a worker's name with a coloured initial, and its status below. Closed, the status is one
// shortened line; open, the full text wraps.
void draw_worker_note_card(CardContext& c, const ChatItem::WorkerNote& note) {
    // Indexed directly by `worker_avatar_index`, whose range is 0 to 4, so the number of colours
    // and that range must change together.
    static constexpr Pair kAvatars[] = {theme_pair(Token::avatar_purple), theme_pair(Token::avatar_blue),
                                        theme_pair(Token::avatar_green), theme_pair(Token::avatar_teal),
                                        theme_pair(Token::avatar_orange)};
    qov::ui::Frame& f = c.f;
    const float width = c.width;
    bool& expanded = f.memory<bool>(card_memory_id("worker_note_open", c.pane_id, c.index));
    space(4);
    const Hit header = clickable(f, "worker_note_header", ImVec2(width, 22));
    if (header.clicked) expanded = !expanded;
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    const float mid = (header.min.y + header.max.y) * 0.5f;
    const ImVec2 centre(header.min.x + 26, mid);
    dl.AddCircleFilled(centre, 8, kAvatars[worker_avatar_index(note.name)](c.look.is_light));
    const std::string letter = worker_avatar_letter(note.name);
    const ImVec2 ls = f.text_extent(FontFamily::Bold, 10, letter);
    paint_text(f, ImVec2(centre.x - ls.x * 0.5f, centre.y - ls.y * 0.5f), letter, FontFamily::Bold, 10,
               widgets::theme_colour(widgets::Token::text_on_avatar, c.look.is_light));
    const std::string name =
        elide_middle(note.name, measure(f, FontFamily::Bold, 11.5f), std::max(40.0f, width - 64));
    const ImVec2 ns = f.text_extent(FontFamily::Bold, 11.5f, name);
    paint_text(f, ImVec2(header.min.x + 40, mid - ns.y * 0.5f), name, FontFamily::Bold, 11.5f, kText(c.look.is_light));
    const char* chevron = expanded ? "⌄" : "›";
    const ImVec2 cs = f.text_extent(FontFamily::Proportional, 11, chevron);
    paint_text(f, ImVec2(header.min.x + 40 + ns.x + 8, mid - cs.y * 0.5f), chevron, FontFamily::Proportional, 11,
               kWeakText(c.look.is_light));

    const std::string status = worker_note_status(note.kind, note.detail);
    using records::WorkerNoteKind;
    // Complete, Blocked and Failed have colours of their own; every other kind falls through to
    // the weak text colour.
    const ImU32 colour = note.kind == WorkerNoteKind::Complete  ? kGreen(c.look.is_light)
                         : note.kind == WorkerNoteKind::Blocked ? kAmber(c.look.is_light)
                         : note.kind == WorkerNoteKind::Failed  ? theme_colour(widgets::Token::danger_ink, c.look.is_light)
                                                                : kWeakText(c.look.is_light);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (expanded) {
        ImGui::SetCursorScreenPos(ImVec2(at.x + 48, at.y));
        paragraph(f, status, FontFamily::Proportional, 10.5f, colour, std::max(1.0f, width - 48));
    } else {
        const std::string shown =
            elide_middle(status, measure(f, FontFamily::Proportional, 10.5f), std::max(40.0f, width - 56));
        const ImVec2 ss = f.text_extent(FontFamily::Proportional, 10.5f, shown);
        // The shortened status is painted and claims no space, so this item holds its row of 16.
        // The open form needs none, since the paragraph lays itself out.
        ImGui::Dummy(ImVec2(width, 16));
        paint_text(f, ImVec2(at.x + 48, at.y + (16 - ss.y) * 0.5f), shown, FontFamily::Proportional, 10.5f, colour);
    }
    space(4);
}

// Draws a notice in the style its text calls for. `classify_notice` picks the kind and strips the
// prefix, so the marks for success and steps are drawn here again in their own colours.
void draw_notice(CardContext& c, std::string_view text) {
    qov::ui::Frame& f = c.f;
    const NoticeParts parts = classify_notice(text);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    switch (parts.kind) {
    case NoticeKind::Success: {
        const CardFrame frame{kNoteFill, std::nullopt, 6, {10, 10, 6, 6}, {14, 14, 0, 0}};
        framed(f, c.look, frame, c.width, [&](float width) {
            label(f, "✓", FontFamily::Proportional, 12.0f, kGreen(c.look.is_light));
            hspace(6);
            paragraph(f, parts.body, FontFamily::Proportional, 11.5f, kText(c.look.is_light),
                      std::max(1.0f, width - 20));
        });
        return;
    }
    case NoticeKind::Step: {
        ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
        label(f, "▸", FontFamily::Proportional, 11, kAccent(c.look.is_light));
        // A step may lack a title; the dash goes with it, so the body then follows the mark
        // directly.
        if (!parts.title.empty()) {
            hspace(5);
            label(f, parts.title, FontFamily::Bold, 11, kText(c.look.is_light));
            hspace(5);
            label(f, "—", FontFamily::Proportional, 11, kWeakText(c.look.is_light));
        }
        hspace(5);
        label(f, parts.body, FontFamily::Proportional, 11, kWeakText(c.look.is_light));
        return;
    }
    case NoticeKind::Failure:
        ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
        paragraph(f, parts.body, FontFamily::Proportional, 11.5f, kRed(c.look.is_light), std::max(1.0f, c.width - 16));
        return;
    // Leaves the switch for the shared drawing below, while the other kinds return from their own
    // case.
    case NoticeKind::Plain: break;
    }
    ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y));
    paragraph(f, parts.body, FontFamily::Proportional, 11, kWeakText(c.look.is_light), std::max(1.0f, c.width - 16),
              true);
}

void draw_memory_saved_line(CardContext& c, std::uint32_t count) {
    // Nothing saved draws nothing and takes no space, so callers may pass the count unchecked.
    if (count == 0) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 18, at.y));
    label(c.f, "◈", FontFamily::Proportional, 11, kAccent(c.look.is_light));
    hspace(4);
    label(c.f, std::to_string(count) + " saved to memory", FontFamily::Proportional, 10.5f, kWeakText(c.look.is_light));
    space(2);
}

} // namespace qov::agent::ui::transcript
