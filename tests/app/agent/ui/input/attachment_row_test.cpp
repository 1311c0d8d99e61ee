// tests/app/agent/ui/input/attachment_row_test.cpp
#include "app/src/agent/ui/input/attachment_row.hpp"

#include <gtest/gtest.h>

#include "ui/src/headless.hpp"

namespace qov::agent::ui::input {
namespace {

// Checks the row of attachment chips and notes above the agent's input, first through its size and
// session functions and then by drawing it in a headless window and clicking it. Two builders make
// an image with a preview of the given size and a PDF without one. Drawing and clicks work on the
// same session, so each test reads the effect of a click from its attachments and its note. Click
// positions are worked out from the row's layout and from text measured in a drawn frame.
agent::attachments::Attachment image(std::string name, std::uint32_t width, std::uint32_t height) {
    agent::attachments::Attachment attachment;
    attachment.name = std::move(name);
    attachment.media_type = "image/png";
    attachment.data = "iVBORw0KGgo=";
    attachment.byte_size = 5000;
    // Four bytes per pixel: 96 × 48 needs 18,432 bytes, and a size of 0 × 0 leaves the preview
    // empty.
    attachment.preview.assign(static_cast<std::size_t>(width) * height * 4, 200);
    attachment.preview_width = width, attachment.preview_height = height;
    return attachment;
}

agent::attachments::Attachment pdf(std::string name, std::uint64_t size) {
    agent::attachments::Attachment attachment;
    attachment.name = std::move(name);
    attachment.media_type = "application/pdf";
    attachment.data = "JVBERg==";
    attachment.byte_size = size;
    attachment.is_pdf = true;
    return attachment;
}

TEST(AttachmentRow, SizesAndBoxes) {
    EXPECT_EQ(format_byte_size(1000), "1000 B");
    EXPECT_EQ(format_byte_size(2048), "2 KB");
    EXPECT_EQ(format_byte_size(1'572'864), "1.5 MB");
    // The unit is chosen before rounding. One byte short of a megabyte is still counted in KB, and
    // 1,023.999 rounds up to 1024.
    EXPECT_EQ(format_byte_size(1'048'575), "1024 KB");
    // Narrow previews stop at a width of 24: this small one does, and so does the tall 30 × 96 one
    // below.
    EXPECT_EQ(thumbnail_box_width(20, 10), 24);
    EXPECT_EQ(thumbnail_box_width(96, 48), 88);  // a 400 × 200 picture's preview
    EXPECT_EQ(thumbnail_box_width(30, 96), 24);
    // With attachments the height is 56 even beside a note 40 tall. A note alone gets 10 more than
    // its text, so 30 gives 40, but not less than 22, which is why 8 gives 22 and not 18.
    EXPECT_EQ(attachment_row_height(true, 40.0f), 56);
    EXPECT_EQ(attachment_row_height(false, 8.0f), 22);
    EXPECT_EQ(attachment_row_height(false, 30.0f), 40);
    EXPECT_EQ(attachment_row_height(false, std::nullopt), 0);
    EXPECT_EQ(note_wrap_width(100), 80);
}

TEST(AttachmentRow, InputNoteIsTrimmedToDecideAndKeptAsGiven) {
    session::AgentSession session;
    set_input_note(session, session::NoteKind::Warning, "  too big  ");
    ASSERT_TRUE(session.attach_status);
    EXPECT_EQ(session.attach_status->text, "  too big  ");
    // A note of nothing but spaces removes the one already shown.
    set_input_note(session, session::NoteKind::Information, "   ");
    EXPECT_FALSE(session.attach_status);

    session.attachments = {pdf("a.pdf", 4), pdf("b.pdf", 4)};
    set_input_note(session, session::NoteKind::Warning, "one refused");
    // The note outlives this removal because one attachment remains, and "b.pdf" moves to index 0.
    // Removing the last one clears the note too.
    remove_attachment(session, 0);
    EXPECT_TRUE(session.attach_status);
    EXPECT_EQ(session.attachments[0].name, "b.pdf");
    remove_attachment(session, 0);
    EXPECT_FALSE(session.attach_status);
}

struct RowWindow {
    qov::ui::HeadlessContext ui{ImVec2(800, 300)};
    session::AgentSession session;
    // The row is 56 tall, the height computed for a row with attachments.
    qov::ui::Rect row{ImVec2(0, 100), ImVec2(800, 156)};
    void draw(qov::ui::Frame& f) {
        if (f.begin_area(qov::ui::area("panel").at(ImVec2(0, 0)).sized(ImVec2(800, 300))))
            draw_attachment_row(f, session, row, 800, true);
        // The area is ended whether or not beginning it returned true.
        f.end_area();
    }
    void frame() { ui.frame([&](qov::ui::Frame& f) { draw(f); }); }
    void click(ImVec2 at) { ui.click(at, [&](qov::ui::Frame& f) { draw(f); }); }
};

TEST(AttachmentRow, ChipsShowAndCloseAndTheNoteGoesWithTheLast) {
    RowWindow window;
    window.session.attachments = {image("shot.png", 96, 48)};
    set_input_note(window.session, session::NoteKind::Warning, "notes.exe: not an image or PDF");
    window.frame();
    // One drawn frame is enough to turn the preview into a texture, which the attachment then
    // holds.
    EXPECT_EQ(window.ui.live_textures(), 1);
    EXPECT_TRUE(window.session.attachments[0].preview_texture);
    // The close button sits on the thumbnail's top-right corner: 16 + 88, 4 px below the row's top.
    window.click(ImVec2(16 + 88 - 1, 100 + 4 + 1));
    EXPECT_TRUE(window.session.attachments.empty());
    EXPECT_FALSE(window.session.attach_status);
}

TEST(AttachmentRow, ImageWithoutPreviewTakesNoRoom) {
    RowWindow window;
    window.session.attachments = {image("bad.png", 0, 0), pdf("doc.pdf", 2048)};
    float chip_right = 0;
    // Text can be measured only through a frame, so the chip's right edge is computed in the same
    // frame that first draws the row.
    window.ui.frame([&](qov::ui::Frame& f) {
        chip_right = 16 + f.text_extent(qov::ui::FontFamily::Proportional, 11, "doc.pdf  \xC2\xB7  2 KB").x + 40;
        window.draw(f);
    });
    EXPECT_EQ(window.ui.live_textures(), 0);
    // The document chip stands first, so its close button closes it.
    window.click(ImVec2(chip_right - 1, 100 + 26 - 15 + 1));
    ASSERT_EQ(window.session.attachments.size(), 1u);
    // The PDF is second in the session but drawn first, so the close button has to remove the
    // attachment by its session index and not by its place on screen.
    EXPECT_EQ(window.session.attachments[0].name, "bad.png");
}

TEST(AttachmentRow, NoteCloseButtonClearsIt) {
    RowWindow window;
    set_input_note(window.session, session::NoteKind::Information, "x");
    float right = 0;
    window.ui.frame([&](qov::ui::Frame& f) {
        // The close button follows the text, so its position depends on the measured width of the
        // note.
        right = 20 + f.text_extent(qov::ui::FontFamily::Proportional, 11, "x").x;
        window.draw(f);
    });
    window.click(ImVec2(right + 11, 100 + 4 + 7));
    EXPECT_FALSE(window.session.attach_status);
}

} // namespace
} // namespace qov::agent::ui::input
