// app/src/agent/tools/pdf/render.hpp
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/agent/tools/pdf/discovery.hpp"
#include "app/src/agent/tools/pdf/typst_engine.hpp"
#include "platform/src/result.hpp"

namespace qov::agent::tools::pdf {

// The body of the create_pdf tool: markdown to a PDF at the output path
// through the first renderer that works, the built-in engine last.

enum class PdfBackend : std::uint8_t { Chrome, Wkhtmltopdf, Weasyprint, Brave, Builtin };

std::string_view backend_word(PdfBackend backend);

// What one call reads of the world, passed in so tests can set it.
struct PdfEnvironment {
    DiscoveryEnv discovery;
    std::optional<std::string> forced_backend;  // QOV_PDF_BACKEND
    TypstEngine engine;
};

// The process environment, the shell's captured PATH and the installed engine.
PdfEnvironment read_pdf_environment();

struct RendererName {
    std::string word;  // "chrome", "brave", "wkhtmltopdf", "weasyprint", "builtin"
};

Result<RendererName, std::string> render_pdf(std::string_view markdown, std::string_view title,
                                             const std::filesystem::path& base_dir,
                                             const std::filesystem::path& output_path, const std::atomic<bool>& cancel,
                                             const PdfEnvironment& env);

} // namespace qov::agent::tools::pdf
