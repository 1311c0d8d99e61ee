// app/src/agent/turn/leg.cpp
#include "app/src/agent/turn/leg.hpp"

#include <nlohmann/json.hpp>

#include "app/src/agent/relay/provider_keys.hpp"
#include "app/src/agent/text/turn_text.hpp"
#include "app/src/agent/relay/wire_message.hpp"

namespace qov::agent::turn {

std::string wrap_system_reminder(std::string_view text) {
    std::string wrapped = "<system-reminder>\n";
    wrapped += text;
    wrapped += "\n</system-reminder>";
    return wrapped;
}

nlohmann::json build_leg_request(const std::string& device_id, const std::string& model, const TurnRequest& request,
                                 const std::optional<std::vector<nlohmann::json>>& tools,
                                 const std::string& project_id, const std::optional<std::string>& nudge_text) {
    // This is a separate array built from the history, so what is added to it below never reaches
    // `request.history`.
    nlohmann::json messages = relay::serialize_wire_messages(request.history);
    // Added after the history so it comes last; the next leg carries a nudge only if its caller
    // passes one again.
    if (nudge_text) messages.push_back({{"role", "system"}, {"content", wrap_system_reminder(*nudge_text)}});

    // nlohmann::json objects keep their members sorted, which is the wire order.
    nlohmann::json doc = nlohmann::json::object();
    doc["device_id"] = device_id;
    doc["turn_id"] = request.turn_id;
    doc["model"] = model;
    doc["bias"] = request.bias;
    // The member is present even when unset, as null; both arms are spelled as json so the
    // conditional has one type.
    doc["reasoning"] = request.reasoning ? nlohmann::json(*request.reasoning) : nlohmann::json(nullptr);
    doc["autonomous"] = request.autonomous;
    doc["tool_role"] = std::string(agent_mode_text(request.mode));
    doc["project_id"] = project_id;
    doc["cwd"] = text::path_text(request.cwd);
    doc["conversation_id"] = request.conversation_id;
    doc["memory_enabled"] = request.memory_enabled;
    doc["messages"] = std::move(messages);
    // No value leaves the member out, while an empty vector still sends `"tools": []`.
    if (tools) doc["tools"] = nlohmann::json(*tools);

    std::map<std::string, std::string> keys = relay::saved_provider_keys();
    if (!keys.empty()) {
        // With no saved key the member is absent rather than an empty object.
        nlohmann::json& members = doc["provider_keys"] = nlohmann::json::object();
        for (const auto& [provider, key] : keys) members[provider] = key;
    }
    // Runs after the loop above has copied the values, and by non-const reference so the map's own
    // strings are wiped; the returned document keeps its copies for the request.
    for (auto& entry : keys) relay::wipe_secret(entry.second);
    return doc;
}

} // namespace qov::agent::turn
