// Build configuration of our Dear ImGui: full Unicode (icons above U+FFFF),
// FreeType rasterising, none of the deprecated API, and a hook told of every
// character a font was asked to draw and has no glyph for (UI thread only).
// Characters from QOV_FONT_INDEX_END on are kept out of each font's lookup
// tables; qov_char_advance is a font's advance for any character. Where
// set, the OpenGL backend links its program through qov_link_kept_program
// (true: linked, no compile) and, linked from source, tells
// qov_keep_linked_program (each is given the GLSL version and both sources).
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
extern void (*qov_glyph_missing)(unsigned int codepoint);
#define QOV_FONT_INDEX_END 0x10000u
extern float qov_char_advance(const struct ImFont* font, unsigned int codepoint);
extern bool (*qov_link_kept_program)(unsigned int program, const char* version, const char* vertex,
                                     const char* fragment);
extern void (*qov_keep_linked_program)(unsigned int program, const char* version, const char* vertex,
                                       const char* fragment);
