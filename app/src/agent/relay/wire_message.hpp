// app/src/agent/relay/wire_message.hpp
#pragma once
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/src/records/relay_stream.hpp"

namespace qov::agent::relay {

// The chat messages a turn sends to the relay. The events coming back are
// read by records::parse_wire_event.

using records::WireToolCall;

struct WireImage {
    std::string media_type{};  // e.g. "image/png"
    std::string data_b64{};    // standard base64
    bool operator==(const WireImage&) const = default;
};

struct WireFile {
    std::string media_type{};
    std::string data_b64{};
    std::string name{};
    bool operator==(const WireFile&) const = default;
};

struct WireMessage {
    std::string role{};  // "system", "user", "assistant", "tool"
    std::string content{};
    std::optional<std::string> tool_call_id{};  // on "tool" messages: the call answered
    std::vector<WireToolCall> tool_calls{};     // on "assistant" messages that asked for tools
    std::vector<WireImage> images{};
    std::vector<WireFile> files{};
    bool operator==(const WireMessage&) const = default;
};

// The message as a JSON object: `role` and `content` always, the optional
// members only when present or non-empty. Objects keep their keys sorted.
nlohmann::json serialize_wire_message(const WireMessage& message);
nlohmann::json serialize_wire_messages(const std::vector<WireMessage>& messages);

// The compact text of a JSON value sent to the relay: keys in byte order, no
// blanks, invalid UTF-8 replaced by U+FFFD. Never throws.
std::string relay_json_text(const nlohmann::json& value);

} // namespace qov::agent::relay
