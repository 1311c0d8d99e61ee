// app/src/agent/tools/pdf/typst_engine.hpp
#pragma once
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/src/agent/tools/pdf/discovery.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::tools::pdf {

// The built-in engine: the Typst compiler run as a child process (Node and
// the WebAssembly compiler), given the main source, the seven font faces and
// the document's images only; no network, no system fonts. Like the other
// renderers it honours the stop flag and the 25-second limit.

struct TypstEngine {
    std::filesystem::path folder;  // holds typst_compile.mjs, node_modules/ and fonts/
    std::optional<std::filesystem::path> node;  // the Node.js program that runs it; none found
};

// The failure when no Node.js was found.
inline constexpr std::string_view kNodeMissing =
    "the built-in engine runs on Node.js, and no node was found on PATH";

// The font files handed to the engine, in order: the four Liberation Sans
// faces, Hack, then Symbola and DejaVu Sans standing in for Noto Emoji and
// Ubuntu Light.
extern const std::vector<std::string> kEngineFontFiles;

// The engine beside the executable (where the program is installed with
// it), else the build's copy; `node` from the shell's PATH, then this
// process's.
TypstEngine installed_typst_engine(const DiscoveryEnv& env);

struct PdfBytes {
    std::string bytes;
};

// The PDF, or "typst compile: …", "typst pdf export: …",
// "cancelled", "timed out after 25s (killed)" or the engine's failure.
Result<PdfBytes, std::string> compile_typst_pdf(const TypstDocument& document, const TypstEngine& engine,
                                                   const std::atomic<bool>& cancel);

} // namespace qov::agent::tools::pdf
