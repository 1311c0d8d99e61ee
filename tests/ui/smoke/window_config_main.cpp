// The GL config the window system picks for a window, for several asks:
// each must be the one the closest match over every config of the display
// gives, which the expected table below holds for a virtual display's
// software configs. Prints each case; exits 1 on a mismatch.
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

struct Config {
    int red, green, blue, alpha, depth, stencil, doublebuffer, visual_depth;
    bool operator==(const Config&) const = default;
};

struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int>> hints;
    Config expected;
};

int attribute(Display* display, GLXFBConfig config, int name) {
    int value = -1;
    glXGetFBConfigAttrib(display, config, name, &value);
    return value;
}

// The config behind the window's current context.
bool read_config(GLFWwindow* window, Config& out) {
    Display* display = glfwGetX11Display();
    int id = 0;
    if (glXQueryContext(display, glfwGetGLXContext(window), GLX_FBCONFIG_ID, &id) != Success) return false;
    const int by_id[] = {GLX_FBCONFIG_ID, id, None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), by_id, &count);
    if (!configs || count != 1) return false;
    GLXFBConfig c = configs[0];
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, c);
    out = {attribute(display, c, GLX_RED_SIZE),     attribute(display, c, GLX_GREEN_SIZE),
           attribute(display, c, GLX_BLUE_SIZE),    attribute(display, c, GLX_ALPHA_SIZE),
           attribute(display, c, GLX_DEPTH_SIZE),   attribute(display, c, GLX_STENCIL_SIZE),
           attribute(display, c, GLX_DOUBLEBUFFER), visual ? visual->depth : -1};
    if (visual) XFree(visual);
    XFree(configs);
    return true;
}

void print(const char* what, const Config& c) {
    std::printf("  %s: rgba %d/%d/%d/%d depth %d stencil %d double %d visual depth %d\n", what, c.red, c.green,
                c.blue, c.alpha, c.depth, c.stencil, c.doublebuffer, c.visual_depth);
}

} // namespace

int main() {
    if (!glfwInit()) return 1;
    const Case cases[] = {
        // The window's own ask: a 24-bit visual, not the display's 32-bit
        // one, which a compositor would blend.
        {"no depth or stencil", {{GLFW_DEPTH_BITS, 0}, {GLFW_STENCIL_BITS, 0}}, {8, 8, 8, 8, 0, 0, 1, 24}},
        {"depth and stencil", {{GLFW_DEPTH_BITS, 24}, {GLFW_STENCIL_BITS, 8}}, {8, 8, 8, 8, 24, 8, 1, 24}},
        {"no alpha", {{GLFW_ALPHA_BITS, 0}, {GLFW_DEPTH_BITS, 0}, {GLFW_STENCIL_BITS, 0}}, {8, 8, 8, 0, 0, 0, 1, 24}},
        // More than any config has: the closest of them all.
        {"more red than any", {{GLFW_RED_BITS, 16}, {GLFW_DEPTH_BITS, 0}, {GLFW_STENCIL_BITS, 0}},
         {8, 8, 8, 8, 0, 0, 1, 24}},
    };
    int failures = 0;
    for (const Case& c : cases) {
        glfwDefaultWindowHints();
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        for (auto [hint, value] : c.hints) glfwWindowHint(hint, value);
        GLFWwindow* window = glfwCreateWindow(64, 48, "config", nullptr, nullptr);
        Config got{};
        const bool read = window && read_config(window, got);
        const bool ok = read && got == c.expected;
        std::printf("%s %s\n", ok ? "ok  " : "FAIL", c.name);
        if (!ok) {
            if (read) print("got", got);
            else std::printf("  no window or no config\n");
            print("expected", c.expected);
            ++failures;
        }
        if (window) glfwDestroyWindow(window);
    }
    glfwTerminate();
    return failures == 0 ? 0 : 1;
}
