// tests/update/update_apply_test.cpp
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/signed_release.hpp"
#include "update/src/update_apply.hpp"

namespace qov::update {
namespace {

using namespace std::chrono_literals;
using test::ScriptedReply;
using test::SignedRelease;

// Follows an update from a published release to a started installer: reading checksum lines,
// hashing, checking the signature, downloading under a size cap, preparing, launching and clearing
// old scratch folders. The release tests change a SignedRelease with write, then checksum or sign
// where wanted, then publish, and hand its source to prepare_update through install(), which keeps
// the progress reports beside the result. The digest here is the SHA-256 of empty input, so it
// serves both as sample text for the parser and as the expected hash of an empty file.
const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(UpdateApply, ChecksumLines) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and char may be signed.
    std::string upper = kDigest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case { const char* name; std::string text; std::optional<std::string> digest; };
    // Each text is searched for setup.run, and nullopt means that no line gave a digest. A
    // malformed line is passed over without ending the search: with substr(1) the first line has
    // 63 digits, so the answer comes from the second.
    const Case kCases[] = {
        {"text mode", kDigest + "  setup.run\n", kDigest},
        {"binary mark", kDigest + " *setup.run\n", kDigest},
        {"several marks", kDigest + " **setup.run", kDigest},
        {"CRLF", "x  other\r\n" + kDigest + "  setup.run\r\n", kDigest},
        {"upper case kept as written", upper + "  setup.run\n", upper},
        {"63 digits, a later line still read", kDigest.substr(1) + "  setup.run\n" + kDigest + "  setup.run\n", kDigest},
        {"not hexadecimal", "g" + kDigest.substr(1) + "  setup.run\n", std::nullopt},
        {"blank lines skipped", "\n   \n\t\r\n" + kDigest + "  setup.run\n", kDigest},
        {"other name", kDigest + "  setup.run.old\n", std::nullopt},
        {"name case counts", kDigest + "  Setup.run\n", std::nullopt},
        {".sha256 without a name", kDigest + "\n", std::nullopt},
        {"tabs and further tokens", kDigest + "\tsetup.run extra\n", kDigest},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_checksum_line(c.text, "setup.run"), c.digest);
    }
}

TEST(UpdateApply, DigestAgreesWithSha256sum) {
    test::TempDir dir;
    std::string content;
    // The cast keeps the low eight bits, and since 7 is odd the content runs through all 256 byte
    // values before it repeats, zero included. For example i = 37 gives 259, stored as 3.
    for (int i = 0; i < 200'000; ++i) content += static_cast<char>(i * 7);  // several read chunks, an odd tail
    const auto file = dir.write("blob", content);
    // The tool prints the digest first and the file name after it, so the first 64 characters are
    // the hexadecimal digest.
    const std::string tool = test::run_tool({"sha256sum", "-b", file.string()});
    EXPECT_EQ(sha256_file(file).value(), tool.substr(0, 64));
    EXPECT_EQ(sha256_file(dir.write("empty", "")).value(), kDigest);
    // A file that can't be opened gives a failed result, not the digest of empty input.
    EXPECT_FALSE(sha256_file(dir / "missing"));
}

TEST(UpdateApply, SignatureIsCheckedWithTheGivenKey) {
    SignedRelease release;
    const std::string sums = release.read("SHA256SUMS");
    const std::string signature = release.read("SHA256SUMS.sig");
    // The signature file holds 64 raw bytes, not text, so dropping one byte below gives a wrong
    // length rather than a broken encoding.
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(is_signed_by(sums, signature, release.public_key));
    // The signature covers the exact bytes of the checksum file, so even a trailing space breaks
    // it.
    EXPECT_FALSE(is_signed_by(sums + " ", signature, release.public_key));
    EXPECT_FALSE(is_signed_by(sums, signature.substr(1), release.public_key));
    // A key that can't be decoded counts as a failed check and must not throw.
    EXPECT_FALSE(is_signed_by(sums, signature, "not base64"));
    // A second release has a key of its own, so an intact signature over intact text still fails
    // under it.
    SignedRelease other;
    EXPECT_FALSE(is_signed_by(sums, signature, other.public_key));
}

struct Install {
    std::vector<UpdateProgress> reports;
    // Starts as a failure, so a run that never assigns a result can't pass for a success.
    Result<PreparedUpdate> result = fail(ErrorKind::Other, "not run");
    // Gives an empty string on success, so a test that expects a refusal fails with a plain text
    // comparison if the update goes through.
    std::string error() const { return result ? std::string() : result.error().detail; }
};

Install install(const UpdateSource& source) {
    Install run;
    // The callback refers to the local run, so prepare_update may call it only until it returns.
    run.result = prepare_update(source, [&](const UpdateProgress& p) { run.reports.push_back(p); });
    return run;
}

bool is_empty_folder(const std::filesystem::path& folder) {
    // A refusal may come before the folder is made, so a missing one counts as empty. The
    // existence test has to come first, because is_empty throws on a missing path.
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
}

TEST(UpdateApply, VerifiedInstallerStaysInAPrivateFolder) {
    // This script is 25 bytes long, 10 for the first line and 15 for the second, which is the
    // total and the final count the download reports are checked against.
    SignedRelease release("#!/bin/sh\necho installer\n");
    test::TempDir cache;
    Install run = install(release.source(cache / "qov"));
    ASSERT_TRUE(run.result) << run.error();
    const std::filesystem::path folder = run.result->path.parent_path();
    // The scratch folder is a direct child of the cache folder, and the installer lies directly in
    // it.
    EXPECT_EQ(folder.parent_path(), cache / "qov");
    EXPECT_EQ(run.result->path.filename(), SignedRelease::kInstaller);
    EXPECT_EQ(test::read_file(run.result->path), "#!/bin/sh\necho installer\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "SHA256SUMS"));
    EXPECT_TRUE(std::filesystem::exists(folder / "SHA256SUMS.sig"));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the owner has full access,
    // group and others none.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    using Kind = UpdateProgress::Kind;
    // Five is the least a good run can send: Checking, Downloading, Verifying, Applying and Ready.
    // The indexes below rely on it.
    ASSERT_GE(run.reports.size(), 5u);
    EXPECT_EQ(run.reports.front().kind, Kind::Checking);
    EXPECT_EQ(run.reports[1].kind, Kind::Downloading);
    EXPECT_EQ(run.reports[1].total, std::optional<std::uint64_t>(25));
    // The last three are counted from the back because the number of Downloading reports depends
    // on how the data arrives.
    const std::vector<Kind> tail = {run.reports[run.reports.size() - 3].kind, run.reports[run.reports.size() - 2].kind,
                                    run.reports.back().kind};
    EXPECT_EQ(tail, (std::vector<Kind>{Kind::Verifying, Kind::Applying, Kind::Ready}));
    // The report just before Verifying is the last one of the download. With exactly five reports
    // it is the same one as reports[1].
    EXPECT_EQ(run.reports[run.reports.size() - 4].done, 25u) << "only the installer's download reports progress";

    // A second installation reuses the folder and overwrites what is there;
    // its checksum file has a blank line, CRLF and an upper-case digest.
    release.write(SignedRelease::kInstaller, "#!/bin/sh\necho second\n");
    release.checksum({SignedRelease::kInstaller});
    std::string sums = release.read("SHA256SUMS");
    // The checksum line starts with the digest, so its first 64 characters are exactly the part to
    // turn into upper case.
    for (std::size_t i = 0; i < 64; ++i) sums[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(sums[i])));
    // The final newline is cut off before CRLF is added, or the line would end twice.
    release.write("SHA256SUMS", "\r\n" + sums.substr(0, sums.size() - 1) + "\r\n");
    // Signing has to follow the rewrite, since the signature made for the earlier bytes no longer
    // fits.
    release.sign();
    release.publish();
    Install again = install(release.source(cache / "qov"));
    ASSERT_TRUE(again.result) << again.error();
    EXPECT_EQ(again.result->path, run.result->path);
    EXPECT_EQ(test::read_file(again.result->path), "#!/bin/sh\necho second\n");
}

TEST(UpdateApply, EveryRefusalLeavesNoFolder) {
    struct Case {
        const char* name;
        std::function<void(SignedRelease&)> change;
        const char* error;
    };
    // Each change breaks one thing in a release that would otherwise install, and the exact
    // message shows which check stopped it.
    const Case kCases[] = {
        {"tampered installer",
         [](SignedRelease& r) {
             // The checksum file isn't renewed, so its signature still holds and the refusal comes
             // from comparing the digest.
             r.write(SignedRelease::kInstaller, "#!/bin/sh\nrm -rf ~\n");
             r.publish();
         },
         "checksum mismatch — refusing to apply a corrupt download"},
        {"tampered checksum file",
         [](SignedRelease& r) {
             // Written without signing again. The digest is wrong for the installer too, so the
             // expected message also shows that the signature is checked before the digest.
             r.write("SHA256SUMS", std::string(64, '0') + " *" + SignedRelease::kInstaller + "\n");
             r.publish();
         },
         "the release signature doesn't match — refusing to apply this download"},
        {"signed by a foreign key",
         [](SignedRelease& r) {
             // The checksums are right and properly signed, but with a key other than the one the
             // source carries.
             r.checksum({SignedRelease::kInstaller}, r.foreign_key());
             r.publish();
         },
         "the release signature doesn't match — refusing to apply this download"},
        {"no signature", [](SignedRelease& r) {
             // Only the names in assets are offered by the release, so leaving one out hides a
             // file that still exists.
             r.assets = {SignedRelease::kInstaller, "SHA256SUMS"};
             r.publish();
         },
         "this release isn't signed — update from the release page instead"},
        {"no checksums", [](SignedRelease& r) {
             r.assets = {SignedRelease::kInstaller};
             r.publish();
         },
         "this release doesn't publish checksums — update from the release page instead"},
        {"an archive only",
         [](SignedRelease& r) {
             r.write("qov-linux-x86_64.tar.gz", "archive");
             // Both checksum files are offered, so only the lack of an installer asset can cause
             // the refusal.
             r.assets = {"qov-linux-x86_64.tar.gz", "SHA256SUMS", "SHA256SUMS.sig"};
             r.publish();
         },
         "no downloadable build for this platform — use the release page"},
        {"checksums for another file",
         [](SignedRelease& r) {
             r.write("other", "x");
             // The checksum file is renewed and signed for other alone, so its signature passes
             // but it has no line for the installer.
             r.checksum({"other"});
             r.publish();
         },
         "the release checksums don't cover this download"},
        {"not newer", [](SignedRelease& r) {
             r.tag = "v0.1.23";
             r.publish();
         }, "no update is available"},
        {"installer missing on the server",
         [](SignedRelease& r) { r.server.on("GET", std::string("/files/") + SignedRelease::kInstaller, ScriptedReply{404, "gone"}); },
         "download failed (HTTP 404)"},
        {"manifest fails",
         [](SignedRelease& r) { r.server.on("GET", "/latest.json", ScriptedReply{500, ""}); },
         "could not check for updates: update server answered HTTP 500"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh release and cache for each case keep one change from reaching the next.
        SignedRelease release;
        c.change(release);
        test::TempDir cache;
        const Install run = install(release.source(cache / "qov"));
        EXPECT_EQ(run.error(), c.error);
        EXPECT_TRUE(is_empty_folder(cache / "qov")) << "no scratch folder left behind";
    }
}

TEST(UpdateApply, SizeCapsAnnouncedAndRunning) {
    test::TestRelay server;
    test::TempDir dir;
    UpdateSource source;
    source.size_cap = 1000;
    std::vector<UpdateProgress> reports;
    const ProgressCallback note = [&](const UpdateProgress& p) { reports.push_back(p); };
    // Clears the reports first, so they belong to the latest fetch alone, and returns an empty
    // string on success.
    auto fetch = [&](const char* path) {
        reports.clear();
        const Result<void> got = download_to_file(server.base_url() + path, dir / "file", source, note);
        return got ? std::string() : got.error().detail;
    };
    // Makes sure no file is there, so the check after the first fetch can show that the download
    // made none.
    std::filesystem::remove(dir / "file");
    // The whole body is sent with its length, 1001 against a cap of 1000, so the refusal can come
    // before any data is written.
    server.on("GET", "/over", ScriptedReply{200, std::string(1001, 'x'), "application/octet-stream"});
    EXPECT_EQ(fetch("/over"), "update file is implausibly large — aborting");
    EXPECT_FALSE(std::filesystem::exists(dir / "file")) << "refused before the file is made";

    // The cap is inclusive: exactly 1000 bytes still pass.
    server.on("GET", "/exact", ScriptedReply{200, std::string(1000, 'x'), "application/octet-stream"});
    EXPECT_EQ(fetch("/exact"), "");
    EXPECT_EQ(std::filesystem::file_size(dir / "file"), 1000u);

    // No length is announced here, so the cap must be kept by counting. Three lines make 900 bytes
    // and the fourth would make 1200.
    std::vector<test::StreamLine> lines(4, test::StreamLine{std::string(299, 'y')});  // 300 bytes a line
    server.on("GET", "/chunked", ScriptedReply{200, "", "application/octet-stream", lines});
    EXPECT_EQ(fetch("/chunked"), "download exceeded the size cap — aborting");
    EXPECT_LE(std::filesystem::file_size(dir / "file"), 1000u) << "the chunk that crossed the cap is not written";
    // Without this the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(reports.empty());
    for (const UpdateProgress& p : reports) EXPECT_FALSE(p.total) << "no length announced";

    // Three lines stay at 900, under the cap, so the same kind of reply now succeeds.
    lines.resize(3);
    server.on("GET", "/chunked", ScriptedReply{200, "", "application/octet-stream", lines});
    EXPECT_EQ(fetch("/chunked"), "");
    EXPECT_EQ(reports.back().done, 900u);

    // The target is the address that has just worked when fetched directly, so it is the redirect
    // that is refused.
    server.on("GET", "/moved", ScriptedReply{302, "", "text/plain", {}, test::StreamEnd::Finish,
                                             {{"Location", server.base_url() + "/exact"}}});
    EXPECT_NE(fetch("/moved"), "") << "a redirect to http is refused";
    EXPECT_NE(fetch("/nowhere"), "");
    EXPECT_EQ(fetch("/nowhere"), "download failed (HTTP 404)");

    // Restores the usual cap, so the last refusal can only be about the scheme.
    source.size_cap = kDownloadSizeCap;
    EXPECT_NE(download_to_file("http://example.com/x", dir / "file", source, note).error().detail.find("not https"),
              std::string::npos);
}

TEST(UpdateApply, NamesWithAPathStayInTheFolder) {
    // One name uses slashes and one backslashes. On Linux a backslash is an ordinary character in
    // a file name, so std::filesystem alone would not split the second one.
    for (const std::string& nested : {std::string("../../evil/") + SignedRelease::kInstaller,
                                     std::string("..\\..\\") + SignedRelease::kInstaller}) {
        SCOPED_TRACE(nested);
        SignedRelease release;
        // Keeps the real digest and changes only the name, then signs again, so the checks pass
        // and the name's handling is what gets tested.
        release.write("SHA256SUMS", release.read("SHA256SUMS").substr(0, 64) + " *" + nested + "\n");
        release.sign();
        release.publish();
        nlohmann::json manifest = {{"tag_name", "9.9.9"}, {"assets", nlohmann::json::array()}};
        // The first of each pair is the name the manifest announces, the second the file actually
        // served for it.
        for (const auto& [name, file] : {std::pair{nested, std::string(SignedRelease::kInstaller)},
                                         std::pair{std::string("SHA256SUMS"), std::string("SHA256SUMS")},
                                         std::pair{std::string("SHA256SUMS.sig"), std::string("SHA256SUMS.sig")}})
            manifest["assets"].push_back({{"name", name}, {"browser_download_url", release.url("/files/" + file)}});
        // Set after publish(), so that this manifest is the one the server answers with.
        release.server.on("GET", "/latest.json", ScriptedReply{200, manifest.dump()});
        test::TempDir cache;
        const Install run = install(release.source(cache / "qov"));
        ASSERT_TRUE(run.result) << run.error();
        // Only the last part of the announced name is used, so the installer ends up in a scratch
        // folder directly under the cache.
        EXPECT_EQ(run.result->path.filename(), SignedRelease::kInstaller);
        EXPECT_EQ(run.result->path.parent_path().parent_path(), cache / "qov");
    }
}

TEST(UpdateApply, LaunchStartsTheInstallerDetachedWithItsSwitches) {
    test::TempDir dir;
    const auto record = dir / "record";
    // The script records its arguments one to a line, then its session id, then where its standard
    // input leads. It writes to a .tmp file and renames it, so record is complete as soon as it
    // exists.
    const auto installer = dir.write("setup.run", "#!/bin/sh\n{ printf '%s\\n' \"$@\"; ps -o sid= -p $$; ls -l /proc/$$/fd/0; } > '" +
                                                      record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                                                      record.string() + "'\n");
    // Takes away the execute permission, so the launch works only if launch_update sets it; the
    // mode is checked as 0700 further down.
    ASSERT_EQ(::chmod(installer.c_str(), 0600), 0);
    ASSERT_TRUE(launch_update(PreparedUpdate{installer}));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const std::string lines = test::read_file(record);
    // The inner find gives the first newline and the outer one the second, so this cuts out the
    // first two lines, the two switches.
    EXPECT_EQ(lines.substr(0, lines.find("\n", lines.find("\n") + 1) + 1),
              "--silent\n--wait-pid=" + std::to_string(::getpid()) + "\n");
    EXPECT_NE(lines.find("/dev/null"), std::string::npos) << lines;
    // The third line is the session id, which ps may pad with spaces on the left. std::stol stops
    // at the newline after it.
    const std::string sid = lines.substr(lines.find_first_not_of(' ', lines.find("\n", lines.find("\n") + 1) + 1));
    EXPECT_NE(std::stol(sid), static_cast<long>(::getsid(0))) << "a session of its own";
    struct stat info {};
    ASSERT_EQ(::stat(installer.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(launch_update(PreparedUpdate{dir / "missing.run"}));
}

TEST(UpdateApply, OnlyScratchFoldersOfEndedRunsAreRemoved) {
    namespace fs = std::filesystem;
    test::TempDir root;
    // No process has this id: pid_max is far below it.
    const std::string ended = "update-2147483647-";
    // The test's own process id stands for a run that is still going.
    const std::string live = "update-" + std::to_string(::getpid()) + "-";
    struct Case {
        std::string name;
        bool is_old;
        bool is_removed;
    };
    const Case kCases[] = {
        {ended + "aaaaaa", true, true},
        {"update-bbbbbb", true, true},        // an earlier version's name
        {live + "cccccc", true, false},       // a run still going
        {ended + "dddddd", false, false},     // changed lately: an installer may run from it
        {"update-eeeeee", false, false},
        {"other-ffffff", true, false},
    };
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
    for (const Case& c : kCases) {
        root.write(c.name + "/qov-setup.run", "x");
        // The age is set after the file is written, because adding an entry renews the folder's
        // modification time.
        if (c.is_old) fs::last_write_time(root / c.name, long_ago);
    }
    // Links and files named like a folder are never followed or removed.
    root.write("elsewhere/keep", "x");
    fs::create_directory_symlink(root / "elsewhere", root / (ended + "link00"));
    root.write(ended + "file00", "x");
    // Ageing the link's target means that code which followed the link would find a folder old
    // enough to remove.
    for (const char* name : {"elsewhere", "update-2147483647-file00"}) fs::last_write_time(root / name, long_ago);

    remove_stale_scratch_folders(root.path());
    // Only a folder that is both old and not owned by a running process goes; a name without the
    // update- prefix stays whatever its age.
    for (const Case& c : kCases) EXPECT_EQ(fs::exists(root / c.name), !c.is_removed) << c.name;
    EXPECT_TRUE(fs::is_symlink(root / (ended + "link00")));
    EXPECT_TRUE(fs::exists(root / "elsewhere/keep"));
    EXPECT_TRUE(fs::exists(root / (ended + "file00")));
    remove_stale_scratch_folders(root / "missing");  // no folder: nothing to do
}

} // namespace
} // namespace qov::update
