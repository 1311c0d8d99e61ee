// ui/src/embedded_fonts.cpp
#include "ui/src/embedded_fonts.hpp"

// The files are included whole by the assembler; ui/CMakeLists.txt names
// them (QOV_FONT_*).
#define QOV_EMBED(name, file)                                                   \
    asm(".section .rodata\n.balign 16\n.hidden " #name "_begin\n" #name "_begin:\n" \
        ".incbin \"" file "\"\n.hidden " #name "_end\n" #name "_end:\n.previous\n"); \
    extern "C" const unsigned char name##_begin[], name##_end[];

// The first argument becomes the prefix of the two labels embedded_font() reads, here
// qov_font_sans_begin and qov_font_sans_end. The second must expand to a string literal, as it is
// joined to the assembler text.
QOV_EMBED(qov_font_sans, QOV_FONT_SANS)
QOV_EMBED(qov_font_sans_bold, QOV_FONT_SANS_BOLD)
QOV_EMBED(qov_font_mono, QOV_FONT_MONO)
QOV_EMBED(qov_font_symbols2, QOV_FONT_SYMBOLS2)
QOV_EMBED(qov_font_math, QOV_FONT_MATH)
QOV_EMBED(qov_font_symbola, QOV_FONT_SYMBOLA)

namespace qov::ui {

// The span's length is the distance between the two labels. It views the program's read-only data,
// so it stays valid throughout and must not be freed or written.
std::span<const unsigned char> embedded_font(EmbeddedFont font) {
    switch (font) {
    case EmbeddedFont::Sans: return {qov_font_sans_begin, qov_font_sans_end};
    case EmbeddedFont::SansBold: return {qov_font_sans_bold_begin, qov_font_sans_bold_end};
    case EmbeddedFont::Mono: return {qov_font_mono_begin, qov_font_mono_end};
    case EmbeddedFont::Symbols2: return {qov_font_symbols2_begin, qov_font_symbols2_end};
    case EmbeddedFont::Math: return {qov_font_math_begin, qov_font_math_end};
    case EmbeddedFont::Symbola: return {qov_font_symbola_begin, qov_font_symbola_end};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

} // namespace qov::ui
