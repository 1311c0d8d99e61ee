# Dear ImGui 1.90.1 from Debian's source package, unpacked by scripts/deps.
# Built here with our own config header: 32-bit characters and FreeType.
set(QOV_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.cache/imgui/imgui-1.90.1" CACHE PATH "Unpacked Dear ImGui 1.90.1 sources")
if(NOT EXISTS "${QOV_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources not found in ${QOV_IMGUI_DIR}; run scripts/deps")
endif()

find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)

# The atlas holds only the glyphs met so far. The toolkit has no way to say
# that it drew a character without a glyph, so its glyph lookup gets one: a
# hook that the adapter sets to collect those characters for the next atlas.
set(qov_find_glyph "const ImFontGlyph* ImFont::FindGlyph(ImWchar c) const\n{\n")
set(qov_find_glyph_hooked "void (*qov_glyph_missing)(unsigned int codepoint) = nullptr;\n\n${qov_find_glyph}\
    if (qov_glyph_missing && !FindGlyphNoFallback(c))\n        qov_glyph_missing(c);\n")
file(READ ${QOV_IMGUI_DIR}/imgui_draw.cpp qov_draw_source)
string(REPLACE "${qov_find_glyph}" "${qov_find_glyph_hooked}" qov_draw_hooked "${qov_draw_source}")
if(qov_draw_hooked STREQUAL qov_draw_source)
  message(FATAL_ERROR "ImFont::FindGlyph not found in ${QOV_IMGUI_DIR}/imgui_draw.cpp")
endif()
# Written only when it changes, so that a new configure does not rebuild it.
set(qov_draw_hooked_file ${CMAKE_BINARY_DIR}/imgui/imgui_draw_hooked.cpp)
set(qov_draw_written "")
if(EXISTS ${qov_draw_hooked_file})
  file(READ ${qov_draw_hooked_file} qov_draw_written)
endif()
if(NOT qov_draw_written STREQUAL qov_draw_hooked)
  file(WRITE ${qov_draw_hooked_file} "${qov_draw_hooked}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QOV_IMGUI_DIR}/imgui_draw.cpp)

add_library(qov_imgui STATIC
  ${QOV_IMGUI_DIR}/imgui.cpp
  ${qov_draw_hooked_file}
  ${QOV_IMGUI_DIR}/imgui_tables.cpp
  ${QOV_IMGUI_DIR}/imgui_widgets.cpp
  ${QOV_IMGUI_DIR}/imgui_demo.cpp
  ${QOV_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${QOV_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${QOV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)
target_include_directories(qov_imgui SYSTEM PUBLIC
  ${QOV_IMGUI_DIR} ${QOV_IMGUI_DIR}/backends ${QOV_IMGUI_DIR}/misc/freetype)
target_compile_definitions(qov_imgui PUBLIC
  IMGUI_USER_CONFIG="${PROJECT_SOURCE_DIR}/cmake/qov_imconfig.h")
target_compile_options(qov_imgui PRIVATE -w)
target_link_libraries(qov_imgui PUBLIC Freetype::Freetype PkgConfig::GLFW3 OpenGL::GL ${CMAKE_DL_LIBS})
