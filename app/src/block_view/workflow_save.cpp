// app/src/block_view/workflow_save.cpp
#include "app/src/block_view/workflow_save.hpp"

#include <fstream>
#include <system_error>

#include "app/src/core/directories.hpp"
#include "app/src/records/drive.hpp"

namespace qov::block_view {
namespace {

// Turns a command into a JSON workflow file in the "Personal" folder of the drive. The name from
// workflow_name_for goes into the record as it is and, through safe_file_stem, into the file name,
// so the record keeps characters that the file name has to give up. The text is written to a
// scratch file beside the target and then renamed over it, so a failed write leaves an earlier
// workflow of that name untouched.
constexpr std::size_t kNameWords = 4;

// Compares plain chars, so the bytes of a multi-byte UTF-8 character, negative where char is
// signed, are just not blank.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

Failure io_failure(const std::string& what, const std::error_code& error) {
    return fail(ErrorKind::Io, what + ": " + error.message());
}

} // namespace

std::string workflow_name_for(std::string_view command) {
    std::string name;
    std::size_t words = 0;
    std::string_view rest = trimmed(command);
    while (!rest.empty() && words < kNameWords) {
        std::size_t end = 0;
        while (end < rest.size() && !is_blank(rest[end])) ++end;
        if (!name.empty()) name += ' ';
        name.append(rest.substr(0, end));
        ++words;
        // Trimming the rest skips the whole run of blanks, so each round starts on a word and
        // makes progress: "git   commit -m fix now" gives "git commit -m fix".
        rest = trimmed(rest.substr(end));
    }
    return name;
}

std::string safe_file_stem(std::string_view name) {
    std::string stem;
    for (const char c : name) {
        // Without the cast, UTF-8 bytes from 0x80 up could be negative, count as below 0x20 and
        // turn into "_".
        const bool refused = static_cast<unsigned char>(c) < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        stem += refused ? '_' : c;
    }
    if (stem.find_first_not_of('.') == std::string::npos) return "workflow";
    return stem;
}

Result<void> save_block_as_workflow(std::string_view command, const std::filesystem::path& drive_dir) {
    const std::string_view text = trimmed(command);
    if (text.empty()) return {};
    const std::filesystem::path folder = drive_dir / "Personal";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return io_failure("cannot create " + folder.string(), error);
    const std::string name = workflow_name_for(text);
    const std::filesystem::path target = folder / (safe_file_stem(name) + ".workflow.json");
    const std::filesystem::path scratch = target.string() + ".tmp";
    {
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out << records::workflow_to_json(records::Workflow{name, std::string(kSavedWorkflowDescription), std::string(text)});
        // Closing flushes the buffer, so a full disk shows up in the check that follows, and the
        // file is closed before it is renamed.
        out.close();
        if (!out) {
            std::filesystem::remove(scratch, error);
            return fail(ErrorKind::Io, "cannot write " + target.string());
        }
    }
    std::filesystem::rename(scratch, target, error);
    if (error) {
        std::error_code ignored;
        // A second error code keeps the reason the rename failed for the message.
        std::filesystem::remove(scratch, ignored);
        return io_failure("cannot write " + target.string(), error);
    }
    return {};
}

std::filesystem::path drive_folder() { return app::data_dir() / "drive"; }

} // namespace qov::block_view
