// app/src/agent/turn/branch_args.cpp
#include <nlohmann/json.hpp>

#include "app/src/agent/turn/branches.hpp"
#include "app/src/agent/turn/tool_table.hpp"

namespace qov::agent::turn {

namespace {
// Reads a tool call's arguments from JSON in which a key may be missing, hold another type, or
// have no object around it at all. The readers share member, whose pointer leads into args and
// lasts only as long as args does. string_arg and true_arg test the type before get, which would
// throw on a mismatch. call_place combines true_arg with the tool table to tell where a call acts.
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

std::string call_place(const std::string& name, const nlohmann::json& args, const TurnRequest& request) {
    constexpr std::string_view kHere = "on this machine";
    if (!request.ssh) return std::string(kHere);
    // A background job runs on this machine.
    const ToolRow* row = find_tool(name);
    // A name without a row counts as local. The background flag matters for Command rows only; on
    // another tool it is ignored.
    const bool on_host = row && row->runs_on_ssh_host &&
                         !(row->branch == ToolBranch::Command && true_arg(args, "run_in_background"));
    return on_host ? "on " + request.ssh->host : std::string(kHere);
}

} // namespace qov::agent::turn
