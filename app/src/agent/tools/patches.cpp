// app/src/agent/tools/patches.cpp
#include "app/src/agent/tools/patches.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/src/agent/text/tool_text.hpp"
#include "platform/src/fd.hpp"
#include "platform/src/text.hpp"

namespace qov::agent::tools {

// Applies text edits, reduces a before and after pair to one changed block, and reads and writes
// the files behind them. The functions share no state and do not call one another: texts pass in
// and out as values, so a refused patch has touched no file. The patch works on a private copy and
// checks an edit only after the earlier ones are in it. With the text "ab", the edits a to b and
// then b to c are refused at edit 2, because "bb" holds two matches.
std::variant<std::string, PatchRefusal> exec_apply_patch(std::string_view text, const std::vector<turn::PatchEdit>& edits) {
    if (edits.empty()) return PatchRefusal{"<error: edits must not be empty>"};
    std::string working(text);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const turn::PatchEdit& edit = edits[i];
        if (edit.old_string.empty()) return PatchRefusal{"<error: edit " + number + " has an empty old_string>"};
        const std::size_t count = text::count_occurrences(working, edit.old_string);
        if (count == 0) {
            return PatchRefusal{"<error: edit " + number +
                                " not found. Nothing was written — the whole patch was rejected. Re-read the file; "
                                "old_string must match exactly, including whitespace. Note that earlier edits in this "
                                "same call may have changed the text you are targeting.>"};
        }
        if (count > 1) {
            return PatchRefusal{"<error: edit " + number + " matches " + std::to_string(count) +
                                " places. Nothing was written. Include more surrounding context so old_string is "
                                "unique.>"};
        }
        // The count above was exactly one, so find cannot miss here. The inserted new_string is
        // visible to later edits, which may match inside it.
        working.replace(working.find(edit.old_string), edit.old_string.size(), edit.new_string);
    }
    return working;
}

// Strips the common first lines (p) and common last lines (s) and reports what lies between as
// removed, then added, with one line of context on each side. Lines a b c d against a b x d give p
// = 2 and s = 1, so the records are b, -c, +x, d. Unchanged lines between two separate changes are
// therefore listed as both removed and added.
turn::LineDiff diff_lines(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> old_lines = platform::split_lines(before);
    const std::vector<std::string_view> new_lines = platform::split_lines(after);
    const std::size_t d = old_lines.size();
    const std::size_t o = new_lines.size();
    std::size_t p = 0;
    while (p < std::min(d, o) && old_lines[p] == new_lines[p]) ++p;
    // The suffix may use only lines the prefix left over. Going from two equal lines to three
    // gives p = 2 and s = 0, hence one addition; without the bound, lines would count twice and
    // the subtractions below would wrap around.
    std::size_t s = 0;
    while (s < std::min(d - p, o - p) && old_lines[d - 1 - s] == new_lines[o - 1 - s]) ++s;

    turn::LineDiff diff;
    // Lets one record more than kDiffRecords in, which is how the cut below knows that something
    // was left out.
    auto add = [&](std::int8_t kind, std::string_view text) {
        if (diff.lines.size() <= turn::kDiffRecords) diff.lines.push_back({kind, std::string(text)});
    };
    if (p > 0) add(0, old_lines[p - 1]);
    for (std::size_t i = p; i < d - s; ++i) add(-1, old_lines[i]);
    for (std::size_t i = p; i < o - s; ++i) add(1, new_lines[i]);
    if (s > 0) add(0, old_lines[d - s]);
    if (diff.lines.size() > turn::kDiffRecords) {
        diff.lines.resize(turn::kDiffRecords);
        diff.lines.push_back({0, "…"});
    }
    // Counted from the line totals, not from the records, so the numbers stay right when the list
    // was cut.
    diff.adds = static_cast<std::uint32_t>(o - (p + s));
    diff.dels = static_cast<std::uint32_t>(d - (p + s));
    return diff;
}

Result<void> write_tool_file(const std::filesystem::path& file, std::string_view text, platform::ParentFolders parents) {
    return platform::write_file_atomic(file, text, {.parents = parents});
}

Result<std::string> read_tool_text(const std::filesystem::path& file) {
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.is_open()) return fail(errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Io, std::strerror(errno));
    struct stat info {};
    // Asks the open descriptor rather than the path, so the checks and the reads concern the same
    // file even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) return fail(ErrorKind::Io, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return fail(ErrorKind::Io, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(ErrorKind::Io, "not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > kChangeFileBytes)
        return fail(ErrorKind::Io, "file is larger than 16 MB");
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ErrorKind::Io, std::strerror(errno));
        if (n == 0) break;
        // The file may grow after the size check.
        if (text.size() + static_cast<std::size_t>(n) > kChangeFileBytes)
            return fail(ErrorKind::Io, "file is larger than 16 MB");
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Checked on the whole text, since a multi-byte character may be split between two reads.
    if (!platform::is_valid_utf8(text)) return fail(ErrorKind::Parse, "stream did not contain valid UTF-8");
    return text;
}

turn::ToolAnswer exec_desktop_control(bool is_desktop_control_on) {
    if (!is_desktop_control_on)
        return turn::refused_answer("<desktop control is switched off. The user can enable it in Settings ▸ AI; you cannot "
                              "enable it yourself.>");
    return turn::failed_answer("<desktop control is not implemented on this operating system yet.>");
}

} // namespace qov::agent::tools
