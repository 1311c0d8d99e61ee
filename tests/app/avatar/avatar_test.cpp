// tests/app/avatar/avatar_test.cpp
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/src/agent/convo/store.hpp"
#include "app/src/avatar/avatar.hpp"
#include "app/src/avatar/picture.hpp"
#include "app/src/core/directories.hpp"
#include "tests/app/scoped_env.hpp"
#include "tests/support/isolated_home.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::avatar {
namespace {

namespace fs = std::filesystem;

// Checks saving, shrinking, choosing, removing and caching of account photos. The fixtures are
// drawn once with ImageMagick into a directory the suite shares. Tests then save one of them,
// decode what landed on disk with picture_of, and measure it against ImageMagick's own crop or
// resize with difference. The fixture's save helper writes to one fixed account, so each save
// replaces the photo before it, and a test that needs an earlier photo makes it itself. The cache
// test instead moves the global current account between two ids and clears it at the end.
std::string run(const std::string& command) {
    std::string out;
    // If the shell cannot be started the result is an empty string. The exit status is dropped, so
    // callers judge by the text, and error output is merged in so that a failed comparison shows
    // it.
    if (std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

Picture picture_of(const fs::path& file) {
    // An undecodable file fails the test but does not stop it: the caller gets a default Picture.
    std::optional<Picture> picture = decode_picture(test::read_file(file));
    EXPECT_TRUE(picture) << file;
    return picture.value_or(Picture{});
}

// Mean and largest difference of two pictures of one size, over every channel.
struct Difference {
    double mean = 0;
    int largest = 0;
};
Difference difference(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    Difference d;
    // Without this return, unequal sizes would index past the shorter buffer and empty ones would
    // divide by zero. 255 is the widest gap an 8-bit channel can have, so the result exceeds every
    // limit used by the tests.
    if (a.rgba.size() != b.rgba.size() || a.rgba.empty()) return {255, 255};
    double total = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        const int gap = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        total += gap;
        d.largest = std::max(d.largest, gap);
    }
    // Averaged over channel values, not pixels: a single pixel that is off by 4 in red alone gives
    // a mean of 1 and a largest of 4.
    d.mean = total / static_cast<double>(a.rgba.size());
    return d;
}

// A PNG signature and IHDR chunk claiming a size, without pixel data: all
// that the size check reads.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    // The explicit length keeps the zero bytes, which would otherwise end the string: 8 bytes of
    // signature, 4 of chunk length (13) and 4 of chunk type.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores sizes with the high byte first, so 20000 (0x4E20) becomes 00 00 4E 20.
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift & 0xFF));
    // Bit depth 8 and colour type 6 (RGBA), three zero method bytes, then four zero bytes in the
    // place of the checksum.
    bytes += std::string("\x08\x06\0\0\0\0\0\0\0", 9);
    return bytes;
}

}  // namespace

// googletest finds this through the namespace of AvatarOutcome, so it has to stand outside the
// unnamed namespaces around it.
void PrintTo(const AvatarOutcome& outcome, std::ostream* out) { *out << (outcome.ok ? "ok " : "failed ") << outcome.text; }

namespace {

class AvatarFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Allocated before the fixtures are made, so the teardown has a directory to delete even
        // when ImageMagick fails.
        dir = new test::TempDir;
        // wide.png is 500 + 3000 + 500 columns, so its centred square starts at column 500;
        // small.png is 50 + 100 + 50, so its square starts at 50. exact.png is padded to 5 * 1024
        // * 1024 bytes and over.png to one byte more.
        const bool made = test::make_fixtures_once(
            // Red and blue bands outside the centred square, a detailed middle.
            "convert -size 500x3000 xc:red \\( -size 3000x3000 radial-gradient:yellow-green -fill black"
            "    -draw 'circle 1500,1500 1500,1000' -fill white -draw 'rectangle 200,200 900,700' \\)"
            "    -size 500x3000 xc:blue +append -depth 8 wide.png"
            " && convert -size 50x100 xc:red \\( -size 100x100 gradient:yellow-green \\) -size 50x100 xc:blue +append"
            "    small.png"
            " && convert -size 300x200 -seed 3 plasma:fractal photo.jpg && cp photo.jpg jpeg-named.png"
            " && cp small.png CAPITALS.PNG && cp small.png picture.bmp && cp small.png no-extension"
            " && echo 'just some notes' > notes.png"
            " && convert -delay 10 -size 64x64 xc:red xc:blue -loop 0 animated.gif"
            " && convert -size 1000x1000 -seed 11 plasma:fractal \\( -size 1000x1000 pattern:checkerboard \\)"
            "    -compose multiply -composite -type TrueColor -depth 8 detail.png"
            " && convert detail.png -filter Lanczos -resize 256x256 -depth 8 detail-reference.png"
            " && convert wide.png -crop 3000x3000+500+0 +repage -filter Lanczos -resize 256x256 -depth 8 wide-reference.png"
            " && cp small.png exact.png && truncate -s 5242880 exact.png"
            " && cp small.png over.png && truncate -s 5242881 over.png",
            dir->path());
        ASSERT_TRUE(made) << "ImageMagick makes the fixtures";
        // These claim 400 million, exactly 50 million and 50,010,000 pixels, while each file is
        // only 33 bytes long.
        dir->write("huge.png", png_header(20000, 20000));
        dir->write("cap.png", png_header(10000, 5000));
        dir->write("over-cap.png", png_header(10000, 5001));
    }
    static void TearDownTestSuite() { delete dir; }
    static fs::path file(const char* name) { return dir->path() / name; }
    // Static because googletest builds a new fixture object for each test, while the images must
    // last for the whole suite.
    static inline test::TempDir* dir = nullptr;

    AvatarOutcome save(const char* name) { return save_avatar_image(file(name), "0123456789abcdef"); }
    fs::path saved() const { return avatar_path("0123456789abcdef"); }
};

// The reference was cropped at column 500 and then resized with Lanczos, so a wrong crop and a
// wrong filter both show up as pixel differences.
TEST_F(AvatarFiles, TheCentredSquareIsShrunkLikeImageMagicksLanczos) {
    ASSERT_EQ(save("wide.png"), (AvatarOutcome{true, "Photo updated"}));
    EXPECT_EQ(saved(), core::data_dir() / "accounts" / "0123456789abcdef" / "avatar.png");
    EXPECT_EQ(run("identify -format '%m %wx%h %[channels] %z' " + saved().string()), "PNG 256x256 srgba 8");
    const Picture stored = picture_of(saved());
    const Difference d = difference(stored, picture_of(file("wide-reference.png")));
    // Catmull-Rom is already 9 away at the circle's edge; rounding alone is 1.
    EXPECT_LT(d.mean, 0.5) << "not the square from column 500, or not Lanczos3";
    EXPECT_LE(d.largest, 2);
    for (int y = 0; y < 256; ++y) {
        // A row is 256 * 4 = 1024 bytes, and the last pixel starts 1020 bytes after the first.
        const std::uint8_t* left = &stored.rgba[static_cast<std::size_t>(y) * 256 * 4];
        const std::uint8_t* right = left + 255 * 4;
        ASSERT_FALSE(left[0] > 250 && left[1] < 5 && left[2] < 5) << "the red band leaked in at row " << y;
        ASSERT_FALSE(right[2] > 250 && right[0] < 5 && right[1] < 5) << "the blue band leaked in at row " << y;
    }

    ASSERT_TRUE(save("small.png").ok);
    const Picture small = picture_of(saved());
    EXPECT_EQ(small.width, 100) << "a square under 256 is never enlarged";
    // "ok" is printed only if convert succeeds, and the exact comparison below also fails on any
    // warning in the merged output.
    const std::string cropped = run("cd " + dir->path().string() + " && convert small.png -crop 100x100+50+0 +repage crop.png && echo ok");
    ASSERT_EQ(cropped, "ok\n");
    // Nothing is resampled at this size, so the pixels must be identical, not merely close.
    EXPECT_EQ(difference(small, picture_of(file("crop.png"))).largest, 0) << "not the square from column 50";
}

TEST_F(AvatarFiles, Lanczos3StaysCloseToImageMagickOnFineDetail) {
    // Calls the resizer directly, without crop or file saving, so a failure here points at the
    // filter itself.
    const Picture ours = lanczos3_resize(picture_of(file("detail.png")), 256, 256);
    const Difference d = difference(ours, picture_of(file("detail-reference.png")));
    EXPECT_LT(d.mean, 0.5);
    EXPECT_LE(d.largest, 2);
}

TEST_F(AvatarFiles, ChecksComeInTheirOrderAndAFailureKeepsTheEarlierPhoto) {
    ASSERT_TRUE(save("photo.jpg").ok);
    const std::string before = test::read_file(saved());
    struct Case {
        const char* file;
        std::string outcome;
    };
    // Each file isolates one check: over.png and picture.bmp hold a valid PNG, so only the size or
    // the extension can refuse them, while notes.png has a good extension and size but contains
    // text.
    const Case kRefused[] = {
        {"missing.png", "Couldn't read that file (No such file or directory)"},
        {"over.png", "That image is 5.0 MB — the limit is 5 MB."},
        {"picture.bmp", "Unsupported format — use png, jpg, webp or gif."},
        {"no-extension", "Unsupported format — use png, jpg, webp or gif."},
        {"notes.png", "That isn't a valid image."},
        {"huge.png", "That image is too large to open."},
        {"over-cap.png", "That image is too large to open."},
        {"cap.png", "That isn't a valid image."},  // 50 MP exactly passes the size check, then has no pixels
    };
    for (const Case& c : kRefused) {
        EXPECT_EQ(save(c.file), (AvatarOutcome{false, c.outcome})) << c.file;
        EXPECT_EQ(test::read_file(saved()), before) << c.file << " touched the earlier photo";
    }
    // animated.gif has to stay last, because the checks below read the photo it leaves.
    // jpeg-named.png holds JPEG data, so the contents decide the decoder, not the name.
    for (const char* accepted : {"exact.png", "CAPITALS.PNG", "jpeg-named.png", "animated.gif"})
        EXPECT_EQ(save(accepted), (AvatarOutcome{true, "Photo updated"})) << accepted;
    const Picture first_frame = picture_of(saved());
    EXPECT_EQ(first_frame.width, 64);
    // The first frame is red and the second blue, so red at 255 with blue at 0 can only be the
    // first.
    EXPECT_EQ(first_frame.rgba[0], 255) << "an animated GIF keeps its first frame";
    EXPECT_EQ(first_frame.rgba[2], 0);
}

TEST_F(AvatarFiles, TheTestVariableStandsInForTheDialogAndRemovalIsIdempotent) {
    test::ScopedEnv env;
    // The padding checks that spaces around the path are trimmed.
    env.set("QOV_TEST_AVATAR", "  " + file("photo.jpg").string() + "  ");
    EXPECT_EQ(choose_avatar("0123456789abcdef"), (AvatarOutcome{true, "Photo updated"}));
    EXPECT_EQ(picture_of(saved()).width, 200);

    // A blank value counts as unset, so the call goes on to the dialog; a PATH holding only an
    // empty directory then makes sure no zenity is found.
    env.set("QOV_TEST_AVATAR", "   ");
    const test::TempDir no_programs;
    env.set("PATH", no_programs.path().string());
    EXPECT_EQ(choose_avatar("0123456789abcdef"),
              (AvatarOutcome{false, "The file dialog needs zenity — install it, or set QOV_TEST_AVATAR."}));

    EXPECT_EQ(remove_avatar("0123456789abcdef"), (AvatarOutcome{true, "Photo removed"}));
    EXPECT_FALSE(fs::exists(saved()));
    EXPECT_EQ(remove_avatar("0123456789abcdef"), (AvatarOutcome{true, "Photo removed"})) << "already gone";
}

TEST(AvatarRow, TheOutcomeLineFollowsTheWorker) {
    std::optional<platform::Receiver<AvatarOutcome>> rx;
    // Starts with an old message so that clearing it can be seen.
    std::optional<AvatarOutcome> status = AvatarOutcome{false, "earlier"};
    {
        auto [sender, receiver] = platform::make_channel<AvatarOutcome>();
        rx = std::move(receiver);
        EXPECT_TRUE(take_avatar_outcome(rx, status)) << "nothing yet: still running";
        // Sent before the sender leaves scope, so the outcome must still arrive after the channel
        // has closed.
        sender.send({true, ""});
    }
    EXPECT_FALSE(take_avatar_outcome(rx, status));
    EXPECT_FALSE(rx);
    EXPECT_FALSE(status) << "a cancelled dialog clears the line";
    {
        // This sender is destroyed without sending, as when a worker dies; the closed channel has
        // to be reported rather than waited on for ever.
        auto [sender, receiver] = platform::make_channel<AvatarOutcome>();
        rx = std::move(receiver);
    }
    EXPECT_FALSE(take_avatar_outcome(rx, status));
    EXPECT_EQ(status, (AvatarOutcome{false, "The photo picker stopped unexpectedly."}));
}

// Frames of the cache until `done`, as the UI thread would ask.
bool poll_until(const std::function<bool(const AvatarShown&)>& done) {
    // Asks before it sleeps, so a ready photo returns at once; the 30 seconds only bound a load
    // that never finishes.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < end;) {
        if (done(avatar_for_frame())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_F(AvatarFiles, TheCacheIsKeptPerAccount) {
    const std::string ada = "00000000000000aa", bob = "00000000000000bb";
    ASSERT_TRUE(save_avatar_image(file("wide.png"), ada).ok);
    // Makes sure the second account has no photo left from earlier.
    remove_avatar_file(avatar_path(bob));
    agent::convo::set_current_account(ada);
    ASSERT_TRUE(poll_until([](const AvatarShown& s) { return s.picture != nullptr; }));
    EXPECT_EQ(avatar_for_frame().texture_name, "avatar:" + ada);
    EXPECT_EQ(avatar_for_frame().picture->width, 256);

    agent::convo::set_current_account(bob);
    EXPECT_FALSE(avatar_for_frame().picture) << "another account's photo is shown at once";
    // Bob's load ends Missing: nothing to show, and no new loader each frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(avatar_for_frame().picture);

    agent::convo::set_current_account(ada);
    ASSERT_TRUE(poll_until([](const AvatarShown& s) { return s.picture != nullptr; })) << "switching back loads it again";

    ASSERT_TRUE(save_avatar_image(file("small.png"), ada).ok);
    invalidate_avatar_cache();
    // Waits for width 100, not just for a picture, since the old 256-wide one would also pass a
    // null check.
    ASSERT_TRUE(poll_until([](const AvatarShown& s) { return s.picture && s.picture->width == 100; }))
        << "an invalidation reads the new photo";
    // The current account is global, so it is cleared for the tests that follow.
    agent::convo::set_current_account(std::nullopt);
}

} // namespace
} // namespace qov::avatar
