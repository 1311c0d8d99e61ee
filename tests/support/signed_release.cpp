// tests/support/signed_release.cpp
#include "tests/support/signed_release.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/src/process.hpp"

namespace qov::test {

std::string run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    platform::SpawnOptions options;
    options.argv = argv;
    options.cwd = cwd.string();
    options.stdin_mode = platform::StdioMode::Null;
    Result<platform::CapturedRun> run = platform::run_captured(options, std::chrono::seconds(60));
    // These checks do not end the test. A tool that could not run yields an empty string, and one
    // that exits with another code still yields its output, so callers carry on with whatever came
    // back.
    EXPECT_TRUE(run) << argv[0] << ": " << (run ? "" : run.error().detail);
    if (!run) return {};
    EXPECT_EQ(run->exit_code, 0) << argv[0] << ": " << run->err;
    return run->out;
}

// The order matters: the key must exist before anything is signed, the installer before it is
// hashed, and all three files before publish() reads them.
SignedRelease::SignedRelease(std::string installer, std::string tag_name) : tag(std::move(tag_name)) {
    run_tool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key_file().string()});
    const std::string pem = run_tool({"openssl", "pkey", "-in", key_file().string(), "-pubout"});
    // Joins the base64 lines between the PEM markers into one string. A last line without a
    // newline is taken too, and then ends the loop.
    for (std::size_t at = 0; at < pem.size();) {
        const std::size_t end = pem.find('\n', at);
        const std::string line = pem.substr(at, end - at);
        if (!line.starts_with("-----")) public_key += line;
        at = end == std::string::npos ? pem.size() : end + 1;
    }
    write(kInstaller, installer);
    checksum({kInstaller});
    assets = {kInstaller, "SHA256SUMS", "SHA256SUMS.sig"};
    publish();
}

void SignedRelease::write(const std::string& name, const std::string& content) const { dir.write(name, content); }

std::string SignedRelease::read(const std::string& name) const { return read_file(dir / name); }

void SignedRelease::checksum(const std::vector<std::string>& names, const std::filesystem::path& key) {
    std::vector<std::string> argv = {"sha256sum", "-b"};
    argv.insert(argv.end(), names.begin(), names.end());
    // Run inside the release folder, so the list holds bare file names instead of paths. Signing
    // follows at once, because a signature made over the earlier list would no longer match.
    write("SHA256SUMS", run_tool(argv, dir.path()));
    sign(key);
}

void SignedRelease::sign(const std::filesystem::path& key) const {
    run_tool({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (key.empty() ? key_file() : key).string(), "-in",
              (dir / "SHA256SUMS").string(), "-out", (dir / "SHA256SUMS.sig").string()});
}

std::filesystem::path SignedRelease::foreign_key() const {
    const std::filesystem::path key = dir / "foreign.pem";
    // The key is made on the first call and reused by later ones, so signatures from separate
    // calls share one key.
    if (!std::filesystem::exists(key)) run_tool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()});
    return key;
}

void SignedRelease::publish() {
    nlohmann::json manifest = {{"tag_name", tag}, {"html_url", url("/release")}, {"assets", nlohmann::json::array()}};
    for (const std::string& name : assets) {
        manifest["assets"].push_back({{"name", name}, {"browser_download_url", url("/files/" + name)}});
        // A name without a file is still listed in the manifest but gets no route here, which lets
        // a test offer an asset that cannot be fetched. The reply keeps the content as read now;
        // later writes need another publish().
        if (std::filesystem::exists(dir / name))
            server.on("GET", "/files/" + name, ScriptedReply{200, read(name), "application/octet-stream"});
    }
    server.on("GET", "/latest.json", ScriptedReply{200, manifest.dump()});
}

update::UpdateSource SignedRelease::source(const std::filesystem::path& scratch_root) const {
    update::UpdateSource source;
    source.manifest_url = url("/latest.json");
    source.public_key = public_key;
    source.machine = "x86_64";
    source.running_version = "0.1.23";
    source.scratch_root = scratch_root;
    return source;
}

} // namespace qov::test
