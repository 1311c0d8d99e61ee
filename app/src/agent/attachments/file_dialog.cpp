// app/src/agent/attachments/file_dialog.cpp
#include "app/src/agent/attachments/file_dialog.hpp"

#include <chrono>

#include "platform/src/process.hpp"

namespace qov::agent::attachments {

namespace {

// Builds the zenity command line for a file dialog, runs it and turns its output into paths.
// choose_files passes the list from zenity_arguments to the process runner, then reads the exit
// status before the output: cancel gives an empty list, another non-zero status an error. The
// separator asked for on the command line is the one the output is split on, so both use one
// constant.
constexpr std::string_view kNeedsZenity = "The file dialog needs zenity — install it, or set ";
constexpr std::string_view kDialogFailed = "The file dialog failed — ";
// zenity's status for Cancel and for a window closed by its frame.
constexpr int kCancelled = 1;
// Paths hold any byte but NUL and, in practice, no line feed.
constexpr const char* kPathSeparator = "\n";
// The dialog waits on the user; the limit only keeps a lost dialog from
// holding its thread for ever.
constexpr auto kDialogLimit = std::chrono::hours(12);

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 letters pass through.
std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The result is a view into `text`, so the caller copies it before the buffer goes. "\n  no
// display \r\nmore" gives "no display".
std::string_view first_line(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    return text;
}

} // namespace

FileDialog add_file_filter(FileDialog dialog, std::string name, std::vector<std::string> extensions) {
    dialog.filters.push_back({std::move(name), std::move(extensions)});
    return dialog;
}

std::vector<std::string> zenity_arguments(const FileDialog& dialog) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + dialog.title,
                                  std::string("--separator=") + kPathSeparator};
    if (dialog.allows_multiple) args.emplace_back("--multiple");
    for (const FileFilter& filter : dialog.filters) {
        std::string patterns;
        for (const std::string& extension : filter.extensions) {
            const std::string lower = ascii_lower(extension);
            const std::string upper = ascii_upper(extension);
            patterns += " *." + lower;
            // An extension without letters, such as "001", is the same in both cases and is listed
            // once. Name "Images" with "png" gives "--file-filter=Images | *.png *.PNG".
            if (upper != lower) patterns += " *." + upper;
        }
        args.push_back("--file-filter=" + filter.name + " |" + patterns);
    }
    return args;
}

Result<std::vector<std::filesystem::path>> choose_files(const FileDialog& dialog) {
    Result<platform::CapturedRun> run = platform::run_captured(
        {.argv = zenity_arguments(dialog), .stdin_mode = platform::StdioMode::Null}, kDialogLimit);
    if (!run) return fail(ErrorKind::Spawn, std::string(kNeedsZenity) + dialog.stand_in_variable + ".");
    std::vector<std::filesystem::path> paths;
    // Tested before the general status check, or a cancel would be reported as a failure.
    if (run->exit_code == kCancelled) return paths;
    if (run->exit_code != 0) {
        std::string reason(first_line(run->err));
        if (reason.empty()) reason = "zenity exited with status " + std::to_string(run->exit_code);
        return fail(ErrorKind::Spawn, std::string(kDialogFailed) + reason);
    }
    std::string_view rest(run->out);
    while (!rest.empty()) {
        const std::size_t end = rest.find(kPathSeparator);
        const std::string_view piece = rest.substr(0, end);
        if (!piece.empty()) paths.emplace_back(std::string(piece));
        if (end == std::string_view::npos) break;
        // The 1 is the separator's length. "/a\n/b\n" yields "/a", then "/b", and the closing line
        // feed leaves `rest` empty, which ends the loop.
        rest.remove_prefix(end + 1);
    }
    return paths;
}

} // namespace qov::agent::attachments
