// app/src/agent/turn/branch_args.cpp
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
