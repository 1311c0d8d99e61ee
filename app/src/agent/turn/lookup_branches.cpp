// app/src/agent/turn/lookup_branches.cpp
// The branches that read and look up: glob, web_fetch, web_search,
// view_image, create_pdf and tool_search.
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::turn {

namespace {

// Runs the lookup calls of a turn. run_lookup picks the work by tool name; each runner reads its
// arguments from JSON, works through branch.services and returns the text the model reads. The
// outcome is reported apart from that text, through finished, or through ends, failed and refused
// where these also supply the returned string. Two runners leave something behind for the turn: a
// loaded image goes to branch.pending_image, and found tools are appended to branch.state.tools.
constexpr std::size_t kImageBudgetBytes = 4'194'304;

std::string run_view_image(Branch& branch, const nlohmann::json& args) {
    const std::filesystem::path resolved =
        branch.services.resolve_tool_path(string_arg(args, "path"), branch.request.cwd);
    const std::string shown = text::path_text(resolved);
    branch.started("View image", shown);
    // The budget handed to the loader is 4 × 1024 × 1024 bytes, 4 MiB. A load error becomes the
    // tool's answer, so the model can read why it failed.
    auto image = branch.services.load_image_for_tool(resolved, kImageBudgetBytes);
    if (!image) {
        branch.finished(Outcome::Failed);
        return "<view_image: " + image.error().text + ">";
    }
    // Set only after a successful load, so a failed call leaves the branch's pending image as it
    // was. The returned text merely announces the picture; the data travels in this field.
    branch.pending_image = relay::WireImage{image->media_type, image->data_b64};
    branch.finished(Outcome::Ok);
    if (image->note) return "Attached " + shown + " (" + *image->note + ") — the image follows this message.";
    return "Attached " + shown + " — the image follows this message.";
}

// The first of the usual keys holding a string, even an empty one.
std::optional<std::string> pdf_output_path(const nlohmann::json& args) {
    // The order decides when several keys are present: output_path beats path. An empty
    // output_path also wins over a filled path, and run_create_pdf then answers that no path was
    // given.
    for (const char* key : {"output_path", "path", "file", "filename", "out"})
        if (auto value = text::text_arg(args, key)) return value;
    return std::nullopt;
}

// Compares the last four bytes without regard to case, so "Report.PDF" passes and "notes.pd" does
// not. The length test must come first, because size() - 4 would wrap around for a shorter string.
bool ends_with_pdf(std::string_view path) {
    return path.size() >= 4 && platform::lower_unicode(path.substr(path.size() - 4)) == ".pdf";
}

// A new PDF inside the session's folder is the tool's own; replacing a file,
// writing outside that folder or through a link asks as a file write does.
// None to go on, else the call has ended with the answer for the model.
std::optional<std::string> pdf_write_refusal(Branch& branch, const std::filesystem::path& resolved,
                                             const std::string& output) {
    const WriteTarget target = write_target(resolved, branch.request.cwd);
    // A directory or other special target fails here, before the user is bothered with a question
    // about it.
    if (target.exists && !target.is_regular)
        return branch.failed("<error creating PDF: " + output + " is not a regular file>");
    // Only a new file can skip the question. An existing regular file goes on to ask_approval even
    // when it lies inside the session's folder.
    if (!target.exists && !write_needs_approval(target)) return std::nullopt;
    if (!ask_approval(branch.approvals, ApprovalKind::Edit, write_subject(output, target), branch.place,
                      branch.request.allow_edits))
        return branch.ends(Outcome::Denied, "<the user denied this file write>");
    return std::nullopt;
}

std::string run_create_pdf(Branch& branch, const nlohmann::json& args) {
    if (branch.request.ssh)
        return branch.refused("<error: create_pdf runs locally only; it is not available for remote (SSH) sessions>");
    const std::string content = string_arg(args, "content");
    // A missing key and an empty string become the same case here, handled by one check below.
    const std::string output = pdf_output_path(args).value_or("");
    const std::string title = string_arg(args, "title", "Document");
    if (output.empty()) {
        branch.finished(Outcome::Failed);
        return "<create_pdf: no output path given. Pass output_path, e.g. output_path=\"summary.pdf\". If you are "
               "unsure of this tool's schema, call tool_search rather than guessing.>";
    }
    // Writing document bytes over a file of another kind would destroy it.
    if (!ends_with_pdf(output)) {
        branch.finished(Outcome::Refused);
        return "<create_pdf: refused — " + output + " is not a .pdf. A PDF would overwrite it with document bytes.>";
    }
    const std::filesystem::path resolved = branch.services.resolve_tool_path(output, branch.request.cwd);
    branch.started("Create PDF", output);
    // This must stay ahead of render_pdf, which is given the target path. A returned text means
    // the call has already ended, so it is passed on without a second finished.
    if (std::optional<std::string> refusal = pdf_write_refusal(branch, resolved, output)) return *refusal;
    auto backend = branch.services.render_pdf(content, title, branch.request.cwd, resolved, branch.request.stop);
    if (!backend) {
        branch.finished(Outcome::Failed);
        return "<error creating PDF: " + backend.error().text + ">";
    }
    // The event carries the resolved path, while the model's answer repeats the path as it was
    // written in the call.
    send_event(branch.events, TurnEvent::PdfCreated{text::path_text(resolved), *backend});
    branch.finished(Outcome::Ok);
    return "<created PDF at " + output + " via " + *backend + ">";
}

std::string run_tool_search(Branch& branch, const nlohmann::json& args) {
    const std::string query = string_arg(args, "query");
    branch.started("Find tools", query);
    // The names already on the turn's list go along with the query and the mode.
    std::vector<nlohmann::json> found =
        branch.services.exec_tool_search(query, branch.request.mode, text::tool_names(branch.state.tools));
    std::string text;
    // An empty result still counts as Ok: the text steers the model back to the tools it has
    // instead of letting it give up.
    if (found.empty()) {
        text = "<no HIDDEN tools match \"" + query +
               "\" — but that only means nothing extra was needed. Your existing tool list almost certainly already "
               "covers this: run_command runs any shell command (with run_in_background for servers, watchers and "
               "other long-running processes), and read_file/write_file/edit_file/grep/find_files cover the "
               "filesystem. Re-read your tools and proceed. Only say something is impossible if no advertised tool "
               "can do it.>";
    } else {
        std::string names;
        for (const std::string& name : text::tool_names(found)) names += (names.empty() ? "" : ", ") + name;
        // The rows are copied, not moved, because the schemas and the count below still read
        // found.
        branch.state.tools.insert(branch.state.tools.end(), found.begin(), found.end());
        // With the replace handler, invalid UTF-8 in a schema turns into U+FFFD; the default
        // handler would throw.
        std::string schemas = nlohmann::json(found).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text = std::to_string(found.size()) + " tool(s) are now available to you and can be called immediately: " +
               names + ".\n\nSchemas:\n" + schemas;
    }
    branch.finished(Outcome::Ok);
    return text;
}

} // namespace

// The last return has no name test, so every name not matched above runs as a tool search. A new
// lookup tool needs its own test before that line.
std::string run_lookup(Branch& branch, const std::string& name, const nlohmann::json& args) {
    const TurnServices& services = branch.services;
    if (name == "glob") {
        // Glob walks this machine's folders: an SSH conversation's model
        // would take them for the host's.
        if (branch.request.ssh)
            return "<error: glob runs on this machine only; on " + branch.request.ssh->host +
                   " use find_files or run_command>";
        const std::string pattern = string_arg(args, "pattern");
        branch.started("Glob", "`" + pattern + "`");
        // Glob yields plain text with no success flag, so its outcome is a fixed Ok. The two web
        // calls below hand their whole result to ends instead.
        std::string text = services.exec_glob(branch.request.cwd, pattern);
        branch.finished(Outcome::Ok);
        return text;
    }
    if (name == "web_fetch") {
        const std::string url = string_arg(args, "url");
        branch.started("Fetch page", url);
        return branch.ends(services.exec_web_fetch(url));
    }
    if (name == "web_search") {
        const std::string query = string_arg(args, "query");
        branch.started("Web search", "\"" + query + "\"");
        return branch.ends(services.exec_web_search(query));
    }
    if (name == "view_image") return run_view_image(branch, args);
    if (name == "create_pdf") return run_create_pdf(branch, args);
    return run_tool_search(branch, args);
}

} // namespace qov::agent::turn
