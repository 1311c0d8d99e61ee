// app/src/agent/text/turn_text.cpp
#include "app/src/agent/text/turn_text.hpp"

#include "app/src/agent/text/tool_text.hpp"

namespace qov::agent {

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

} // namespace qov::agent
