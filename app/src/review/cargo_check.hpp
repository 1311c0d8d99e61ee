// app/src/review/cargo_check.hpp
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qov::review {

using EditorErrors = std::vector<std::pair<std::uint64_t, std::string>>;  // (line, message)

// The first 20 error lines of `cargo check --message-format=short` whose
// printed file and `file` end one with the other.
EditorErrors cargo_errors_in(const std::string& cargo_stderr, const std::string& file);

// Runs cargo check in root (it runs the project's build code: only after
// the user switched language support on) and keeps that file's errors.
// Blocks: a worker thread only.
EditorErrors cargo_check_errors(const std::filesystem::path& root, const std::string& file);

} // namespace qov::review
