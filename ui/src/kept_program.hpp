// ui/src/kept_program.hpp
#pragma once
#include <filesystem>
#include <string>

namespace qov::ui::detail {

// The toolkit's shader program is linked from the driver's own binary of it,
// kept by an earlier run: compiling it from source is a large part of a
// software driver's work before the first frame, and its compiler then holds
// several megabytes for the rest of the run.
inline constexpr const char* kKeptProgramFile = "toolkit_program.bin";

// What an earlier run kept at `file`; empty when there is none or it is not
// a small regular file. Any thread.
std::string read_kept_program(const std::filesystem::path& file);

// The toolkit's backend links its program from `kept` (as read) where the
// driver takes it back, and otherwise from source, after which the driver's
// binary goes to `file` on a thread of its own. Empty `file`: from source,
// nothing kept. With the window's context current, before the first frame.
void link_toolkit_program_through(std::string kept, std::filesystem::path file);

} // namespace qov::ui::detail
