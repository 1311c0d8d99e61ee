// ui/src/embedded_fonts.hpp
#pragma once
#include <cstdint>
#include <span>

namespace qov::ui {

// Font files built into the program from the Debian font packages, for a
// machine that has no fonts of its own.
enum class EmbeddedFont : std::uint8_t { Sans, SansBold, Mono, Symbols2, Math, Symbola };

std::span<const unsigned char> embedded_font(EmbeddedFont font);

} // namespace qov::ui
