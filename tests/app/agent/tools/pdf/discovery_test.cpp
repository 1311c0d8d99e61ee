// tests/app/agent/tools/pdf/discovery_test.cpp
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/src/agent/tools/pdf/discovery.hpp"
#include "tests/support/temp_dir.hpp"

namespace qov::agent::tools::pdf {
namespace {

namespace fs = std::filesystem;

// Tests plant stub programs under the temporary folder, hand find_pdf_backends lists of those
// folders, and compare the paths it returns. The stubs are only looked up here, so their content
// does not matter; name, folder and execute bit do.
class Discovery : public test::TempDirTest {
protected:
    // The mode is set with chmod after writing, so the umask has no say. With executable false the
    // file has the right name but mode 0644, which discovery must pass over.
    fs::path program(std::string_view relative, bool executable = true) {
        const fs::path path = temp.write(relative, "#!/bin/sh\n");
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    // Joins folders under the temporary folder into a PATH-style list: {"a", "b"} gives
    // "<temp>/a:<temp>/b". The folders are not created, so a list may name one that does not
    // exist.
    std::string dirs(std::initializer_list<std::string_view> names) {
        std::string out;
        for (std::string_view n : names) out += (out.empty() ? "" : ":") + (temp / n).string();
        return out;
    }
};

TEST_F(Discovery, BrowsersAlongCapturedPathThenPath) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // "folder/name"
        std::optional<std::string> captured;
        std::optional<std::string> path;
        std::optional<std::string> chrome;
        std::optional<std::string> brave;
    };
    // Lists and expected paths are relative to the temporary folder, and nullopt expects no
    // browser. The first row shows that the order of names beats the order of folders: chromium in
    // the captured folder a loses to google-chrome in b. Only for the same name, as in the second
    // row, does the captured list win.
    const Case kCases[] = {
        {"chrome before chromium", {"a/chromium", "b/google-chrome"}, "a", "b", "b/google-chrome", std::nullopt},
        {"captured folders first", {"a/chromium", "b/chromium"}, "b", "a", "b/chromium", std::nullopt},
        {"brave takes its slot", {"a/brave-browser", "a/vivaldi"}, "a", std::nullopt, "a/vivaldi", "a/brave-browser"},
        {"not executable", {"a/chromium-"}, "a", std::nullopt, std::nullopt, std::nullopt},
        {"empty entries skipped", {"a/microsoft-edge"}, std::nullopt, "::a:", "a/microsoft-edge", std::nullopt},
    };
    for (const Case& c : kCases) {
        // Both folders are emptied for each row, or a browser planted by an earlier row would be
        // found again.
        fs::remove_all(temp / "a");
        fs::remove_all(temp / "b");
        for (const char* f : c.files) {
            std::string file = f;
            // A trailing "-" in the table asks for a file without the execute bit and is cut off
            // before writing: "a/chromium-" creates a/chromium with mode 0644.
            const bool exec = !file.ends_with("-");
            if (!exec) file.pop_back();
            program(file, exec);
        }
        // Makes each entry absolute but keeps empty ones, so "::a:" becomes "::<temp>/a:" and the
        // skipping of empty entries is really exercised. An unset list stays unset, which differs
        // from an empty one.
        const auto expand = [&](const std::optional<std::string>& list) -> std::optional<std::string> {
            if (!list) return std::nullopt;
            std::string out;
            std::string_view rest = *list;
            while (true) {
                const std::size_t colon = rest.find(':');
                const std::string_view entry = rest.substr(0, colon);
                out += entry.empty() ? "" : (temp / entry).string();
                if (colon == std::string_view::npos) break;
                out += ":";
                rest.remove_prefix(colon + 1);
            }
            return out;
        };
        const DiscoveredRenderers found = find_pdf_backends({expand(c.captured), expand(c.path)});
        const auto rel = [&](const std::optional<fs::path>& p) -> std::optional<std::string> {
            if (!p) return std::nullopt;
            return p->lexically_relative(temp.path()).string();
        };
        EXPECT_EQ(rel(found.chrome), c.chrome) << c.name;
        EXPECT_EQ(rel(found.brave), c.brave) << c.name;
    }
}

TEST_F(Discovery, NothingFoundGivesThreeNotes) {
    // The captured list is set but names a folder that was never created. Four renderers give
    // three notes because chrome and brave share the chrome-family one; the order of the notes is
    // part of the check.
    const DiscoveredRenderers found = find_pdf_backends({dirs({"none"}), std::nullopt});
    EXPECT_FALSE(found.chrome || found.brave || found.wkhtmltopdf || found.weasyprint);
    EXPECT_EQ(found.probe_notes,
              (std::vector<std::string>{"chrome-family: 9 candidate names on PATH \u2014 none present",
                                        "wkhtmltopdf: not on PATH (+ /opt/homebrew/bin, /usr/local/bin)",
                                        "weasyprint: not on PATH (+ /opt/homebrew/bin, /usr/local/bin)"}));
}

TEST_F(Discovery, ConvertersUseTheCapturedPathAloneWhenItIsThere) {
    program("cap/weasyprint");
    program("env/wkhtmltopdf");
    program("env/weasyprint");
    // For converters a captured list replaces PATH instead of going before it, unlike for
    // browsers: wkhtmltopdf stands in env, yet is not found. The second lookup, with no captured
    // list, shows that the same file can be found through PATH.
    const DiscoveredRenderers found = find_pdf_backends({dirs({"cap"}), dirs({"env"})});
    EXPECT_EQ(found.weasyprint, temp / "cap/weasyprint");
    EXPECT_EQ(found.wkhtmltopdf, std::nullopt);
    const DiscoveredRenderers from_env = find_pdf_backends({std::nullopt, dirs({"env"})});
    EXPECT_EQ(from_env.wkhtmltopdf, temp / "env/wkhtmltopdf");
}

TEST_F(Discovery, SnapBrowsers) {
    // /snap is not ours to create; a link into a folder named snap is not
    // confined either: only the real /snap counts.
    program("bin/chromium");
    const DiscoveredRenderers found = find_pdf_backends({dirs({"bin"}), std::nullopt});
    EXPECT_FALSE(found.snap_confined);
    EXPECT_EQ(found.snap_name, std::nullopt);
}

} // namespace
} // namespace qov::agent::tools::pdf
