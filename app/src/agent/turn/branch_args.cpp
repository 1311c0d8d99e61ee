// app/src/agent/turn/branch_args.cpp
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"

namespace qov::agent {

namespace {
const nlohmann::json* member(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}
} // namespace

std::string string_arg(const nlohmann::json& args, const char* key, std::string fallback) {
    const nlohmann::json* value = member(args, key);
    return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

bool true_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json* value = member(args, key);
    return value && value->is_boolean() && value->get<bool>();
}

nlohmann::json value_arg(const nlohmann::json& args, const char* key) {
    const nlohmann::json* value = member(args, key);
    return value ? *value : nlohmann::json(nullptr);
}

} // namespace qov::agent

namespace qov::agent {
namespace {

// The tools an SSH conversation runs on its host; every other tool, and a
// background job, runs on this machine.
constexpr std::array<std::string_view, 9> kHostTools = {"read_file",  "list_dir",    "grep",
                                                        "find_files", "edit_file",   "write_file",
                                                        "apply_patch", "delete_file", "run_command"};

} // namespace

std::string call_place(const std::string& name, const nlohmann::json& args, const TurnRequest& request) {
    constexpr std::string_view kHere = "on this machine";
    if (!request.ssh) return std::string(kHere);
    const bool on_host = std::find(kHostTools.begin(), kHostTools.end(), name) != kHostTools.end() &&
                         !(name == "run_command" && args.is_object() && true_arg(args, "run_in_background"));
    return on_host ? "on " + request.ssh->host : std::string(kHere);
}

} // namespace qov::agent
