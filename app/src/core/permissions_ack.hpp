// app/src/core/permissions_ack.hpp
#pragma once
#include <filesystem>

namespace qov::core {

// Records that the permissions set-up card was dismissed: "permissions_ack"
// in `config_dir` holds "1", the folder created when missing. The file is
// never read; a failed write is ignored, for the card closes all the same.
// Blocking (one tiny file), any thread.
void write_permissions_ack(const std::filesystem::path& config_dir);

} // namespace qov::core
