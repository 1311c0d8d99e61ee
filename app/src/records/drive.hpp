// app/src/records/drive.hpp
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::records {

// The Drive's JSON objects, one record per file. Every key is required when
// reading; nothing is trimmed or validated. Reading is pure (any thread); a
// failure's detail is the reader's text followed by " at line L column C".
// The writers replace the whole file (through a temporary file beside it, so
// a failed write never truncates it) and say why a write failed; an
// environment set, which may hold secrets, is readable by its owner only.
// No parent folder is created.

struct Workflow {
    std::string name{};
    std::string description{};
    std::string command{};  // kept verbatim

    bool operator==(const Workflow&) const = default;
};

struct PromptObj {
    std::string title{};
    std::string description{};
    std::string body{};

    bool operator==(const PromptObj&) const = default;
};

struct EnvVar {
    std::string name{};
    std::string value{};   // literal text, a command line or a secret reference, by `source`
    std::string source{};  // "literal", "command", "1password", "lastpass"; free text when read
    std::string description{};

    bool operator==(const EnvVar&) const = default;
};

struct EnvSet {
    std::string title{};
    std::string description{};
    std::vector<EnvVar> vars{};  // in the user's order

    bool operator==(const EnvSet&) const = default;
};

Result<Workflow> workflow_from_json(std::string_view text);
Result<PromptObj> prompt_from_json(std::string_view text);
Result<EnvSet> env_set_from_json(std::string_view text);

// Pretty JSON, two spaces per level, no line break after the closing brace.
std::string workflow_to_json(const Workflow& workflow);
std::string prompt_to_json(const PromptObj& prompt);
std::string env_set_to_json(const EnvSet& set);

Result<void> write_workflow_json(const std::filesystem::path& path, const Workflow& workflow);
Result<void> write_prompt_json(const std::filesystem::path& path, const PromptObj& prompt);
Result<void> write_env_set_json(const std::filesystem::path& path, const EnvSet& set);

} // namespace qov::records
