// app/src/agent/tools/pdf/typst_engine.cpp
#include "app/src/agent/tools/pdf/typst_engine.hpp"

#include <fstream>
#include <iterator>

#include "app/src/agent/tools/pdf/external.hpp"
#include "app/src/agent/tools/pdf/fill.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/paths.hpp"

namespace qov::agent::tools::pdf {

// Turns Typst markup and its images into PDF bytes by running a Node child process over a scratch
// folder. compile_typst_pdf makes the folder, stage fills it, run_engine starts the helper and
// reads back what it left there, and the folder is then removed. Failures travel as plain strings
// from each step up to the caller. The engine folder and Node path come from
// installed_typst_engine and must be found before a compile.
const std::vector<std::string> kEngineFontFiles{
    "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf", "Hack-Regular.ttf", "Symbola_hint.ttf", "DejaVuSans.ttf"};

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kEngineFolder = "typst-engine";
constexpr std::string_view kHelper = "typst_compile.mjs";
constexpr std::string_view kCompilerPackage = "@myriaddreamin/typst-ts-web-compiler";

// Set up whole: the helper and the compiler it loads.
bool is_engine_folder(const fs::path& folder) {
    // The error_code overloads turn a missing or unreadable path into false instead of an
    // exception.
    std::error_code error;
    return fs::is_regular_file(folder / kHelper, error) &&
           fs::is_directory(folder / "node_modules" / kCompilerPackage, error);
}

std::optional<std::string> read_whole(const fs::path& path) {
    // No value means there is no such regular file; an empty file still gives an empty string.
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes;
}

// The returned value is the error text, so an empty optional means everything was written.
std::optional<std::string> stage(const fs::path& scratch, const TypstDocument& document) {
    if (auto written = platform::write_file_atomic(scratch / "main.typ", document.markup); !written)
        return written.error().detail;
    // Later images of the same path win; virtual paths are "/img{n}.{ext}".
    for (const TypstImage& image : document.images) {
        // "/img3.png" becomes "img3.png". Joining the path with its leading slash would replace
        // the scratch folder instead of extending it.
        const std::string name = fs::path(image.virtual_path).filename().string();
        if (auto written = platform::write_file_atomic(scratch / name, image.bytes); !written) return written.error().detail;
    }
    return std::nullopt;
}

Result<PdfBytes, std::string> run_engine(const fs::path& scratch, const TypstEngine& engine,
                                            const std::atomic<bool>& cancel) {
    if (!engine.node) return std::string(kNodeMissing);
    std::vector<std::string> argv{engine.node->string(), (engine.folder / kHelper).string(), scratch.string()};
    for (const std::string& font : kEngineFontFiles) argv.push_back((engine.folder / "fonts" / font).string());
    auto run = run_with_timeout(argv, kRunLimit, cancel);
    if (!run) return run.error();
    if (run->cancelled) return std::string("cancelled");
    if (run->timed_out) return std::string("timed out after 25s (killed)");
    // A zero exit is not enough: out.pdf must exist and look like a PDF, otherwise the error paths
    // below run.
    if (run->exit_code == 0)
        if (std::optional<std::string> pdf = read_whole(scratch / "out.pdf"); pdf && is_pdf_bytes(*pdf)) return PdfBytes{*pdf};
    // The helper's own message is passed on unchanged and takes precedence over the exit code and
    // stderr.
    if (std::optional<std::string> error = read_whole(scratch / "error.txt")) return *error;
    // Gives "exit=Some(1): …", or "exit=None: …" when the run has no exit code.
    const std::string code = run->exit_code ? "Some(" + std::to_string(*run->exit_code) + ")" : "None";
    return fill("exit={}: {}", {code, stderr_tail(run->stderr_text)});
}

} // namespace

TypstEngine installed_typst_engine(const DiscoveryEnv& env) {
    TypstEngine engine{QOV_TYPST_ENGINE_DIR, find_on_path(env, "node")};
    if (std::optional<fs::path> dir = platform::executable_dir(); dir && is_engine_folder(*dir / kEngineFolder))
        engine.folder = *dir / kEngineFolder;
    return engine;
}

Result<PdfBytes, std::string> compile_typst_pdf(const TypstDocument& document, const TypstEngine& engine,
                                                   const std::atomic<bool>& cancel) {
    auto made = make_scratch_dir(std::nullopt);
    if (!made) return made.error();
    const fs::path scratch = *made;
    // The lambda gathers both failure returns into one outcome, so the folder is removed on those
    // paths too.
    Result<PdfBytes, std::string> outcome = [&]() -> Result<PdfBytes, std::string> {
        if (std::optional<std::string> error = stage(scratch, document)) return "stage markup: " + *error;
        return run_engine(scratch, engine, cancel);
    }();
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return outcome;
}

} // namespace qov::agent::tools::pdf
