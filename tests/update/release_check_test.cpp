// tests/update/release_check_test.cpp
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/signed_release.hpp"
#include "tests/support/test_relay.hpp"
#include "update/src/release_check.hpp"

namespace qov::update {
namespace {

// Checks the update check from its small parts up to whole requests. Tags are parsed and compared,
// a manifest is read, and an installer, checksum and signature are picked from its assets;
// release_from_manifest joins these steps, and check_for_update adds the fetch. The fetch runs
// against a local scripted server that served_by points a source at, with 0.1.23 as the running
// version. An answer is one of three: a newer release, nothing new, or an error whose kind and
// text are checked.
TEST(ReleaseCheck, VersionsAndNewerOrNot) {
    struct Case { const char* tag; std::optional<VersionTriple> version; bool is_newer; };
    // Leading lower-case v's are dropped, two pieces are the least and a missing third reads as 0.
    // A piece may carry one plus sign, but no minus, blank or other text. Pieces are compared as
    // numbers from the left, so 0.2.0 is newer than 0.1.23 though its last piece is smaller. A tag
    // that cannot be read is not newer: "0.1.24-rc1" offers nothing. The number ending in 615 is
    // the largest 64 bits hold.
    const Case kCases[] = {
        {"v0.1.24", VersionTriple{0, 1, 24}, true},
        {"0.1.24", VersionTriple{0, 1, 24}, true},
        {"vv1.2.3", VersionTriple{1, 2, 3}, true},
        {"1.2", VersionTriple{1, 2, 0}, true},
        {"1.0", VersionTriple{1, 0, 0}, true},
        {"0.2.0", VersionTriple{0, 2, 0}, true},
        {"1.2.3.9", VersionTriple{1, 2, 3}, true},
        {"+1.+2.+3", VersionTriple{1, 2, 3}, true},
        {"v0.1.23", VersionTriple{0, 1, 23}, false},
        {"0.1.23.1", VersionTriple{0, 1, 23}, false},  // the fourth piece is ignored
        {"0.1.22", VersionTriple{0, 1, 22}, false},
        {"0.1.24-rc1", std::nullopt, false},
        {"V1.2.3", std::nullopt, false},
        {"1.2.", std::nullopt, false},
        {"1", std::nullopt, false},
        {"1..2", std::nullopt, false},
        {"-1.2.3", std::nullopt, false},
        {"1. 2.3", std::nullopt, false},
        {"++1.2.3", std::nullopt, false},
        {"18446744073709551616.0", std::nullopt, false},  // one past 64 bits
        {"18446744073709551615.0", VersionTriple{18446744073709551615ull, 0, 0}, true},
        {"", std::nullopt, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(parse_release_version(c.tag), c.version);
        EXPECT_EQ(is_newer_release(c.tag, "0.1.23"), c.is_newer);
    }
    EXPECT_FALSE(is_newer_release("9.9.9", "not a version")) << "an unreadable running version offers nothing";
}

TEST(ReleaseCheck, ManifestParsing) {
    // Of five entries two survive: 3 is no object, one name is a number, and "b" has no address.
    // Unknown keys such as "size" and "other" do no harm. The second literal stands outside the
    // raw string so that its escapes become real white space, which may follow the manifest.
    const auto manifest = parse_manifest(R"({"tag_name":"v1.0.0","html_url":7,"assets":[
        {"name":"a","browser_download_url":"https://x/a"}, 3, {"name":9,"browser_download_url":"https://x/n"},
        {"name":"b"}, {"name":"c","browser_download_url":"https://x/c","size":1}], "other": true}
        )" "\r\n\t ");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->tag_name, "v1.0.0");
    EXPECT_EQ(manifest->html_url, "") << "a page address that is not a string reads as empty";
    ASSERT_EQ(manifest->assets.size(), 2u) << "bad entries are skipped, the rest keep their order";
    EXPECT_EQ(manifest->assets[0].name, "a");
    EXPECT_EQ(manifest->assets[1].browser_download_url, "https://x/c");

    // Assets that are not a list read as none, and the manifest is still good; only the tag is
    // required.
    const auto no_assets = parse_manifest(R"({"tag_name":"1.0","assets":{}})");
    ASSERT_TRUE(no_assets);
    EXPECT_TRUE(no_assets->assets.empty());

    // These fail as a whole: a tag that is missing or no string, a top level that is no object,
    // anything but white space after the object, and empty or cut-off text.
    for (const char* bad : {R"({"tag_name":1})", R"({"html_url":"x"})", R"(["tag_name"])", R"({"tag_name":"1.0"} x)",
                            R"({"tag_name":"1.0"}{})", "", "{"})
        EXPECT_FALSE(parse_manifest(bad)) << bad;
}

std::vector<ReleaseAsset> named(std::initializer_list<const char*> names) {
    std::vector<ReleaseAsset> assets;
    for (const char* name : names) assets.push_back(ReleaseAsset{name, std::string("https://x/") + name});
    return assets;
}

TEST(ReleaseCheck, AssetChoiceByPlatformAndArchitecture) {
    struct Case { const char* name; std::vector<ReleaseAsset> assets; const char* machine; const char* picked; };
    // A pick needs "linux", the machine's architecture and a setup file, all in the exact case
    // shown; an empty machine matches nothing. The first three cases place the wanted file last,
    // so taking the first asset would fail them.
    const Case kCases[] = {
        {"setup after an archive", named({"qov-linux-x86_64.tar.gz", "qov-linux-x86_64-setup.run"}), "x86_64",
         "qov-linux-x86_64-setup.run"},
        {"the machine's architecture, not the first", named({"qov-linux-aarch64-setup.run", "qov-linux-x86_64-setup.run"}),
         "x86_64", "qov-linux-x86_64-setup.run"},
        {"arm machine", named({"qov-linux-x86_64-setup.run", "qov-linux-aarch64-setup.run"}), "aarch64",
         "qov-linux-aarch64-setup.run"},
        {"an archive alone is never started", named({"qov-linux-x86_64.zip", "qov-linux-x86_64.tar.gz"}), "x86_64", ""},
        {"another system", named({"qov-windows-x86_64-setup.exe", "qov-macos-x86_64-setup.run"}), "x86_64", ""},
        {"case counts", named({"qov-Linux-x86_64-setup.run", "qov-linux-X86_64-setup.run"}), "x86_64", ""},
        {"no architecture in the name", named({"qov-linux-setup.run"}), "x86_64", ""},
        {"unknown machine", named({"qov-linux-x86_64-setup.run"}), "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto picked = pick_platform_asset(c.assets, c.machine);
        // No pick reads as an empty name, which is what the cases expecting none hold.
        EXPECT_EQ(picked ? picked->name : "", c.picked);
    }
}

TEST(ReleaseCheck, ChecksumAndSignatureAssets) {
    const auto assets = named({"SHA256SUMS", "SHA256SUMS.sig", "i.run", "i.run.sha256"});
    EXPECT_EQ(find_checksum_asset(assets, "i.run")->name, "i.run.sha256") << "the asset's own file wins wherever it stands";
    EXPECT_EQ(find_checksum_asset(named({"SHA256SUMS", "i.run"}), "i.run")->name, "SHA256SUMS");
    // Both names differ from the wanted ones in case alone, and neither is taken.
    EXPECT_FALSE(find_checksum_asset(named({"sha256sums", "i.RUN.sha256"}), "i.run"));
    // A signature is looked up as the checksum file's name with ".sig" added. The one for
    // SHA256SUMS does not stand in for i.run.sha256, even in the same release.
    EXPECT_EQ(find_signature_asset(assets, "SHA256SUMS")->name, "SHA256SUMS.sig");
    EXPECT_FALSE(find_signature_asset(assets, "i.run.sha256")) << "each checksum file has its own signature";

    UpdateSource source;
    source.running_version = "0.1.23";
    source.machine = "x86_64";
    const UpdateCheck unsigned_release = release_from_manifest(
        ReleaseManifest{"0.2.0", "", named({"qov-linux-x86_64-setup.run", "SHA256SUMS"})}, source);
    const auto& info = std::get<ReleaseInfo>(unsigned_release);
    EXPECT_EQ(info.checksum_url, "https://x/SHA256SUMS");
    // A release without a signature is still reported, with the signature address left empty, so
    // whoever uses the result has to look at that field.
    EXPECT_FALSE(info.signature_url);
    const auto& bare = std::get<ReleaseInfo>(release_from_manifest(ReleaseManifest{"1.0", "p", named({"SHA256SUMS"})}, source));
    EXPECT_FALSE(bare.asset);
    EXPECT_FALSE(bare.checksum_url) << "no checksum without the asset it covers";
}

TEST(ReleaseCheck, ManifestAddressFromTheEnvironment) {
    ::unsetenv("QOV_UPDATE_API");
    // An unset variable leaves the built-in address, and so does one set to nothing, as the next
    // check shows.
    EXPECT_EQ(manifest_url("https://built.in/latest.json"), "https://built.in/latest.json");
    ::setenv("QOV_UPDATE_API", "", 1);
    EXPECT_EQ(manifest_url("https://built.in/latest.json"), "https://built.in/latest.json");
    ::setenv("QOV_UPDATE_API", " ", 1);
    EXPECT_EQ(manifest_url("https://built.in/latest.json"), " ") << "used as written";
    UpdateSource source;
    // The blank is still in the environment, so the argument is ignored and the check runs with "
    // " as its address. That must come back as a network error, not as "up to date". The variable
    // belongs to the whole process, so it is unset at the end for the tests that follow.
    source.manifest_url = manifest_url("unused");
    const UpdateCheck check = check_for_update(source);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(check));
    EXPECT_EQ(std::get<UpdateCheckError>(check).kind, UpdateCheckError::Kind::Network);
    ::unsetenv("QOV_UPDATE_API");
}

// Gives a source for x86_64 that asks the local server for /latest.json. As it runs 0.1.23, a
// reply tagged v0.1.24 is an update and one tagged v0.1.23 is not.
UpdateSource served_by(const test::TestRelay& server) {
    UpdateSource source;
    source.manifest_url = server.base_url() + "/latest.json";
    source.running_version = "0.1.23";
    source.machine = "x86_64";
    return source;
}

TEST(ReleaseCheck, AnswersOfTheServer) {
    test::TestRelay server;
    const UpdateSource source = served_by(server);
    for (int status : {304, 403, 404, 500}) {
        // The body offers a far newer release, so a check that read it without minding the status
        // would return a release and fail here.
        server.on("GET", "/latest.json", test::ScriptedReply{status, R"({"tag_name":"9.9.9"})"});
        const UpdateCheck check = check_for_update(source);
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(check)) << status;
        EXPECT_EQ(display(std::get<UpdateCheckError>(check)), "update server answered HTTP " + std::to_string(status));
    }
    // The body is left empty and the manifest comes in two pieces, split after a comma. Neither
    // piece is valid JSON alone, so parsing has to wait for the end of the reply.
    server.on("GET", "/latest.json", test::ScriptedReply{200, "", "application/json",
                                                          {{R"({"tag_name":"v0.1.24","html_url":"https://p",)"},
                                                           {R"("assets":[]})"}}});
    const UpdateCheck chunked = check_for_update(source);
    ASSERT_TRUE(std::holds_alternative<ReleaseInfo>(chunked)) << "a chunked reply is read whole";
    EXPECT_EQ(std::get<ReleaseInfo>(chunked).version, "v0.1.24");
    EXPECT_EQ(std::get<ReleaseInfo>(chunked).html_url, "https://p");

    server.on("GET", "/latest.json", test::ScriptedReply{200, R"({"tag_name":"v0.1.23"})"});
    // The empty alternative means that the manifest was read and holds nothing newer; it is not an
    // error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(check_for_update(source)));
    // The tag is a bare number here, so the JSON is valid but the manifest is not. This is told
    // apart from a network error.
    server.on("GET", "/latest.json", test::ScriptedReply{200, R"({"tag_name":0.2})"});
    EXPECT_EQ(display(std::get<UpdateCheckError>(check_for_update(source))), "the release manifest could not be parsed");

    const auto requests = server.requests_to("/latest.json");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("user-agent"), std::optional<std::string>("qov-updater"));
}

TEST(ReleaseCheck, AManifestOverOneMebibyteIsRefused) {
    test::TestRelay server;
    const UpdateSource source = served_by(server);
    constexpr std::size_t kCap = 1'048'576;
    const std::string manifest = R"({"tag_name":"v0.1.24"})";
    // The manifest's 22 characters are filled up with blanks to exactly 1,048,576. White space
    // after the object is allowed, so size is all that could make this reply fail.
    const std::string at_cap = manifest + std::string(kCap - manifest.size(), ' ');
    server.on("GET", "/latest.json", test::ScriptedReply{200, at_cap});
    EXPECT_TRUE(std::holds_alternative<ReleaseInfo>(check_for_update(source))) << "exactly 1 MiB is read";

    // 10 MiB streamed without a length, then announced with one.
    std::vector<test::StreamLine> flood(160, test::StreamLine{std::string(65'535, ' ')});
    // The first piece opens with a whole, newer manifest. Reading up to the cap and parsing that
    // much would find a release, so the test tells refusing from cutting short. The 160 pieces of
    // 65,535 bytes come to 10,485,600.
    flood.front().text = manifest + std::string(65'535 - manifest.size(), ' ');
    // The second reply carries its ten times the cap as one body. Its first 1 MiB is the very text
    // accepted above, so here too a cut-off read would pass as a release.
    const test::ScriptedReply kReplies[] = {{200, "", "application/json", flood}, {200, at_cap + std::string(9 * kCap, ' ')}};
    for (const test::ScriptedReply& reply : kReplies) {
        server.on("GET", "/latest.json", reply);
        const UpdateCheck check = check_for_update(source);
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(check));
        EXPECT_EQ(display(std::get<UpdateCheckError>(check)), "network error: the release manifest is larger than 1 MiB");
    }
}

#ifdef QOV_PROGRAM
// The program as its own fetcher gives the same answers as a fetch in this
// process, and a fetcher that cannot answer is a network failure.
TEST(ReleaseCheck, TheProgramFetchesInAProcessOfItsOwn) {
    test::TestRelay server;
    UpdateSource source = served_by(server);
    source.fetcher = QOV_PROGRAM;
    // Over the cap by the manifest's own 22 characters.
    const std::string over_cap = R"({"tag_name":"v0.1.24"})" + std::string(1'048'576, ' ');
    struct Case { test::ScriptedReply reply; const char* expected; };
    // One expected text serves all three outcomes: the version of a release, the displayed text of
    // an error, or "up to date" when the answer holds neither. The reply "answered\n{}" has valid
    // JSON on its second line, yet the body as a whole is not, so it must count as unreadable.
    const Case kCases[] = {
        {{200, R"({"tag_name":"v0.1.24","html_url":"https://p","assets":[]})"}, "v0.1.24"},
        {{200, R"({"tag_name":"v0.1.23"})"}, "up to date"},
        {{404, R"({"tag_name":"9.9.9"})"}, "update server answered HTTP 404"},
        {{200, "answered\n{}"}, "the release manifest could not be parsed"},
        {{200, over_cap}, "network error: the release manifest is larger than 1 MiB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expected);
        server.on("GET", "/latest.json", c.reply);
        const UpdateCheck check = check_for_update(source);
        if (const auto* info = std::get_if<ReleaseInfo>(&check)) EXPECT_EQ(info->version, c.expected);
        else if (const auto* error = std::get_if<UpdateCheckError>(&check)) EXPECT_EQ(display(*error), c.expected);
        else EXPECT_STREQ("up to date", c.expected);
    }
    // The server sees the same user agent as from a fetch in this process.
    EXPECT_EQ(server.requests_to("/latest.json").back().header("user-agent"), std::optional<std::string>("qov-updater"));

    // The https rule must hold on this path as well, and its message must come back through the
    // fetcher.
    source.manifest_url = "http://example.com/latest.json";
    const UpdateCheck plain = check_for_update(source);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(plain));
    EXPECT_NE(display(std::get<UpdateCheckError>(plain)).find("not https"), std::string::npos);

    // The first path cannot be started; /bin/true starts and ends with success but prints nothing.
    for (const char* fetcher : {"/nonexistent/qov", "/bin/true"}) {
        SCOPED_TRACE(fetcher);
        source.fetcher = fetcher;
        const UpdateCheck failed = check_for_update(source);
        ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(failed));
        EXPECT_EQ(std::get<UpdateCheckError>(failed).kind, UpdateCheckError::Kind::Network);
    }
}
#endif

TEST(ReleaseCheck, OnlyHttpsLeavesThisMachine) {
    UpdateSource source;
    // Plain http to another host is refused, while the tests above reach the local server over
    // http.
    source.manifest_url = "http://example.com/latest.json";
    const UpdateCheck plain = check_for_update(source);
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(plain));
    EXPECT_NE(display(std::get<UpdateCheckError>(plain)).find("not https"), std::string::npos);

    test::TestRelay server;
    server.on("GET", "/latest.json",
              test::ScriptedReply{302, "", "text/plain", {}, test::StreamEnd::Finish, {{"Location", server.base_url() + "/real.json"}}});
    // The target would offer 9.9.9, so following the redirect would show up as a release.
    server.on("GET", "/real.json", test::ScriptedReply{200, R"({"tag_name":"9.9.9"})"});
    // The redirect leads back to the same local server, whose address is accepted when asked for
    // directly. Being local does not excuse a redirect from the https rule.
    const UpdateCheck redirected = check_for_update(served_by(server));
    ASSERT_TRUE(std::holds_alternative<UpdateCheckError>(redirected)) << "a redirect to http is refused";
    EXPECT_EQ(std::get<UpdateCheckError>(redirected).kind, UpdateCheckError::Kind::Network);
    // The refusal comes before the second request is sent, not after its reply has been read.
    EXPECT_TRUE(server.requests_to("/real.json").empty());
}

} // namespace
} // namespace qov::update
