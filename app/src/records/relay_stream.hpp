// app/src/records/relay_stream.hpp
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/src/result.hpp"

namespace qov::records {

// The payloads of the relay's agent-stream events. They are only read, one
// event line at a time (pure, any thread); a fault anywhere fails the whole
// line, with the reader's text followed by " at line L column C".

// Token counts of one relay request.
struct WireUsage {
    std::uint32_t prompt_tokens = 0;
    std::uint32_t completion_tokens = 0;
    std::uint32_t cached_tokens = 0;

    bool operator==(const WireUsage&) const = default;
};

// One tool call the model made; also sent back inside chat messages.
struct WireToolCall {
    std::string id{};
    std::string name{};
    std::string arguments{};  // one JSON text, kept unparsed

    bool operator==(const WireToolCall&) const = default;
};

// Kinds in their stored order (the order the unknown-kind error lists).
enum class WireEventKind : std::uint8_t { Router, Meta, Token, Thinking, ToolCalls, Done, Notice, Error };

std::string_view wire_event_kind_text(WireEventKind kind);  // "router", …, "error"

// The payloads of the event kinds; use them by their WireEvent names.
namespace wire {

struct Router {
    std::string model{};
    std::string provider{};
    std::string reason{};
    bool operator==(const Router&) const = default;
};

struct Meta {
    std::string model{};
    std::string provider{};
    bool operator==(const Meta&) const = default;
};

struct Token {
    std::string text{};
    bool operator==(const Token&) const = default;
};

struct Thinking {
    std::string text{};
    bool operator==(const Thinking&) const = default;
};

struct ToolCalls {
    std::vector<WireToolCall> calls{};
    std::optional<WireUsage> usage{};
    bool operator==(const ToolCalls&) const = default;
};

struct Done {
    WireUsage usage{};
    bool operator==(const Done&) const = default;
};

struct Notice {
    std::string message{};
    bool operator==(const Notice&) const = default;
};

struct Error {
    std::string message{};  // the turn ends with it
    bool operator==(const Error&) const = default;
};

} // namespace wire

struct WireEvent {
    using Router = wire::Router;
    using Meta = wire::Meta;
    using Token = wire::Token;
    using Thinking = wire::Thinking;
    using ToolCalls = wire::ToolCalls;
    using Done = wire::Done;
    using Notice = wire::Notice;
    using Error = wire::Error;

    // Alternatives in WireEventKind order.
    using Payload = std::variant<Router, Meta, Token, Thinking, ToolCalls, Done, Notice, Error>;
    Payload payload{};

    WireEventKind kind() const { return static_cast<WireEventKind>(payload.index()); }
    bool operator==(const WireEvent&) const = default;
};

// Reads one event line: an object whose member `event` names the kind (it
// may stand anywhere among the payload's members), or an array whose first
// element is the kind text followed by the payload's fields in order.
Result<WireEvent> parse_wire_event(std::string_view line);

} // namespace qov::records
