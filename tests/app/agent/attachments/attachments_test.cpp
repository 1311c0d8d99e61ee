// tests/app/agent/attachments/attachments_test.cpp
#include "app/src/agent/attachments/attachments.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/src/agent/attachments/file_dialog.hpp"
#include "platform/src/base64.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::attachments {
namespace {

namespace fs = std::filesystem;

// Returns only what the command writes to standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers judge success by the text.
std::string run(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Test images made by ImageMagick and cwebp, once for all the test programs
// of a run.
class AttachmentsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = new test::TempDir;
        // The && chain stops at the first tool that fails. Some names disagree with their contents
        // on purpose: jpeg-named.png holds a JPEG, gif-named.png a GIF and fake.pdf plain text.
        // report.PDF is a copy of doc.pdf under an upper-case extension, and pipe.png is a FIFO
        // without a writer, on which a plain blocking open for reading would wait.
        const bool made = test::make_fixtures_once(
            "convert -size 2000x1000 xc:'rgba(255,0,0,0.5)' alpha.png"
            " && convert -size 3000x2000 gradient:red-blue big.jpg"
            " && convert -size 1000x800 gradient:green-white small.jpg"
            " && convert -size 300x200 gradient:yellow-black still.gif"
            " && convert -size 8000x7000 xc:white huge.png"
            " && cp small.jpg jpeg-named.png"
            " && cp still.gif gif-named.png"
            " && convert -size 640x480 gradient:blue-white source.png && cwebp -quiet source.png -o photo.webp"
            " && convert -size 640x480 plasma:fractal -type TrueColor noisy.png"
            " && qpdf --empty doc.pdf && cp doc.pdf report.PDF"
            " && echo 'hello, not a pdf' > fake.pdf && echo notes > notes.txt && mkfifo pipe.png",
            temp->path());
        ASSERT_TRUE(made) << "ImageMagick, cwebp and qpdf make the fixtures";
    }
    static void TearDownTestSuite() { delete temp; }

    static fs::path file(const char* name) { return temp->path() / name; }

    // `identify` on the bytes the model would get.
    static std::string identify(const Attachment& attachment) {
        const std::optional<std::string> bytes = platform::base64_decode(attachment.data);
        // This text matches no expected size and format, so undecodable data fails the caller's
        // comparison with a readable reason.
        if (!bytes) return "not base64";
        const fs::path sent = temp->write("sent.bin", *bytes);
        // Prints width, height, format and quality, such as "1568 1045 JPEG 85". With 2>&1 an
        // error from identify lands in the result and shows up in the failed comparison.
        return run("identify -format '%w %h %m %Q' " + sent.string() + " 2>&1");
    }

    // Static because GoogleTest builds a new fixture object for each test, while the files are
    // made once for the suite.
    static test::TempDir* temp;
};
test::TempDir* AttachmentsTest::temp = nullptr;

// Takes the paths as one ':'-separated string through QOV_TEST_ATTACH, which stands in for the
// user's choice in the dialog. `env` stays in scope until the batch has been received. If none
// arrives, the failure is recorded and an empty batch returned, so the caller's own checks still
// run.
AttachBatch attach_through_the_dialog_thread(const std::string& listed, std::size_t allowed, PdfPolicy pdfs) {
    test::ScopedEnv env;
    env.set("QOV_TEST_ATTACH", listed);
    platform::Receiver<AttachBatch> receiver = spawn_attach_dialog(allowed, kAttachmentBudgetChars, pdfs);
    platform::RecvResult<AttachBatch> batch = receiver.recv();
    EXPECT_TRUE(batch);
    return batch ? std::move(*batch) : AttachBatch{};
}

// Sends one file of each kind through a single batch. The long side is limited to 1568: 3000×2000
// becomes 1568×1045, as 2000 · 1568 / 3000 is 1045.3. Files already within the limit keep their
// own bytes, except GIFs, which become PNGs.
TEST_F(AttachmentsTest, ImagesAreKeptResizedOrReencodedByWhatTheyAre) {
    struct Case {
        const char* name;
        const char* media_type;
        const char* size_and_format;  // as identify prints them
        bool is_own_bytes;            // else re-encoded: a JPEG of ours has quality 85
    };
    const Case cases[] = {
        {"alpha.png", "image/png", "1568 784 PNG", false},
        {"big.jpg", "image/jpeg", "1568 1045 JPEG", false},
        {"small.jpg", "image/jpeg", "1000 800 JPEG", true},
        {"still.gif", "image/png", "300 200 PNG", false},  // a decoded GIF has alpha
        {"jpeg-named.png", "image/jpeg", "1000 800 JPEG", true},
        {"gif-named.png", "image/png", "300 200 PNG", false},
        {"photo.webp", "image/webp", "640 480 WEBP", true},
    };
    std::string listed;
    for (const Case& c : cases) listed += (listed.empty() ? "" : ":") + file(c.name).string();
    const AttachBatch batch = attach_through_the_dialog_thread(listed, 10, PdfPolicy::Allowed);
    // Has to be an ASSERT: the loop below indexes the attachments by case number, and so also
    // relies on the batch keeping the order of the list.
    ASSERT_EQ(batch.attachments.size(), std::size(cases)) << testing::PrintToString(batch.errors);
    EXPECT_TRUE(batch.errors.empty()) << testing::PrintToString(batch.errors);
    // Only resizing is reported; the two GIFs turned into PNGs leave no note.
    EXPECT_EQ(batch.notes, (std::vector<std::string>{
                               "alpha.png: resized 2000×1000 → 1568×784 to fit the model's image limit",
                               "big.jpg: resized 3000×2000 → 1568×1045 to fit the model's image limit"}));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Attachment& attachment = batch.attachments[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attachment.name, c.name);
        EXPECT_EQ(attachment.media_type, c.media_type);
        const std::string identified = identify(attachment);
        // The last space splits off the quality: "1568 1045 JPEG 85" is compared as "1568 1045
        // JPEG".
        EXPECT_EQ(identified.substr(0, identified.rfind(' ')), c.size_and_format);
        // Only big.jpg gets here. A JPEG passed through unchanged has whatever quality its source
        // had, so that is not checked.
        if (!c.is_own_bytes && std::string(c.media_type) == "image/jpeg") EXPECT_EQ(identified.substr(identified.rfind(' ')), " 85");
        // Checked in both directions: a needless re-encoding fails as much as a missing one.
        EXPECT_EQ(platform::base64_decode(attachment.data) == test::read_file(file(c.name)), c.is_own_bytes);
        // The size is that of the file on disk, also when the data sent was resized or re-encoded.
        EXPECT_EQ(attachment.byte_size, fs::file_size(file(c.name)));
        EXPECT_FALSE(attachment.is_pdf);
        EXPECT_LE(std::max(attachment.preview_width, attachment.preview_height), 96u);
        // Four bytes a pixel without row padding: the 96×48 preview of alpha.png takes 18432
        // bytes.
        EXPECT_EQ(attachment.preview.size(), std::size_t{attachment.preview_width} * attachment.preview_height * 4);
    }
    EXPECT_EQ(batch.attachments[0].preview_width, 96u);
    EXPECT_EQ(batch.attachments[0].preview_height, 48u);
}

TEST_F(AttachmentsTest, RefusalsNameTheFileAndTheReason) {
    const auto started = std::chrono::steady_clock::now();
    // The order here is the order of the errors below. The trailing "::" adds two empty paths,
    // which have no file name and are therefore reported as "image".
    const AttachBatch batch = attach_through_the_dialog_thread(
        file("huge.png").string() + ":" + file("pipe.png").string() + ":" + file("fake.pdf").string() + ":" +
            file("notes.txt").string() + ":" + file("missing.png").string() + ":" + file("doc.pdf").string() + ":" +
            file("report.PDF").string() + "::",
        10, PdfPolicy::Allowed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "the FIFO never blocks";
    // 8000 · 7000 is 56 million pixels, over the limit of 50. A refused file does not end the
    // batch: the two PDFs listed among the refusals are still attached.
    EXPECT_EQ(batch.errors, (std::vector<std::string>{
                                "huge.png: 8000×7000 is too many pixels to open (56 MP — max 50 MP)",
                                "pipe.png: can't read file (not a regular file)",
                                "fake.pdf: not a valid PDF (no %PDF header)",
                                "notes.txt: unsupported format — use png, jpg, webp, gif, or pdf",
                                "missing.png: can't read file (No such file or directory)",
                                "image: can't read file (No such file or directory)",
                                "image: can't read file (No such file or directory)",
                            }));
    ASSERT_EQ(batch.attachments.size(), 2u);
    for (const Attachment& pdf : batch.attachments) {
        EXPECT_TRUE(pdf.is_pdf);
        EXPECT_EQ(pdf.media_type, "application/pdf");
        // Both attachments can be compared with doc.pdf, since report.PDF is a copy of it.
        EXPECT_EQ(platform::base64_decode(pdf.data), test::read_file(file("doc.pdf")));
        EXPECT_EQ(pdf.preview_width, 0u);
    }

    // The same file that was just accepted is refused once the policy says so, which shows that
    // the policy and not the content decides.
    const AttachBatch images_only = attach_through_the_dialog_thread(file("doc.pdf").string(), 10, PdfPolicy::Refused);
    EXPECT_EQ(images_only.errors,
              (std::vector<std::string>{"doc.pdf: this model can't read PDFs — switch to a Claude model or `auto`"}));
}

TEST_F(AttachmentsTest, TwelveFilesWhenTenAreAllowed) {
    std::vector<fs::path> paths;
    // Repeated paths are not merged: each one takes a place of its own, so ten entries for the
    // same file use up the limit.
    for (int i = 0; i < 12; ++i) paths.push_back(file("small.jpg"));
    // A different name in the last place shows that the files beyond the limit are refused in
    // order, each under its own name.
    paths[11] = file("photo.webp");
    const AttachBatch batch = load_attachments(paths, 10, kAttachmentBudgetChars, PdfPolicy::Allowed);
    EXPECT_EQ(batch.attachments.size(), 10u);
    EXPECT_EQ(batch.errors, (std::vector<std::string>{"small.jpg: skipped — at most 10 images per message",
                                                      "photo.webp: skipped — at most 10 images per message"}));

    std::vector<Attachment> pending;
    // The batch is const, so its attachments are still there to be measured after `pending` has
    // taken them. The two errors are joined into one line of text.
    const AttachNote note = take_attach_batch(pending, batch);
    EXPECT_EQ(note.text, "small.jpg: skipped — at most 10 images per message  ·  "
                         "photo.webp: skipped — at most 10 images per message");
    EXPECT_TRUE(note.warning);
    EXPECT_EQ(remaining_attachment_count(pending), 0u);
    // The budget is counted in base64 characters, not in file bytes. All ten attachments come from
    // the same file, so ten times the first one's length is the total.
    EXPECT_EQ(remaining_attachment_budget(pending), kAttachmentBudgetChars - 10 * batch.attachments[0].data.size());
}

TEST_F(AttachmentsTest, TheBudgetDecidesBetweenOwnBytesReencodingAndRefusal) {
    // The length of padded base64: every started group of three bytes takes four characters, so
    // 100 bytes give 4 · (102 / 3) = 136.
    const std::size_t own = 4 * ((fs::file_size(file("noisy.png")) + 2) / 3);
    // A budget of exactly this length is enough; the limit is inclusive.
    Result<Attachment, std::string> fits = load_attachment(file("noisy.png"), "noisy.png", own, PdfPolicy::Refused);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->data.size(), own);
    // One character short: a PNG without alpha is re-encoded as a JPEG.
    Result<Attachment, std::string> reencoded = load_attachment(file("noisy.png"), "noisy.png", own - 1, PdfPolicy::Refused);
    ASSERT_TRUE(reencoded) << reencoded.error();
    EXPECT_EQ(reencoded->media_type, "image/jpeg");
    // The size is unchanged at 640×480: only the format was given up to meet the budget.
    EXPECT_EQ(identify(*reencoded), "640 480 JPEG 85");
    // 100 base64 characters hold 75 bytes, too few for any JPEG of this picture, so re-encoding
    // cannot help and the refusal is reached.
    Result<Attachment, std::string> refused = load_attachment(file("small.jpg"), "small.jpg", 100, PdfPolicy::Refused);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "attachment batch too large — remove an image or attach smaller ones");
    Result<Attachment, std::string> pdf = load_attachment(file("doc.pdf"), "doc.pdf", 10, PdfPolicy::Allowed);
    ASSERT_FALSE(pdf);
    // The PDF is far below a tenth of a megabyte, so its size rounds to 0.0 in the message.
    EXPECT_EQ(pdf.error(), "0.0 MB is more than this message has room for — send it on its own, or attach a smaller file");
}

TEST_F(AttachmentsTest, TheViewImageToolAndTheTranscriptThumbnail) {
    Result<turn::ImageForTool, turn::Refusal> image = load_image_for_tool(file("big.jpg"), kToolImageBudgetChars);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->file_name, "big.jpg");
    EXPECT_EQ(image->media_type, "image/jpeg");
    // The wording is that of the batch's note without the leading file name, which the result
    // carries in `file_name`.
    EXPECT_EQ(image->note, "resized 3000×2000 → 1568×1045 to fit the model's image limit");
    // This call takes no PDF policy: a PDF is refused with the same text that PdfPolicy::Refused
    // gives.
    Result<turn::ImageForTool, turn::Refusal> pdf = load_image_for_tool(file("doc.pdf"), kToolImageBudgetChars);
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error().text, "this model can't read PDFs — switch to a Claude model or `auto`");

    Result<Attachment, std::string> alpha = load_attachment(file("alpha.png"), "alpha.png", kAttachmentBudgetChars, PdfPolicy::Refused);
    ASSERT_TRUE(alpha);
    const EncodedImage thumbnail = attachment_thumbnail_png(*alpha);
    EXPECT_EQ(thumbnail.media_type, "image/png");
    // `identify` reads nothing but `data`, so the other fields can stay unset. The ten characters
    // compared end before the quality.
    EXPECT_EQ(identify({.data = thumbnail.data}).substr(0, 10), "96 48 PNG ");
    Attachment cut = *alpha;
    // One byte short, the pixels no longer match 96 · 48 · 4, and the thumbnail must come back
    // empty instead of being encoded from a buffer that is too small.
    cut.preview.pop_back();
    EXPECT_EQ(attachment_thumbnail_png(cut).data, "");
}

// 36 megapixels pass the pixel check, but at 16 bits and four channels the
// decoder would need 288 MB: refused before decoding.
TEST_F(AttachmentsTest, AnImageBeyondTheDecoderMemoryLimitIsRefused) {
    const std::string dir = temp->path().string();
    // `run` drops the exit status, so the echoed "made" is the proof that convert succeeded. The
    // two png defines force 16-bit RGBA, on which the memory figure above depends.
    ASSERT_EQ(run("cd " + dir + " && convert -size 6000x6000 xc:'rgba(10,20,30,0.5)' -depth 16 -define png:bit-depth=16 -define png:color-type=6 deep16.png && echo made"),
              "made\n");
    Result<Attachment, std::string> deep = load_attachment(file("deep16.png"), "deep16.png", kAttachmentBudgetChars,
                                                           PdfPolicy::Refused);
    ASSERT_FALSE(deep);
    // The decoder's refusal is reported as an invalid image, unlike the pixel check, whose message
    // gives the dimensions.
    EXPECT_EQ(deep.error(), "not a valid image");
}

TEST(FileDialog, FiltersOfferBothLetterCases) {
    FileDialog dialog{.title = "Attach images", .allows_multiple = true};
    // The dialog is moved in and handed back, so the result has to be assigned. Filters appear in
    // the order they were added.
    dialog = add_file_filter(std::move(dialog), "Images", {"png", "jpg"});
    dialog = add_file_filter(std::move(dialog), "Documents", {"pdf"});
    // Each argument is an element of its own, so the spaces in the title and the filters need no
    // shell quoting. The newline separator replaces zenity's default '|'.
    EXPECT_EQ(zenity_arguments(dialog),
              (std::vector<std::string>{"zenity", "--file-selection", "--title=Attach images", "--separator=\n",
                                        "--multiple", "--file-filter=Images | *.png *.PNG *.jpg *.JPG",
                                        "--file-filter=Documents | *.pdf *.PDF"}));
}

TEST(FileDialog, WithoutZenityTheBatchSaysWhatToInstall) {
    test::ScopedEnv env;
    env.set("QOV_TEST_ATTACH", "  ");  // blank: the dialog is shown
    // With no usable directory in PATH, zenity cannot be found even on a machine that has it.
    env.set("PATH", "/nonexistent");
    platform::Receiver<AttachBatch> receiver = spawn_attach_dialog(10, kAttachmentBudgetChars, PdfPolicy::Allowed);
    platform::RecvResult<AttachBatch> batch = receiver.recv();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->errors,
              (std::vector<std::string>{"The file dialog needs zenity — install it, or set QOV_TEST_ATTACH."}));
    EXPECT_TRUE(batch->attachments.empty());
}

TEST(FileDialog, AFailingDialogSaysItFailedAndACancelAttachesNothing) {
    test::TempDir bin;
    const fs::path zenity = bin.write("zenity", "#!/bin/sh\necho \"$QOV_FAKE_ZENITY_ERR\" >&2\nexit \"$QOV_FAKE_ZENITY_STATUS\"\n");
    ::chmod(zenity.c_str(), 0755);
    struct Case {
        const char* status;
        const char* err;
        std::vector<std::string> errors;
    };
    // Text on standard error is quoted in the message; without any, the exit status is named. In
    // the second case echo still writes a newline, so blank output has to count as none. Status 1
    // without text is the user's cancel and gives no error at all.
    const Case cases[] = {
        {"255", "cannot open display: :99", {"The file dialog failed — cannot open display: :99"}},
        {"5", "", {"The file dialog failed — zenity exited with status 5"}},
        {"1", "", {}},  // Cancel
    };
    for (const Case& c : cases) {
        test::ScopedEnv env;
        env.set("QOV_TEST_ATTACH", "  ");
        env.set("PATH", bin.path().string() + ":/usr/bin:/bin");
        env.set("QOV_FAKE_ZENITY_STATUS", c.status);
        env.set("QOV_FAKE_ZENITY_ERR", c.err);
        platform::Receiver<AttachBatch> receiver = spawn_attach_dialog(10, kAttachmentBudgetChars, PdfPolicy::Allowed);
        platform::RecvResult<AttachBatch> batch = receiver.recv();
        ASSERT_TRUE(batch);
        EXPECT_EQ(batch->errors, c.errors) << "status " << c.status;
        EXPECT_TRUE(batch->attachments.empty());
    }
}

} // namespace
} // namespace qov::agent::attachments
