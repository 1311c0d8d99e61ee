// app/src/agent/relay/wire_message.cpp
#include "app/src/agent/relay/wire_message.hpp"

#include <nlohmann/json.hpp>

namespace qov::agent::relay {

// Builds the relay's JSON from chat messages: one object per message, then an array of them, then
// text. A member is left out, not sent as null, when it has nothing to say. The tests differ,
// though: an empty `tool_call_id` that is set is still written, while an empty list is not.
nlohmann::json serialize_wire_message(const WireMessage& message) {
    nlohmann::json object = nlohmann::json::object();
    object["role"] = message.role;
    object["content"] = message.content;
    if (message.tool_call_id) object["tool_call_id"] = *message.tool_call_id;
    if (!message.tool_calls.empty()) {
        // operator[] creates the member and the assignment returns a reference to it, so the
        // pushes below fill the array inside `object`, not a copy.
        nlohmann::json& calls = object["tool_calls"] = nlohmann::json::array();
        for (const WireToolCall& call : message.tool_calls)
            calls.push_back({{"id", call.id}, {"name", call.name}, {"arguments", call.arguments}});
    }
    if (!message.images.empty()) {
        nlohmann::json& images = object["images"] = nlohmann::json::array();
        for (const WireImage& image : message.images)
            images.push_back({{"media_type", image.media_type}, {"data_b64", image.data_b64}});
    }
    if (!message.files.empty()) {
        nlohmann::json& files = object["files"] = nlohmann::json::array();
        for (const WireFile& file : message.files)
            files.push_back({{"media_type", file.media_type}, {"data_b64", file.data_b64}, {"name", file.name}});
    }
    return object;
}

nlohmann::json serialize_wire_messages(const std::vector<WireMessage>& messages) {
    // Made an array explicitly: a default json value is null, so no messages would give `null`
    // instead of `[]`.
    nlohmann::json array = nlohmann::json::array();
    for (const WireMessage& message : messages) array.push_back(serialize_wire_message(message));
    return array;
}

std::string relay_json_text(const nlohmann::json& value) {
    // nlohmann::json keeps object members in a std::map: byte order of keys.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace qov::agent::relay
