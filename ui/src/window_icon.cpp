// ui/src/window_icon.cpp
#include "ui/src/window_icon.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace qov::ui {
namespace {

// The included text is the array's initialiser list, so sizeof gives the length of the PNG data.
const unsigned char kIconPng[] = {
#include "ui/src/window_icon_png.inc"
};

constexpr int kRgbaChannels = 4;

} // namespace

IconImage window_icon() {
    int width = 0, height = 0, channels = 0;
    // Asking for four channels makes stb_image convert to RGBA; `channels` receives the file's own
    // count, so it must not size the buffer.
    unsigned char* pixels = stbi_load_from_memory(kIconPng, static_cast<int>(sizeof kIconPng), &width, &height,
                                                  &channels, kRgbaChannels);
    if (!pixels) return IconImage{{0, 0, 0, 0}, 1, 1};
    // The cast widens the product before it can overflow int; 32 by 32 pixels copy 4096 bytes.
    IconImage icon{std::vector<unsigned char>(pixels, pixels + static_cast<std::size_t>(width) * height * kRgbaChannels),
                   width, height};
    stbi_image_free(pixels);
    return icon;
}

} // namespace qov::ui
