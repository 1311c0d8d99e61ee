// app/src/agent/tools/pdf/discovery.hpp
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qov::agent::tools::pdf {

// Finds the external programs that print an HTML page to PDF: one
// Chromium-family browser, Brave, wkhtmltopdf and weasyprint. Never fails;
// what is missing is absent and noted.

// What discovery reads; none counts as unset.
struct DiscoveryEnv {
    std::optional<std::string> captured_path;  // PATH of the user's shell environment
    std::optional<std::string> path;           // PATH of this process
};

// From the shell's captured environment (which may wait for the capture)
// and this process's PATH.
DiscoveryEnv read_discovery_env();

struct DiscoveredRenderers {
    std::vector<std::string> probe_notes;
    std::optional<std::filesystem::path> chrome;
    std::optional<std::filesystem::path> wkhtmltopdf;
    std::optional<std::filesystem::path> weasyprint;
    std::optional<std::filesystem::path> brave;
    std::optional<std::string> snap_name;
    bool snap_confined = false;
};

// The browser names tried, in this order.
extern const std::vector<std::string> kBrowserNames;

DiscoveredRenderers find_pdf_backends(const DiscoveryEnv& env);

// The first executable file called `name` in the folders of the shell's PATH,
// then of this process's.
std::optional<std::filesystem::path> find_on_path(const DiscoveryEnv& env, const std::string& name);

} // namespace qov::agent::tools::pdf
