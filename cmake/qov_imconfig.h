// Build configuration of our Dear ImGui: full Unicode (icons above U+FFFF),
// FreeType rasterising, and none of the deprecated API.
#pragma once
#define IMGUI_USE_WCHAR32
#define IMGUI_ENABLE_FREETYPE
#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
