// app/src/core/permissions_ack.cpp
#include "app/src/core/permissions_ack.hpp"

#include "platform/src/file_io.hpp"

namespace qov::core {

// Writes the marker through an atomic replace, so dismissing the card again swaps the file whole
// and reports nothing back.
void write_permissions_ack(const std::filesystem::path& config_dir) {
    platform::AtomicWriteOptions options;
    options.parents = platform::ParentFolders::Create;
    (void)platform::write_file_atomic(config_dir / "permissions_ack", "1", options);
}

} // namespace qov::core
