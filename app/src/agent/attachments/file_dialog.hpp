// app/src/agent/attachments/file_dialog.hpp
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::agent::attachments {

// The native file dialog, which on Linux is zenity's file selection. Blocks
// until the user closes it: call it from a thread of its own, never the UI's.

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without dots
};

struct FileDialog {
    std::string title{};
    std::vector<FileFilter> filters{};
    bool allows_multiple = false;
    // Named by the text shown when zenity is missing: what to set instead.
    std::string stand_in_variable = "QOV_TEST_ATTACH";
};

// The dialog with one more named filter after any earlier ones.
FileDialog add_file_filter(FileDialog dialog, std::string name, std::vector<std::string> extensions);

// zenity's arguments. Its patterns match case-sensitively, so each extension
// is offered in lower and upper case ("*.png *.PNG").
std::vector<std::string> zenity_arguments(const FileDialog& dialog);

// The chosen paths, none when cancelled; a failure when zenity cannot start,
// with the text "The file dialog needs zenity — install it, or set
// {stand_in_variable}.", and "The file dialog failed — {first line of its
// error output}" when it ends with any other status.
Result<std::vector<std::filesystem::path>> choose_files(const FileDialog& dialog);

} // namespace qov::agent::attachments
