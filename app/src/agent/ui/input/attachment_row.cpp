// app/src/agent/ui/input/attachment_row.cpp
#include "app/src/agent/ui/input/attachment_row.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cctype>
#include <limits>

#include "app/src/agent/ui_menu/paint.hpp"
#include "app/src/widgets/theme.hpp"

namespace qov::agent::ui::input {

namespace {

using namespace ui_menu::colours;
using ui_menu::Pair, ui_menu::Token, ui_menu::scaled, ui_menu::text_at, ui_menu::theme_pair;
using qov::ui::FontFamily;

// Draws the row of attached images and PDFs, with an optional note beside them, and keeps the
// session's attachment list and note in step with clicks. The height functions tell the layout how
// much room to reserve, and draw_attachment_row then fills that room. Image chips get their
// texture through chip_texture, which remembers a failed preview between frames. A click on a
// chip's close button is only noted while the loop runs and carried out after it, through
// remove_attachment, which also drops the note once no attachment is left.
constexpr float kChipsLine = 26;
constexpr Pair kRemoveHover = theme_pair(Token::danger_remove_attachment);
constexpr Pair kWarning = theme_pair(Token::warning_attachment);

bool is_blank(std::string_view text) {
    // The cast matters because isspace is undefined for negative values, which bytes of non-ASCII
    // text can be where char is signed. Empty text counts as blank.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

// Whether a chip's preview could not be made into a texture; remembered so
// a bad preview is tried once, not every frame.
struct PreviewState {
    const void* preview = nullptr;  // the pixels it was tried with
    bool failed = false;
};

std::optional<qov::ui::Texture> chip_texture(qov::ui::Frame& f, agent::attachments::Attachment& attachment, std::uint64_t pane, std::size_t index) {
    // The key names a place in the row, not an attachment. After chip 0 is removed, the old chip 1
    // takes over its key, and the differing pixel address is what makes the texture be set again.
    const std::string key = "attach_" + std::to_string(pane) + "_" + std::to_string(index);
    PreviewState& state = f.memory<PreviewState>(f.id(key));
    const void* pixels = attachment.preview.data();
    // Reuse needs the same pixels and a texture that the frame can still find; if the lookup comes
    // back empty, control falls through and the texture is made anew.
    if (attachment.preview_texture && state.preview == pixels && !state.failed)
        if (auto texture = f.find_texture(key)) return texture;
    if (state.preview == pixels && state.failed) return std::nullopt;
    // Records the new pixel address and clears the failed flag before the attempt, so a changed
    // preview gets its own try.
    state = PreviewState{pixels};
    const qov::ui::Texture texture = f.set_texture(key, attachment.preview, static_cast<int>(attachment.preview_width),
                                              static_cast<int>(attachment.preview_height));
    // An empty preview counts as failed even if a texture came back, and dropping the stored
    // handle keeps the attachment from pointing at an old one.
    if (texture.id == nullptr || attachment.preview.empty()) {
        state.failed = true;
        attachment.preview_texture.reset();
        return std::nullopt;
    }
    attachment.preview_texture = reinterpret_cast<std::uintptr_t>(texture.id);
    return texture;
}

// A page with a folded corner, 9 × 12 px from its top-left corner.
void paint_document_glyph(ImDrawList& dl, ImVec2 at, ImU32 colour) {
    const ImVec2 points[] = {at, ImVec2(at.x + 6, at.y), ImVec2(at.x + 9, at.y + 3), ImVec2(at.x + 9, at.y + 12),
                             ImVec2(at.x, at.y + 12)};
    dl.AddPolyline(points, 5, colour, ImDrawFlags_Closed, 1.1f);
    dl.AddLine(ImVec2(at.x + 6, at.y), ImVec2(at.x + 6, at.y + 3), colour, 1.1f);
    dl.AddLine(ImVec2(at.x + 6, at.y + 3), ImVec2(at.x + 9, at.y + 3), colour, 1.1f);
}

// A round close button; true when clicked.
bool remove_button(qov::ui::Frame& f, ImDrawList& dl, ImVec2 centre, ImU32 stroke, const char* id, bool light) {
    ImGui::SetCursorScreenPos(ImVec2(centre.x - 7.5f, centre.y - 7.5f));
    // The square is 15 px wide around a circle of radius 7, so the click area reaches slightly
    // past the paint. The hover test must come right after it, as ImGui answers for the last item
    // submitted.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(15, 15));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) f.set_cursor(qov::ui::CursorIcon::PointingHand);
    dl.AddCircleFilled(centre, 7, hovered ? kRemoveHover(light) : kNeutralFill(light));
    const float d = 2.6325f;
    dl.AddLine(ImVec2(centre.x - d, centre.y - d), ImVec2(centre.x + d, centre.y + d), stroke, 1.1f);
    dl.AddLine(ImVec2(centre.x - d, centre.y + d), ImVec2(centre.x + d, centre.y - d), stroke, 1.1f);
    return clicked;
}

std::string document_label(const agent::attachments::Attachment& attachment) {
    return attachment.name + "  \xC2\xB7  " + format_byte_size(attachment.byte_size);
}

} // namespace

// Blank text removes the current note, so callers clear it through the same call that sets it.
void set_input_note(session::AgentSession& session, session::NoteKind kind, std::string_view text) {
    if (is_blank(text)) session.attach_status.reset();
    else session.attach_status = session::InputNote{std::string(text), kind};
}

// An index past the end is ignored. Later attachments move down by one, so indices held from
// before the call no longer fit.
void remove_attachment(session::AgentSession& session, std::size_t index) {
    if (index >= session.attachments.size()) return;
    session.attachments.erase(session.attachments.begin() + static_cast<std::ptrdiff_t>(index));
    if (session.attachments.empty()) session.attach_status.reset();
}

// Units step at 1024: 1023 gives "1023 B", 2048 gives "2 KB" and 5242880 gives "5.0 MB". Kilobytes
// are rounded to whole numbers, and megabytes keep one decimal.
std::string format_byte_size(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024);
    else std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

// Scales down to a height of 44 but never up, and keeps at least 24 px of width: 400 × 200 gives
// 88, and 20 × 20 stays at 20 and is widened to 24. A zero height returns early, ahead of the
// division.
float thumbnail_box_width(std::uint32_t width, std::uint32_t height) {
    if (height == 0) return 24;
    const float scaled = static_cast<float>(width) * std::min(44.0f / static_cast<float>(height), 1.0f);
    return std::max(scaled, 24.0f);
}

// Chips fix the height at 56 whatever the note measures. A note alone gets 10 px of margin with a
// floor of 22, so 11 gives 22 and 30 gives 40; with neither, the row takes no space.
float attachment_row_height(bool has_attachments, std::optional<float> note_height) {
    if (has_attachments) return 56;
    if (note_height) return std::max(*note_height + 10, 22.0f);
    return 0;
}

float note_wrap_width(float input_width) { return std::max(input_width - 54, 80.0f); }

float attachment_row_height(qov::ui::Frame& f, const session::AgentSession& session, float input_width) {
    std::optional<float> note;
    if (session.attach_status)
        note = f.text_extent(FontFamily::Proportional, 11, session.attach_status->text, note_wrap_width(input_width)).y;
    return attachment_row_height(!session.attachments.empty(), note);
}

void draw_attachment_row(qov::ui::Frame& f, session::AgentSession& session, qov::ui::Rect row, float input_right, bool light) {
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    ImGui::PushID("attach_row");
    // The pane's id in the stack keeps the rows of two panes apart, since their buttons share the
    // same names.
    ImGui::PushID(static_cast<int>(session.pane_id));
    const float line = row.min.y + kChipsLine;
    const ImU32 main = kText(light), grey = kWeakText(light);
    float x = row.min.x + 16;
    bool any_chip = false;
    // Erasing inside the loop would shift the elements under the index and the attachment
    // reference, so the click is only remembered here.
    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < session.attachments.size(); ++i) {
        agent::attachments::Attachment& attachment = session.attachments[i];
        ImGui::PushID(static_cast<int>(i));
        if (!attachment.is_pdf) {
            const std::optional<qov::ui::Texture> texture = chip_texture(f, attachment, session.pane_id, i);
            if (!texture) {
                // The early exit has to pop the ID itself to keep the stack balanced. The
                // attachment stays in the session, but x does not advance, so it leaves no gap.
                ImGui::PopID();
                continue;
            }
            const float width = thumbnail_box_width(attachment.preview_width, attachment.preview_height);
            const ImVec2 box(x, row.min.y + 4), box_max(x + width, row.min.y + 48);
            const ImVec2 frame(box.x - 2, box.y - 2), frame_max(box_max.x + 2, box_max.y + 2);
            dl.AddRectFilled(frame, frame_max, kCardFill(light), 5);
            dl.AddRect(frame, frame_max, kBorder(light), 5);
            dl.AddImageRounded(texture->id, box, box_max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
            // The close button goes first so it, not the chip under it, takes the pointer.
            if (remove_button(f, dl, ImVec2(box_max.x - 1, box.y + 1), main, "attach_x", light)) removed = i;
            ImGui::SetCursorScreenPos(box);
            // Covers the thumbnail only to give it a tooltip with the file name; its click result
            // is not used.
            ImGui::InvisibleButton("attach_chip", ImVec2(width, 44));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", attachment.name.c_str());
            x = box_max.x;
        } else {
            const std::string label = document_label(attachment);
            const ImVec2 label_size = f.text_extent(FontFamily::Proportional, 11, label);
            // The 40 px beyond the label are 26 before the text, where the page glyph sits, and 14
            // after it.
            const ImVec2 chip(x, line - 15), chip_max(x + label_size.x + 40, line + 15);
            dl.AddRectFilled(chip, chip_max, kCardFill(light), 6);
            dl.AddRect(chip, chip_max, kBorder(light), 6);
            paint_document_glyph(dl, ImVec2(chip.x + 9, line - 6), grey);
            text_at(f, dl, ImVec2(chip.x + 26, line - label_size.y / 2), FontFamily::Proportional, 11, main, label);
            if (remove_button(f, dl, ImVec2(chip_max.x - 1, chip.y + 1), main, "attach_x", light)) removed = i;
            x = chip_max.x;
        }
        x += 12;
        any_chip = true;
        ImGui::PopID();
    }
    // Runs before the note is drawn: removing the last attachment clears the note as well, so the
    // block below is then skipped in the same frame.
    if (removed) remove_attachment(session, *removed);

    if (session.attach_status) {
        const session::InputNote note = *session.attach_status;
        // After a chip, x already includes the 12 px gap, so the note starts 16 px past the last
        // chip's edge.
        const float left = any_chip ? x + 4 : row.min.x + 20;
        const float wrap = std::max(input_right - 38 - left, 80.0f);
        const ImVec2 size = f.text_extent(FontFamily::Proportional, 11, note.text, wrap);
        // Follows the same split as the row height: near the top when the note has the row to
        // itself, centred on the chips' line when there are attachments.
        const float top = session.attachments.empty() ? row.min.y + 4 : line - size.y / 2;
        const ImU32 colour = note.kind == session::NoteKind::Warning ? kWarning(light) : grey;
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        const std::array runs{qov::ui::TextRun(note.text, colour, FontFamily::Proportional, 11)};
        const ImVec2 drawn = f.text_runs(runs, wrap);
        // Placed from the width actually drawn, so the button follows a note that is shorter than
        // the wrap width.
        const ImVec2 centre(left + drawn.x + 11, top + 7);
        ImGui::SetCursorScreenPos(ImVec2(centre.x - 8, centre.y - 8));
        const bool clicked = ImGui::InvisibleButton("attach_note_x", ImVec2(16, 16));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) {
            f.set_cursor(qov::ui::CursorIcon::PointingHand);
            dl.AddCircleFilled(centre, 8, kHoverFill(light));
        }
        const float d = 2.925f;
        const ImU32 cross = hovered ? main : colour;
        dl.AddLine(ImVec2(centre.x - d, centre.y - d), ImVec2(centre.x + d, centre.y + d), cross, 1.1f);
        dl.AddLine(ImVec2(centre.x - d, centre.y + d), ImVec2(centre.x + d, centre.y - d), cross, 1.1f);
        if (clicked) session.attach_status.reset();
    }
    ImGui::PopID();
    ImGui::PopID();
}

} // namespace qov::agent::ui::input
