// ui/src/partial_present.cpp
#include "ui/src/partial_present.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(__linux__)
#include <GL/glx.h>
// From GLFW's native access header, which would also want the XRandR headers.
extern "C" Display* glfwGetX11Display(void);
extern "C" GLXWindow glfwGetGLXWindow(GLFWwindow* window);
#endif

namespace qov::ui {

PartialPresent::PartialPresent(GLFWwindow* window) {
#if defined(__linux__)
    // The extension checks and glfwGetProcAddress ask the current GL context, so the window's must
    // be current before this is built. Returning here leaves copy_ null and is_available() false.
    if (!glfwExtensionSupported("GLX_MESA_copy_sub_buffer")) return;
    display_ = glfwGetX11Display();
    drawable_ = glfwGetGLXWindow(window);
    // Set only with both handles in hand, so a non-null copy_ is all show() has to check.
    if (display_ && drawable_) copy_ = reinterpret_cast<void*>(glfwGetProcAddress("glXCopySubBufferMESA"));
    // From here on a failure costs only the renderer's kind: copy_ stays usable and software_
    // stays false.
    if (!glfwExtensionSupported("GLX_MESA_query_renderer")) return;
    auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glfwGetProcAddress("glXQueryCurrentRendererIntegerMESA"));
    unsigned int accelerated = 1;
    if (query && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated)) software_ = accelerated == 0;
#else
    (void)window;
#endif
}

void PartialPresent::show(int x, int y, int width, int height) const {
#if defined(__linux__)
    if (copy_)
        reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(copy_)(static_cast<Display*>(display_), drawable_, x, y, width,
                                                             height);
#else
    (void)x, (void)y, (void)width, (void)height;
#endif
}

} // namespace qov::ui
