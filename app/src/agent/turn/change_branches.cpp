// app/src/agent/turn/change_branches.cpp
// The branches that change files: edit_file, write_file, apply_patch, delete_file.
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/text/unicode_text.hpp"
#include "platform/src/file_io.hpp"

namespace qov::agent::turn {

namespace {

// Carries out the file changes a tool call asks for, on this machine or, when the request names an
// SSH host, through shell commands there. An edit or a patch reads the old text, works out the new
// one in memory, asks the user, reads again to see that the file has not moved on, then writes and
// records the change. A whole-file write and a delete make no such comparison. Each early exit
// sets an outcome on the branch and returns a text for the model, and the dispatch state counts a
// change only after the write or removal has succeeded.
std::string error_text(const std::error_code& error) { return error.message(); }

// The remote read ends with a marker only when cat succeeded, so a cut answer
// (the SSH runner keeps 24,000 characters), a missing file and ssh's own
// warnings after the output are all told apart from the file's text: writing
// any of them back would lose or corrupt the file.
constexpr std::string_view kRemoteEndMarker = "__QOV_END";
// The remote write's answer ends with this only when cat wrote every byte:
// ssh prints the remote shell's complaints (a missing folder, a read-only
// file) and its own (a refused port) whatever the exit status.
constexpr std::string_view kRemoteWrittenMarker = "__QOV_WROTE";
// The remote delete's probe answers with one of these, and the removal with
// the last only when rm succeeded; anything else is ssh's or the shell's own
// complaint.
constexpr std::string_view kRemoteFolderMarker = "__QOV_FOLDER";
constexpr std::string_view kRemoteMissingMarker = "__QOV_MISSING";
constexpr std::string_view kRemotePresentMarker = "__QOV_PRESENT";
constexpr std::string_view kRemoteDeletedMarker = "__QOV_DELETED";
constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The links of the && chain run in order, so the marker is printed only after test found a regular
// file and cat succeeded. The "--" keeps a path that starts with a dash from being read as an
// option, and cat's own complaints are discarded because the missing marker already tells of the
// failure.
std::string ssh_cat_command(const Branch& branch, const std::string& given) {
    const std::string quoted = branch.services.shell_quote(given);
    return "test -f " + quoted + " && cat -- " + quoted + " 2>/dev/null && printf " + std::string(kRemoteEndMarker);
}

// The old text a change starts from, locally or on the SSH host.
Result<std::string, Refusal> read_old_text(const Branch& branch, const std::string& given,
                                           const std::filesystem::path& resolved) {
    if (!branch.request.ssh) return branch.services.read_change_text(resolved);
    auto reply = branch.services.run_over_ssh(*branch.request.ssh, ssh_cat_command(branch, given), std::nullopt,
                                              branch.request.stop);
    if (!reply) return reply.error();
    std::string answer = std::move(reply->text);
    // Searched from the end because the file's text may hold the same word earlier. The resize
    // below drops the marker and whatever ssh printed after it.
    const std::size_t end = answer.rfind(kRemoteEndMarker);
    if (end == std::string::npos) {
        return Refusal{"cannot read the whole file on the SSH host (missing, not a regular file, unreadable or over 24,000 characters)"};
    }
    answer.resize(end);
    // The runner replaced invalid UTF-8; writing that back would corrupt the file.
    if (answer.find(kReplacementChar) != std::string::npos) return Refusal{"stream did not contain valid UTF-8"};
    return answer;
}

// Gives nothing on success and the reason otherwise. On the host the text travels over standard
// input, so only the path needs quoting and the content never becomes part of the command line.
MaybeRefusal write_new_text(const Branch& branch, const std::string& given, const std::filesystem::path& resolved,
                            const std::string& text, bool create_parents = false) {
    if (!branch.request.ssh) return branch.services.write_change_file(resolved, text, create_parents);
    const std::string quoted = branch.services.shell_quote(given);
    // As on this machine, write_file makes the folders the path names.
    const std::string folders = create_parents ? "mkdir -p -- \"$(dirname -- " + quoted + ")\" && " : "";
    // With create_parents and the path "a/b/c.txt", mkdir makes "a/b" first; if that fails, the &&
    // stops the chain before the redirection opens the file. The marker comes last, so it vouches
    // for the steps before it.
    auto reply = branch.services.run_over_ssh(
        *branch.request.ssh, folders + "cat > " + quoted + " && printf " + std::string(kRemoteWrittenMarker), text,
        branch.request.stop);
    if (!reply) return reply.error();
    std::string answer = std::move(reply->text);
    const std::size_t marker = answer.rfind(kRemoteWrittenMarker);
    // Without the marker the answer is taken as the complaint and becomes the reason, less its
    // trailing blanks: for "denied\n" the last other character is at 5, so 6 characters stay. An
    // answer of blanks alone is cut to nothing and gets the fixed text.
    if (marker == std::string::npos) {
        const std::size_t end = answer.find_last_not_of(" \t\r\n");
        answer.resize(end == std::string::npos ? 0 : end + 1);
        return Refusal{answer.empty() ? std::string("the SSH host did not confirm the write") : answer};
    }
    return std::nullopt;
}

// The approval names the file the write really lands in when the path given
// is a symbolic link: a link inside the folder may point anywhere.
std::string approval_subject(const Branch& branch, const std::filesystem::path& resolved, const std::string& subject) {
    // The host's links cannot be followed from here, so a remote subject stays as given.
    if (branch.request.ssh) return subject;
    auto target = platform::follow_symlinks(resolved);
    if (!target || *target == resolved) return subject;
    // A relative link gives "dir/../elsewhere/file"; the card names the real place.
    std::error_code error;
    std::filesystem::path shown = std::filesystem::weakly_canonical(*target, error);
    // weakly_canonical consults the disk and can fail; lexically_normal only tidies the path's
    // text, so the card still gets a readable place.
    if (error) shown = target->lexically_normal();
    return subject + " → " + shown.string();
}

// Refuses qov's own credentials, locally; none when the path may be used.
std::optional<std::string> guarded(const Branch& branch, const std::string& given,
                                   const std::filesystem::path& resolved) {
    // The guard judges paths on this machine, and in an SSH session the path belongs to the host.
    if (branch.request.ssh) return std::nullopt;
    if (auto refusal = branch.services.guard_tool_path(resolved, given)) return refusal->text;
    return std::nullopt;
}

std::string changed_while_waiting(const std::string& given) {
    return "<error: " + given + " changed while waiting for approval — re-read it>";
}

// The file moved on while the card was open: the user's (or a tool's) edit
// must survive, so the change computed from the older text is dropped.
bool changed_since(const Branch& branch, const std::string& given, const std::filesystem::path& resolved,
                   const std::string& old_text) {
    // Compares the whole text, not a timestamp. A file that can no longer be read counts as
    // changed, so one deleted during the wait is not brought back by the write.
    auto now = read_old_text(branch, given, resolved);
    return !now || *now != old_text;
}

// Records a successful edit, write or patch and returns its line counts.
LineDiff record_change(Branch& branch, const std::string& given, const std::string& old_text,
                       const std::string& new_text) {
    DispatchState& state = branch.state;
    // Stored under the path as the call gave it, not the resolved one; the deletes use the same
    // form.
    state.changed_files.insert(given);
    LineDiff diff = branch.services.diff_lines(old_text, new_text);
    send_event(branch.events, TurnEvent::FileChanged{branch.call_id, given, diff.lines, diff.adds, diff.dels, branch.place});
    // The totals grow over the calls that share this state: a change of +3 -1 followed by one of
    // +2 -0 leaves +5 -1.
    state.diff_adds += diff.adds;
    state.diff_dels += diff.dels;
    ++state.changes_made;
    return diff;
}

// Goes from left to right and continues after each hit in the original text, so inserted text is
// never searched again: "aaaa" with "aa" replaced by "b" gives "bb", and replacing "a" by "aa"
// still ends. `from` must not be empty, or the position would never advance; run_edit_file rejects
// that case first.
std::string replace_all_of(std::string text, const std::string& from, const std::string& to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, at)) {
        out.append(text, at, hit - at);
        out += to;
        at = hit + from.size();
    }
    out.append(text, at);
    return out;
}

std::string lines_summary(const LineDiff& diff) {
    return "+" + std::to_string(diff.adds) + " -" + std::to_string(diff.dels);
}

// allow_edits is passed by reference, so "always allow" on one card sets it in the request, and
// later edits, writes, patches and deletes under that request pass without a card.
bool ask_edit(Branch& branch, const std::string& subject) {
    return ask_approval(branch.approvals, ApprovalKind::Edit, subject, branch.place, branch.request.allow_edits);
}

// For calls that write through a symbolic link; the deletes use the other overload with a subject
// of their own.
bool ask_edit(Branch& branch, const std::filesystem::path& resolved, const std::string& subject) {
    return ask_edit(branch, approval_subject(branch, resolved, subject));
}

} // namespace

std::string run_edit_file(Branch& branch, const nlohmann::json& args) {
    const std::string given = string_arg(args, "path");
    const std::string old_string = string_arg(args, "old_string");
    const std::string new_string = string_arg(args, "new_string");
    const bool replace_all = true_arg(args, "replace_all");
    const std::filesystem::path resolved = branch.services.resolve_tool_path(given, branch.request.cwd);
    if (auto refusal = guarded(branch, given, resolved)) return branch.refused(*refusal);

    auto old_text = read_old_text(branch, given, resolved);
    if (!old_text) return branch.failed("<error reading " + given + ": " + old_text.error().text + ">");
    // This check and the two on the count come before the card, so the user is not asked about an
    // edit that cannot be applied.
    if (old_string.empty()) return branch.failed("<error: old_string must not be empty>");
    const std::size_t count = text::count_occurrences(*old_text, old_string);
    if (count == 0)
        return branch.failed("<error: old_string not found in " + given +
                             " — re-read the file and match the text exactly>");
    if (count > 1 && !replace_all)
        return branch.failed("<error: old_string occurs " + std::to_string(count) + " times in " + given +
                             " — add surrounding context to make it unique, or set replace_all>");
    if (!ask_edit(branch, resolved, given)) {
        // Denied is the user's own choice, kept apart from Refused, which the path guard gives.
        branch.finished(Outcome::Denied);
        return "<the user denied this edit>";
    }
    // The card may stay open without limit, so the text read before it cannot be relied on any
    // more.
    if (changed_since(branch, given, resolved, *old_text)) {
        branch.finished(Outcome::Failed);
        return changed_while_waiting(given);
    }
    std::string new_text = *old_text;
    // Without replace_all the count was exactly 1, so find is sure to hit and the single
    // replacement is the one the call meant.
    if (replace_all) new_text = replace_all_of(new_text, old_string, new_string);
    else new_text.replace(new_text.find(old_string), old_string.size(), new_string);
    if (auto failed = write_new_text(branch, given, resolved, new_text))
        return branch.failed("<error writing " + given + ": " + failed->text + ">");
    LineDiff diff = record_change(branch, given, *old_text, new_text);
    return "<edited " + given + ": " + lines_summary(diff) + " lines>";
}

std::string run_write_file(Branch& branch, const nlohmann::json& args) {
    const std::string given = string_arg(args, "path");
    const std::string content = string_arg(args, "content");
    if (given.empty()) return branch.failed("<error: write_file requires a path>");
    const std::filesystem::path resolved = branch.services.resolve_tool_path(given, branch.request.cwd);
    if (auto refusal = guarded(branch, given, resolved)) return branch.refused(*refusal);
    // A folder or a device is turned away before the card. A missing file passes, since this tool
    // may create it, and so does one whose status cannot be read, which leaves the write to report
    // the trouble. status follows links, so a link to a regular file passes too.
    if (!branch.request.ssh) {
        std::error_code error;
        const auto status = std::filesystem::status(resolved, error);
        if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
            return branch.failed("<error writing " + given + ": not a regular file>");
    }
    if (!ask_edit(branch, resolved, given)) {
        branch.finished(Outcome::Denied);
        return "<the user denied this file write>";
    }
    // Read only for the line counts, because the content replaces the file whole. A file that
    // cannot be read, such as one that does not exist yet, counts as empty, and the diff then
    // starts from nothing.
    auto old_read = read_old_text(branch, given, resolved);
    const std::string old_text = old_read ? *old_read : std::string();
    // The final true lets the write make missing parent folders; edits and patches leave it off
    // because they start from a file that was just read.
    if (auto failed = write_new_text(branch, given, resolved, content, true))
        return branch.failed("<error writing " + given + ": " + failed->text + ">");
    LineDiff diff = record_change(branch, given, old_text, content);
    return "<wrote " + given + ": " + lines_summary(diff) + " lines>";
}

std::string run_apply_patch(Branch& branch, const nlohmann::json& args) {
    const std::string given = string_arg(args, "path");
    const std::filesystem::path resolved = branch.services.resolve_tool_path(given, branch.request.cwd);
    const std::vector<PatchEdit> edits = patch_edits_arg(args);
    const std::string subject = given + " (" + std::to_string(edits.size()) + " edits)";
    // The row goes out before the guard and the read, so the failures below end a row that is
    // already visible.
    branch.started("Apply patch", subject);
    if (auto refusal = guarded(branch, given, resolved)) return branch.refused(*refusal);

    auto old_text = read_old_text(branch, given, resolved);
    if (!old_text) {
        branch.finished(Outcome::Failed);
        return "<error reading " + given + ": " + old_text.error().text + ">";
    }
    // Applied to the text in memory only; when the edits do not fit, the call ends here with the
    // file untouched and no card shown.
    auto patched = branch.services.exec_apply_patch(*old_text, edits);
    if (!patched) {
        branch.finished(Outcome::Failed);
        return patched.error().text;
    }
    // The subject carries the number of edits, as in "a.cpp (3 edits)", and a link's real place is
    // added behind it.
    if (!ask_edit(branch, resolved, subject)) {
        branch.finished(Outcome::Denied);
        return "<the user denied this change>";
    }
    if (changed_since(branch, given, resolved, *old_text)) {
        branch.finished(Outcome::Failed);
        return changed_while_waiting(given);
    }
    if (auto failed = write_new_text(branch, given, resolved, *patched)) {
        branch.finished(Outcome::Failed);
        return "<error writing " + given + ": " + failed->text + ">";
    }
    LineDiff diff = record_change(branch, given, *old_text, *patched);
    branch.finished(Outcome::Ok);
    return "<applied " + std::to_string(edits.size()) + " edits to " + given + " (" + lines_summary(diff) + ")>";
}

namespace {

// The marker tests use ends_with, which a trailing line break would defeat. Text made of blanks
// alone becomes empty, which the callers answer with a fixed reason.
std::string without_trailing_space(std::string text) {
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

std::string is_directory_answer(const std::string& given) {
    return "<error: " + given +
           " is a directory. delete_file removes one file. If removing the whole tree is really intended, "
           "propose the command to the user instead.>";
}

// In an SSH session the file is the host's: the path is the given one, as
// the host's shell sees it, and nothing local is touched.
std::string run_remote_delete(Branch& branch, const std::string& given) {
    const SshTarget& host = *branch.request.ssh;
    const std::string quoted = branch.services.shell_quote(given);
    // Prints exactly one marker when the shell runs it. The folder test comes first because -e is
    // true for folders as well, and -L is added because -e follows links and would report a
    // dangling link as missing.
    const std::string probe_command = "if test -d " + quoted + "; then printf " + std::string(kRemoteFolderMarker) +
                                      "; elif test -e " + quoted + " || test -L " + quoted + "; then printf " +
                                      std::string(kRemotePresentMarker) + "; else printf " +
                                      std::string(kRemoteMissingMarker) + "; fi";
    auto probed = branch.services.run_over_ssh(host, probe_command, std::nullopt, branch.request.stop);
    if (!probed) {
        branch.finished(Outcome::Failed);
        return "<error deleting " + given + ": " + probed.error().text + ">";
    }
    const std::string probe = without_trailing_space(std::move(probed->text));
    if (probe.ends_with(kRemoteFolderMarker)) {
        branch.finished(Outcome::Failed);
        return is_directory_answer(given);
    }
    if (probe.ends_with(kRemoteMissingMarker)) {
        branch.finished(Outcome::Failed);
        return "<error: " + given + " does not exist>";
    }
    // None of the three markers means the probe did not run as planned, so its output is passed on
    // as the reason and nothing is removed.
    if (!probe.ends_with(kRemotePresentMarker)) {
        branch.finished(Outcome::Failed);
        return "<error deleting " + given + ": " + (probe.empty() ? std::string("the SSH host did not answer") : probe) + ">";
    }
    // Asked only once the probe has found something to delete, and the subject names the host, so
    // the user can tell it from a local file.
    if (!ask_edit(branch, "delete " + given + " on " + host.host)) {
        branch.finished(Outcome::Denied);
        return "<the user denied this deletion>";
    }
    // rm runs without a recursive option, so a path that became a folder after the probe makes it
    // fail, and then no marker is printed.
    auto removed = branch.services.run_over_ssh(host, "rm -- " + quoted + " && printf " + std::string(kRemoteDeletedMarker),
                                                std::nullopt, branch.request.stop);
    if (!removed) {
        branch.finished(Outcome::Failed);
        return "<error deleting " + given + ": " + removed.error().text + ">";
    }
    const std::string answer = without_trailing_space(std::move(removed->text));
    if (!answer.ends_with(kRemoteDeletedMarker)) {
        branch.finished(Outcome::Failed);
        return "<error deleting " + given + ": " +
               (answer.empty() ? std::string("the SSH host did not confirm the deletion") : answer) + ">";
    }
    // A delete counts as a change but has no line counts, so it skips record_change and leaves the
    // diff totals as they are.
    branch.state.changed_files.insert(given);
    ++branch.state.changes_made;
    branch.finished(Outcome::Ok);
    return "<deleted " + given + ">";
}

} // namespace

std::string run_delete_file(Branch& branch, const nlohmann::json& args) {
    const std::string given = string_arg(args, "path");
    branch.started("Delete file", given);
    // Branches off before the path is resolved, since the local folder has no meaning for a file
    // on the host.
    if (branch.request.ssh) return run_remote_delete(branch, given);
    const std::filesystem::path resolved = branch.services.resolve_tool_path(given, branch.request.cwd);
    if (auto refusal = guarded(branch, given, resolved)) return branch.refused(*refusal);
    std::error_code error;
    // Follows links, so a link to a folder gets the folder answer too. An error here reads as "not
    // a folder", and the next status call then decides.
    if (std::filesystem::is_directory(resolved, error)) {
        branch.finished(Outcome::Failed);
        return is_directory_answer(given);
    }
    // Looks at the link itself and not at its target, so a dangling link counts as existing and
    // can be deleted.
    const auto status = std::filesystem::symlink_status(resolved, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        branch.finished(Outcome::Failed);
        return "<error: " + given + " does not exist>";
    }
    // No link target in the subject: removing a link takes away the link and leaves the file it
    // points to.
    if (!ask_edit(branch, "delete " + given)) {
        branch.finished(Outcome::Denied);
        return "<the user denied this deletion>";
    }
    // remove gives false without an error when the path is already gone, for instance deleted
    // while the card was open; that case has no system message and gets "no such file".
    if (!std::filesystem::remove(resolved, error) || error) {
        branch.finished(Outcome::Failed);
        return "<error deleting " + given + ": " + (error ? error_text(error) : std::string("no such file")) + ">";
    }
    branch.state.changed_files.insert(given);
    ++branch.state.changes_made;
    branch.finished(Outcome::Ok);
    return "<deleted " + given + ">";
}

} // namespace qov::agent::turn
