// ui/src/primary_selection.cpp
#include "ui/src/primary_selection.hpp"

#include <GLFW/glfw3.h>

// GLFW's X11 selection calls, declared here: their header also pulls in the
// X extension headers, which the build does not need otherwise.
extern "C" {
void glfwSetX11SelectionString(const char* string);
const char* glfwGetX11SelectionString(void);
}

namespace qov::ui {

void own_primary_selection(const std::string& text) { glfwSetX11SelectionString(text.c_str()); }

std::string read_primary_selection() {
    const char* text = glfwGetX11SelectionString();
    return text ? text : "";
}

} // namespace qov::ui
