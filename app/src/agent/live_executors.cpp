// app/src/agent/live_executors.cpp
#include "app/src/agent/live_executors.hpp"

#include "app/src/agent/relay_client/jobs.hpp"
#include "app/src/agent/relay_client/patches.hpp"

namespace qov::agent::live {

Diff diff_texts(const std::string& before, const std::string& after) {
    LineDiff diff = diff_lines(before, after);
    // The counts are taken over as the diff reports them, not recounted from the rows.
    Diff out{{}, diff.adds, diff.dels};
    out.rows.reserve(diff.lines.size());
    for (records::DiffLine& line : diff.lines) out.rows.push_back({line.kind, std::move(line.text)});
    return out;
}

Patched apply_patch(const std::string& text, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::vector<PatchEdit> patch;
    patch.reserve(edits.size());
    for (const auto& [old_text, new_text] : edits) patch.push_back({old_text, new_text});
    // The result holds either the patched text or a PatchRefusal. Callers tell them apart by
    // whether `text` is set, so a patch that leaves an empty text still counts as success.
    auto result = exec_apply_patch(text, patch);
    if (auto* refusal = std::get_if<PatchRefusal>(&result)) return {std::nullopt, std::move(refusal->text)};
    return {std::move(std::get<std::string>(result)), {}};
}

std::string desktop_control_answer(bool is_desktop_control_on) { return exec_desktop_control(is_desktop_control_on); }

Started start_job(const std::string& command, const std::filesystem::path& cwd) {
    // The qualifier is needed: a plain start_job would find this function first and call itself.
    auto job = agent::start_job(command, cwd);
    if (!job) return {std::nullopt, job.error().detail};
    return {*job, {}};
}

Awaited await_job(std::uint64_t id, std::chrono::milliseconds wait, const std::optional<std::string>& pattern) {
    auto outcome = exec_await_command(id, wait, pattern);
    // Only `failure` is set here; the other members keep their defaults, so a caller has to test
    // `failure` before reading them.
    if (!outcome) return {outcome.error().detail, std::nullopt, false, {}};
    Awaited out;
    // Copied only after the job has ended, so 0 means a finished job and an empty value one that
    // still runs.
    if (outcome->exited) out.exit_code = outcome->exit_code;
    out.matched = outcome->matched;
    out.output = std::move(outcome->output);
    return out;
}

std::optional<std::string> write_job_stdin(std::uint64_t id, const std::string& text) {
    auto written = exec_write_stdin(id, text);
    // The returned string is the failure, so an empty optional means the text was written.
    if (!written) return written.error().detail;
    return std::nullopt;
}

std::optional<std::string> kill_job(std::uint64_t id) {
    auto killed = exec_process_kill(id);
    // As in write_job_stdin, a value is the failure text and none means success.
    if (!killed) return killed.error().detail;
    return std::nullopt;
}

std::vector<Row> list_jobs() {
    std::vector<Row> rows;
    for (JobListing& row : exec_process_list()) {
        Row out{row.id, std::nullopt, row.age_seconds, std::move(row.cwd), std::move(row.command)};
        // Left empty for a running job, so that its listing does not show a code that looks like
        // an exit.
        if (row.exited) out.exit_code = row.exit_code;
        rows.push_back(std::move(out));
    }
    return rows;
}

} // namespace qov::agent::live
