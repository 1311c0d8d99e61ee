// app/src/agent/tools/pdf/render.cpp
#include "app/src/agent/tools/pdf/render.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "app/src/agent/tools/pdf/external.hpp"
#include "app/src/agent/tools/pdf/fill.hpp"
#include "app/src/agent/tools/pdf/html_page.hpp"
#include "app/src/agent/tools/pdf/typst_markup.hpp"
#include "platform/src/file_io.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools::pdf {
namespace {

namespace fs = std::filesystem;

// Turns markdown into a PDF by trying renderers one after another until one succeeds. The markdown
// is parsed once and made into an HTML page for the external programs; the same tree feeds the
// built-in typesetter. Discovery decides which programs can be tried, and a forced choice narrows
// that list to one or ends the call. Failures are collected as text and reported together when no
// renderer is left. The order of this array is the order of trial, so the built-in engine stays
// last.
constexpr std::array<PdfBackend, 5> kAllBackends{PdfBackend::Chrome, PdfBackend::Wkhtmltopdf, PdfBackend::Weasyprint,
                                                 PdfBackend::Brave, PdfBackend::Builtin};

// The result refers into `found`, or to a static empty value for the built-in engine, so `found`
// must outlive it.
const std::optional<fs::path>& executable_of(const DiscoveredRenderers& found, PdfBackend backend) {
    static const std::optional<fs::path> none;
    switch (backend) {
    case PdfBackend::Chrome: return found.chrome;
    case PdfBackend::Wkhtmltopdf: return found.wkhtmltopdf;
    case PdfBackend::Weasyprint: return found.weasyprint;
    case PdfBackend::Brave: return found.brave;
    case PdfBackend::Builtin: break;
    }
    return none;
}

// Keeps the order of kAllBackends. The built-in engine needs no executable, so the list is never
// empty: with only Brave found it is Brave, then Builtin.
std::vector<PdfBackend> candidates(const DiscoveredRenderers& found) {
    std::vector<PdfBackend> list;
    for (PdfBackend b : kAllBackends)
        if (b == PdfBackend::Builtin || executable_of(found, b)) list.push_back(b);
    return list;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The forced renderer alone, the full list, or the text that ends the call.
Result<std::vector<PdfBackend>, std::string> settle_candidates(const std::optional<std::string>& forced,
                                                               std::vector<PdfBackend> list) {
    // An unset variable, invalid UTF-8 and, below, a blank value all count as no choice and leave
    // the full list.
    if (!forced || !platform::is_valid_utf8(*forced)) return list;
    const std::string_view trimmed = platform::trim_unicode(*forced);
    if (trimmed.empty()) return list;
    const std::string word = ascii_lower(trimmed);
    for (PdfBackend b : kAllBackends) {
        if (backend_word(b) != word) continue;
        // A known but undiscovered renderer is an error, not a reason to fall back to another one.
        if (std::find(list.begin(), list.end(), b) == list.end())
            return fill("QOV_PDF_BACKEND={} was forced but that renderer was not discovered on this machine", {trimmed});
        // A list of one means that a forced renderer that fails has no fallback, not even the
        // built-in engine.
        return std::vector<PdfBackend>{b};
    }
    return fill("QOV_PDF_BACKEND={} is not a backend (use chrome|wkhtmltopdf|weasyprint|brave|builtin)", {word});
}

// Returns nothing on success and the error text on failure, already prefixed with the engine's
// name, so the caller adds it to its list as it stands.
std::optional<std::string> try_builtin(const MarkdownTree& tree, std::string_view markdown, std::string_view title,
                                       const fs::path& base_dir, const fs::path& output_path,
                                       const std::atomic<bool>& cancel, const TypstEngine& engine) {
    const TypstDocument document = markdown_to_typst(tree, markdown, title, base_dir);
    auto pdf = compile_typst_pdf(document, engine, cancel);
    if (!pdf) return "builtin (typst): " + pdf.error();
    // Renamed into place whole: a failed write never leaves half a file.
    if (auto written = platform::write_file_atomic(output_path, pdf->bytes); !written)
        return fill("builtin (typst): write {}: {}", {output_path.string(), written.error().detail});
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Tells an unset variable from an empty one and copies the value, since the buffer getenv points
// to may change when the environment does.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

// These words are both what QOV_PDF_BACKEND is compared with and what a successful render reports,
// so changing one changes both. They must be lower case, because the forced value is folded before
// the comparison.
std::string_view backend_word(PdfBackend backend) {
    switch (backend) {
    case PdfBackend::Chrome: return "chrome";
    case PdfBackend::Wkhtmltopdf: return "wkhtmltopdf";
    case PdfBackend::Weasyprint: return "weasyprint";
    case PdfBackend::Brave: return "brave";
    case PdfBackend::Builtin: break;
    }
    return "builtin";
}

PdfEnvironment read_pdf_environment() {
    DiscoveryEnv discovery = read_discovery_env();
    // The engine is looked up from `discovery` before the return statement moves it away.
    TypstEngine engine = installed_typst_engine(discovery);
    return {std::move(discovery), env_value("QOV_PDF_BACKEND"), std::move(engine)};
}

Result<RendererName, std::string> render_pdf(std::string_view markdown, std::string_view title, const fs::path& base_dir,
                                             const fs::path& output_path, const std::atomic<bool>& cancel,
                                             const PdfEnvironment& env) {
    std::error_code ignored;
    // A folder that cannot be created does not end the call here; the renderers are still tried.
    fs::create_directories(output_path.parent_path(), ignored);
    // One parse serves the page and, if it is reached, the built-in engine.
    MarkdownTree tree = parse_markdown(markdown);
    const std::string html = markdown_to_html(tree, title, base_dir);
    const DiscoveredRenderers found = find_pdf_backends(env.discovery);
    auto list = settle_candidates(env.forced_backend, candidates(found));
    if (!list) return list.error();
    std::vector<std::string> errors;
    for (PdfBackend backend : *list) {
        // Checked before each renderer, so a cancel raised while one runs stops the next from
        // starting.
        if (cancel.load()) return std::string("cancelled");
        const std::string word(backend_word(backend));
        if (backend == PdfBackend::Builtin) {
            std::optional<std::string> error = try_builtin(tree, markdown, title, base_dir, output_path, cancel, env.engine);
            if (!error) return RendererName{word};
            errors.push_back(std::move(*error));
            continue;
        }
        // Safe to dereference because candidates() lists an external renderer only when its path
        // is present.
        const fs::path& executable = *executable_of(found, backend);
        const RendererKind kind = backend == PdfBackend::Chrome || backend == PdfBackend::Brave
                                      ? RendererKind::ChromiumFamily
                                      : RendererKind::Converter;
        std::optional<std::string> error = render_external(kind, executable, html, output_path, found.snap_name, cancel);
        if (!error) return RendererName{word};
        errors.push_back(fill("{} ({}): {}", {word, executable.string(), *error}));
    }
    // With two failures the text reads "chrome (path): reason | builtin (typst): reason", followed
    // by the notes on where discovery looked.
    return fill("all PDF backends failed \u2014 {} | probed: {}", {joined(errors, " | "), joined(found.probe_notes, "; ")});
}

} // namespace qov::agent::tools::pdf
