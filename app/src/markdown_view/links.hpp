// app/src/markdown_view/links.hpp
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/src/widgets/theme.hpp"
#include "ui/src/ui.hpp"

namespace qov::markdown_view {

// Links in an agent's prose. Every click on one passes one gate: a web link
// whose text is its own address and whose host is this machine opens at once,
// any other web link asks first on a confirmation card, anything else is
// blocked. Outcomes come back as one status line for the frame's toast.
// UI thread only, apart from the pure functions.

// Bare http(s) addresses become autolinks and bold markers around a whole
// link are dropped. Pure; the input is not changed.
std::shared_ptr<const std::string> linkify_text(std::string_view text);

// Whether a complete markdown link ("[..](..)" or "[..][..]") starts at the
// '[' at `open`; the position just after it.
std::optional<std::size_t> find_link_end(std::string_view text, std::size_t open);

// At most 72 characters: the first 52, "…" and the last 16.
std::string shorten_link(std::string_view address);

enum class LinkRoute : std::uint8_t { Blocked, OpenNow, Confirm };
// What a click on `address` in the prose `linkified` leads to. Pure.
LinkRoute route_link(std::string_view address, std::string_view linkified);

// The shared state of the link rules, kept in the toolkit's memory.
struct LinkPrompt {
    std::optional<std::string> pending{};  // shown on the card while set
    std::optional<std::string> status{};   // the last outcome, until the frame takes it
    bool is_escape_taken = false;          // Escape held for the card earlier in the frame
};
LinkPrompt& link_prompt(ui::Frame& f);

// While the card is shown it is modal: takes Escape and Enter before the
// panes under it can act on them. Called at the start of the frame.
void hold_keys_for_link_confirm(ui::Frame& f);

// Acts on a link the markdown view reports clicked in prose `linkified`.
void route_clicked_link(ui::Frame& f, std::string_view linkified, std::string_view address);

// Opens the address through the system opener and sets the status line.
void open_link(ui::Frame& f, std::string_view address);

// The confirmation card while a link is pending; once per frame among the
// overlays. Returns the status line to show as the toast, taking it.
std::optional<std::string> show_link_confirm(ui::Frame& f, bool light);

// A button at size 12.5, rounded 6: filled in `colour` with black text, or
// outlined with the label in `colour`. True when clicked this frame.
enum class ButtonFill : std::uint8_t { Filled, Outlined };
bool filled_button(ui::Frame& f, const char* label, ImU32 colour, ButtonFill fill, bool light);

} // namespace qov::markdown_view
