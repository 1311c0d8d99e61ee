# GLFW 3.3.8 from Debian's source package, unpacked by scripts/deps, built
# for X11 as a static library. Patched at configure time (qov_patch_text
# comes from imgui.cmake, which includes this file).
set(QOV_GLFW_DIR "${PROJECT_SOURCE_DIR}/.cache/glfw/glfw-3.3.8" CACHE PATH "Unpacked GLFW 3.3.8 sources")
if(NOT EXISTS "${QOV_GLFW_DIR}/src/glx_context.c")
  message(FATAL_ERROR "GLFW sources not found in ${QOV_GLFW_DIR}; run scripts/deps")
endif()

find_package(X11 REQUIRED)
foreach(part Xrandr Xinerama Xkb Xcursor Xi)
  if(NOT X11_${part}_INCLUDE_PATH)
    message(FATAL_ERROR "the ${part} headers are missing; run scripts/deps")
  endif()
endforeach()

# Choosing the window's config read about 17 attributes of every config the
# display offers, twice: 14,000 calls under a virtual display's 840 configs,
# each a system call in the GL dispatch library and, in Mesa, a walk of the
# whole config list. The driver now filters them first in one call; the
# display's order is kept, since it breaks ties between equally close
# configs, and every config is read as before when the filter leaves none.
# The first config that matches every hint exactly is the one GLFW would
# pick (nothing scores better and the first wins ties), so the search stops
# there, reading each config only up to its first difference.
set(qov_glx_chooser "static GLFWbool chooseGLXFBConfig(const _GLFWfbconfig* desired,\n")
file(READ ${QOV_GLFW_DIR}/src/glx_context.c qov_glx_source)
qov_patch_text(qov_glx_source "${qov_glx_chooser}"
  "static int qovCompareConfigs(const void* a, const void* b)
{
    const uintptr_t x = (uintptr_t) *(const GLXFBConfig*) a;
    const uintptr_t y = (uintptr_t) *(const GLXFBConfig*) b;
    return (x > y) - (x < y);
}

static GLFWbool qovAttribIs(GLXFBConfig config, int attrib, int wanted)
{
    int value = 0;
    if (wanted == GLFW_DONT_CARE)
        return GLFW_TRUE;
    glXGetFBConfigAttrib(_glfw.x11.display, config, attrib, &value);
    return value == wanted;
}

// Whether GLFW's scoring gives `config` no missing buffer and no difference
// at all; false where the hints ask for what this check does not score.
static GLFWbool qovMatchesExactly(const _GLFWfbconfig* desired, GLXFBConfig config)
{
    int aux = 0;
    if (desired->transparent || desired->stereo || desired->sRGB)
        return GLFW_FALSE;
    if (!qovAttribIs(config, GLX_DEPTH_SIZE, desired->depthBits) ||
        !qovAttribIs(config, GLX_STENCIL_SIZE, desired->stencilBits))
        return GLFW_FALSE;
    if (desired->samples != GLFW_DONT_CARE &&
        !(_glfw.glx.ARB_multisample ? qovAttribIs(config, GLX_SAMPLES, desired->samples)
                                     : desired->samples == 0))
        return GLFW_FALSE;
    if (!qovAttribIs(config, GLX_ACCUM_RED_SIZE, desired->accumRedBits) ||
        !qovAttribIs(config, GLX_ACCUM_GREEN_SIZE, desired->accumGreenBits) ||
        !qovAttribIs(config, GLX_ACCUM_BLUE_SIZE, desired->accumBlueBits) ||
        !qovAttribIs(config, GLX_ACCUM_ALPHA_SIZE, desired->accumAlphaBits) ||
        !qovAttribIs(config, GLX_RED_SIZE, desired->redBits) ||
        !qovAttribIs(config, GLX_GREEN_SIZE, desired->greenBits) ||
        !qovAttribIs(config, GLX_BLUE_SIZE, desired->blueBits) ||
        !qovAttribIs(config, GLX_ALPHA_SIZE, desired->alphaBits))
        return GLFW_FALSE;
    if (desired->auxBuffers > 0)
    {
        glXGetFBConfigAttrib(_glfw.x11.display, config, GLX_AUX_BUFFERS, &aux);
        if (aux < desired->auxBuffers)
            return GLFW_FALSE;
    }
    return GLFW_TRUE;
}

static GLXFBConfig* qovCandidateConfigs(const _GLFWfbconfig* desired,
                                        GLFWbool trustWindowBit,
                                        int* count)
{
    typedef GLXFBConfig* (* PFNGLXCHOOSEFBCONFIGPROC)(Display*,int,const int*,int*);
    PFNGLXCHOOSEFBCONFIGPROC choose = (PFNGLXCHOOSEFBCONFIGPROC)
        _glfw_dlsym(_glfw.glx.handle, \"glXChooseFBConfig\");
    GLXFBConfig* all = glXGetFBConfigs(_glfw.x11.display, _glfw.x11.screen, count);
    if (!all || !choose)
        return all;

    // Sizes are minimums, so configs with fewer bits than asked drop out:
    // GLFW would take one only where none larger is as close, and a display
    // with none large enough leaves the filter empty.
    const int sizes[][2] = { { GLX_RED_SIZE, desired->redBits },
                             { GLX_GREEN_SIZE, desired->greenBits },
                             { GLX_BLUE_SIZE, desired->blueBits },
                             { GLX_ALPHA_SIZE, desired->alphaBits } };
    int attribs[16], a = 0, i;
    attribs[a++] = GLX_RENDER_TYPE;
    attribs[a++] = GLX_RGBA_BIT;
    if (trustWindowBit)
    {
        attribs[a++] = GLX_DRAWABLE_TYPE;
        attribs[a++] = GLX_WINDOW_BIT;
    }
    attribs[a++] = GLX_DOUBLEBUFFER;
    attribs[a++] = desired->doublebuffer ? True : False;
    for (i = 0;  i < 4;  i++)
    {
        if (sizes[i][1] > 0)
        {
            attribs[a++] = sizes[i][0];
            attribs[a++] = sizes[i][1];
        }
    }
    attribs[a] = None;

    int chosenCount = 0, kept = 0;
    GLXFBConfig* chosen = choose(_glfw.x11.display, _glfw.x11.screen, attribs, &chosenCount);
    if (chosen && chosenCount > 0)
    {
        qsort(chosen, chosenCount, sizeof(GLXFBConfig), qovCompareConfigs);
        for (i = 0;  i < *count;  i++)
        {
            if (bsearch(all + i, chosen, chosenCount, sizeof(GLXFBConfig), qovCompareConfigs))
                all[kept++] = all[i];
        }
    }
    if (chosen)
        XFree(chosen);
    if (kept > 0)
        *count = kept;
    for (i = 0;  i < kept;  i++)
    {
        if (qovMatchesExactly(desired, all[i]))
        {
            all[0] = all[i];
            *count = 1;
            break;
        }
    }
    return all;
}

${qov_glx_chooser}")
qov_patch_text(qov_glx_source
  "    nativeConfigs =\n        glXGetFBConfigs(_glfw.x11.display, _glfw.x11.screen, &nativeCount);"
  "    nativeConfigs = qovCandidateConfigs(desired, trustWindowBit, &nativeCount);")
set(qov_glx_file ${CMAKE_BINARY_DIR}/glfw/glx_context.c)
qov_write_if_changed(${qov_glx_file} "${qov_glx_source}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOV_GLFW_DIR}/src/glx_context.c)

# Opening the input method parses the locale's whole compose table, about
# 20 ms of the start, and libX11 keeps no cache of it for root: the program
# opens it once its first frame is shown (qovOpenInputMethodX11). Keys
# before that come through without composing.
file(READ ${QOV_GLFW_DIR}/src/x11_init.c qov_x11_init_source)
qov_patch_text(qov_x11_init_source "    if (XSupportsLocale())
    {
        XSetLocaleModifiers(\"\");

        _glfw.x11.im = XOpenIM(_glfw.x11.display, 0, NULL, NULL);
        if (_glfw.x11.im)
        {
            if (!hasUsableInputMethodStyle())
            {
                XCloseIM(_glfw.x11.im);
                _glfw.x11.im = NULL;
            }
        }
    }
" "")
# A window made later gets its context from GLFW's own window code.
string(APPEND qov_x11_init_source "
static void qovCreateInputContextX11(_GLFWwindow* window)
{
    XWindowAttributes attribs;
    unsigned long filter = 0;

    if (!_glfw.x11.im || window->x11.ic)
        return;

    window->x11.ic = XCreateIC(_glfw.x11.im,
                               XNInputStyle,
                               XIMPreeditNothing | XIMStatusNothing,
                               XNClientWindow,
                               window->x11.handle,
                               XNFocusWindow,
                               window->x11.handle,
                               NULL);
    if (!window->x11.ic)
        return;

    if (XGetICValues(window->x11.ic, XNFilterEvents, &filter, NULL) == NULL &&
        XGetWindowAttributes(_glfw.x11.display, window->x11.handle, &attribs))
    {
        XSelectInput(_glfw.x11.display, window->x11.handle, attribs.your_event_mask | filter);
    }

    // A window focused before it had a context missed the focus event that
    // would have told the input method.
    if (_glfwPlatformWindowFocused(window))
        XSetICFocus(window->x11.ic);
}

GLFWAPI void qovOpenInputMethodX11(void)
{
    _GLFWwindow* window;

    _GLFW_REQUIRE_INIT();
    if (_glfw.x11.im || !XSupportsLocale())
        return;

    XSetLocaleModifiers(\"\");
    _glfw.x11.im = XOpenIM(_glfw.x11.display, 0, NULL, NULL);
    if (_glfw.x11.im && !hasUsableInputMethodStyle())
    {
        XCloseIM(_glfw.x11.im);
        _glfw.x11.im = NULL;
    }
    if (!_glfw.x11.im)
        return;

    for (window = _glfw.windowListHead;  window;  window = window->next)
        qovCreateInputContextX11(window);
}
")
set(qov_x11_init_file ${CMAKE_BINARY_DIR}/glfw/x11_init.c)
qov_write_if_changed(${qov_x11_init_file} "${qov_x11_init_source}")

set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QOV_GLFW_DIR}/src/x11_init.c)

set(qov_glfw_src ${QOV_GLFW_DIR}/src)
add_library(qov_glfw STATIC
  ${qov_glfw_src}/context.c ${qov_glfw_src}/init.c ${qov_glfw_src}/input.c ${qov_glfw_src}/monitor.c
  ${qov_glfw_src}/vulkan.c ${qov_glfw_src}/window.c
  ${qov_x11_init_file} ${qov_glfw_src}/x11_monitor.c ${qov_glfw_src}/x11_window.c
  ${qov_glfw_src}/xkb_unicode.c ${qov_glfw_src}/posix_time.c ${qov_glfw_src}/posix_thread.c
  ${qov_glx_file} ${qov_glfw_src}/egl_context.c ${qov_glfw_src}/osmesa_context.c
  ${qov_glfw_src}/linux_joystick.c)
target_compile_definitions(qov_glfw PRIVATE _GLFW_X11 _DEFAULT_SOURCE)
target_include_directories(qov_glfw PRIVATE ${qov_glfw_src} ${X11_X11_INCLUDE_PATH})
target_include_directories(qov_glfw SYSTEM PUBLIC ${QOV_GLFW_DIR}/include)
# Not our code: the warnings it is known for stay quiet, and a function
# used before it is declared fails the build.
target_compile_options(qov_glfw PRIVATE -Wno-sign-compare -Wno-missing-field-initializers
  -Werror=implicit-function-declaration)
set_target_properties(qov_glfw PROPERTIES C_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
find_package(Threads REQUIRED)
target_link_libraries(qov_glfw PUBLIC ${X11_X11_LIB} Threads::Threads ${CMAKE_DL_LIBS} m)
file(COPY ${QOV_GLFW_DIR}/LICENSE.md DESTINATION ${CMAKE_BINARY_DIR}/licences/glfw)
