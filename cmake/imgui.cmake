# Dear ImGui 1.90.1 from Debian's source package, unpacked by scripts/deps.
# Built here with our own config header: 32-bit characters and FreeType.
set(QOV_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.cache/imgui/imgui-1.90.1" CACHE PATH "Unpacked Dear ImGui 1.90.1 sources")
if(NOT EXISTS "${QOV_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources not found in ${QOV_IMGUI_DIR}; run scripts/deps")
endif()

find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED)

# The toolkit's sources are patched at configure time. Replaces <old> by
# <new> in the variable <var>; fails when <old> is not there.
function(qov_patch_text var old new)
  string(FIND "${${var}}" "${old}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "patch text not found: ${old}")
  endif()
  string(REPLACE "${old}" "${new}" patched "${${var}}")
  set(${var} "${patched}" PARENT_SCOPE)
endfunction()

# Written only when it changes, so that a new configure does not rebuild it.
function(qov_write_if_changed output text)
  set(written "")
  if(EXISTS ${output})
    file(READ ${output} written)
  endif()
  if(NOT written STREQUAL text)
    file(WRITE ${output} "${text}")
  endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/glfw.cmake)

# The atlas holds only the glyphs met so far. The toolkit has no way to say
# that it drew a character without a glyph, so its glyph lookup gets one: a
# hook that the adapter sets to collect those characters for the next atlas.
set(qov_find_glyph "const ImFontGlyph* ImFont::FindGlyph(ImWchar c) const\n{\n")
file(READ ${QOV_IMGUI_DIR}/imgui_draw.cpp qov_draw_source)
qov_patch_text(qov_draw_source "${qov_find_glyph}"
  "void (*qov_glyph_missing)(unsigned int codepoint) = nullptr;\n\n${qov_find_glyph}\
    if (qov_glyph_missing && !FindGlyphNoFallback(c))\n        qov_glyph_missing(c);\n")
# A font's lookup tables run from U+0000 to its highest character, eight
# bytes each: one pictograph past U+FFFF made them a megabyte per font. Such
# characters stay out of the tables and are found by a scan of the glyphs.
qov_patch_text(qov_draw_source "void (*qov_glyph_missing)(unsigned int codepoint) = nullptr;\n"
  "void (*qov_glyph_missing)(unsigned int codepoint) = nullptr;\n\n\
static const ImFontGlyph* qov_find_glyph_past_index(const ImFont* font, ImWchar c)\n{\n\
    if (c < QOV_FONT_INDEX_END)\n        return NULL;\n\
    for (const ImFontGlyph& glyph : font->Glyphs)\n\
        if (glyph.Codepoint == c)\n            return &glyph;\n\
    return NULL;\n}\n\n\
float qov_char_advance(const ImFont* font, unsigned int c)\n{\n\
    if ((int)c < font->IndexAdvanceX.Size)\n        return font->IndexAdvanceX.Data[c];\n\
    const ImFontGlyph* glyph = qov_find_glyph_past_index(font, (ImWchar)c);\n\
    return glyph ? glyph->AdvanceX : font->FallbackAdvanceX;\n}\n")
qov_patch_text(qov_draw_source "        max_codepoint = ImMax(max_codepoint, (int)Glyphs[i].Codepoint);"
  "        if (Glyphs[i].Codepoint < QOV_FONT_INDEX_END)\n            max_codepoint = ImMax(max_codepoint, (int)Glyphs[i].Codepoint);")
qov_patch_text(qov_draw_source "        IndexAdvanceX[codepoint] = Glyphs[i].AdvanceX;\n        IndexLookup[codepoint] = (ImWchar)i;"
  "        if (codepoint <= max_codepoint)\n        {\n            IndexAdvanceX[codepoint] = Glyphs[i].AdvanceX;\n            IndexLookup[codepoint] = (ImWchar)i;\n        }")
qov_patch_text(qov_draw_source "    if (c >= (size_t)IndexLookup.Size)\n        return FallbackGlyph;"
  "    if (c >= (size_t)IndexLookup.Size)\n    {\n        const ImFontGlyph* past = qov_find_glyph_past_index(this, c);\n        return past ? past : FallbackGlyph;\n    }")
qov_patch_text(qov_draw_source "    if (c >= (size_t)IndexLookup.Size)\n        return NULL;"
  "    if (c >= (size_t)IndexLookup.Size)\n        return qov_find_glyph_past_index(this, c);")
qov_patch_text(qov_draw_source "((int)c < IndexAdvanceX.Size ? IndexAdvanceX.Data[c] : FallbackAdvanceX)"
  "qov_char_advance(this, c)")
set(qov_draw_hooked_file ${CMAKE_BINARY_DIR}/imgui/imgui_draw_hooked.cpp)
qov_write_if_changed(${qov_draw_hooked_file} "${qov_draw_source}")

# The font atlas goes to the GL driver as one byte per pixel, its coverage,
# read back as white of that opacity: the backend's four bytes per pixel
# cost the conversion and, under a software driver, four times the memory.
file(READ ${QOV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp qov_opengl3_source)
qov_patch_text(qov_opengl3_source "io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);"
  "io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);")
qov_patch_text(qov_opengl3_source
  "GL_CALL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels));"
  "GL_CALL(glPixelStorei(0x0CF5 /* GL_UNPACK_ALIGNMENT */, 1));
    GL_CALL(glTexImage2D(GL_TEXTURE_2D, 0, 0x8229 /* GL_R8 */, width, height, 0, 0x1903 /* GL_RED */, GL_UNSIGNED_BYTE, pixels));
    GL_CALL(glTexParameteri(GL_TEXTURE_2D, 0x8E42 /* GL_TEXTURE_SWIZZLE_R */, GL_ONE));
    GL_CALL(glTexParameteri(GL_TEXTURE_2D, 0x8E43 /* GL_TEXTURE_SWIZZLE_G */, GL_ONE));
    GL_CALL(glTexParameteri(GL_TEXTURE_2D, 0x8E44 /* GL_TEXTURE_SWIZZLE_B */, GL_ONE));
    GL_CALL(glTexParameteri(GL_TEXTURE_2D, 0x8E45 /* GL_TEXTURE_SWIZZLE_A */, 0x1903 /* GL_RED */));")
# The shader program is linked from the driver's binary an earlier run kept
# where the adapter has one, else from source, and then kept.
qov_patch_text(qov_opengl3_source "bool    ImGui_ImplOpenGL3_CreateDeviceObjects()\n"
  "bool (*qov_link_kept_program)(unsigned int, const char*, const char*, const char*) = nullptr;
void (*qov_keep_linked_program)(unsigned int, const char*, const char*, const char*) = nullptr;

bool    ImGui_ImplOpenGL3_CreateDeviceObjects()\n")
qov_patch_text(qov_opengl3_source "    // Create shaders\n"
  "    bd->ShaderHandle = glCreateProgram();
    if (!qov_link_kept_program || !qov_link_kept_program(bd->ShaderHandle, bd->GlslVersionString, vertex_shader, fragment_shader))
    {
    // Create shaders\n")
qov_patch_text(qov_opengl3_source "    // Link\n    bd->ShaderHandle = glCreateProgram();\n" "    // Link\n")
qov_patch_text(qov_opengl3_source "    glDeleteShader(frag_handle);\n\n"
  "    glDeleteShader(frag_handle);
    if (qov_keep_linked_program)
        qov_keep_linked_program(bd->ShaderHandle, bd->GlslVersionString, vertex_shader, fragment_shader);
    }\n\n")
set(qov_opengl3_file ${CMAKE_BINARY_DIR}/imgui/imgui_impl_opengl3_alpha_atlas.cpp)
qov_write_if_changed(${qov_opengl3_file} "${qov_opengl3_source}")
# The text fields measure with the same advances.
file(READ ${QOV_IMGUI_DIR}/imgui_widgets.cpp qov_widgets_source)
qov_patch_text(qov_widgets_source "font->GetCharAdvance((ImWchar)c)" "qov_char_advance(font, c)")
qov_patch_text(qov_widgets_source "g.Font->GetCharAdvance(c)" "qov_char_advance(g.Font, c)")
set(qov_widgets_file ${CMAKE_BINARY_DIR}/imgui/imgui_widgets_measured.cpp)
qov_write_if_changed(${qov_widgets_file} "${qov_widgets_source}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${QOV_IMGUI_DIR}/imgui_draw.cpp ${QOV_IMGUI_DIR}/imgui_widgets.cpp ${QOV_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp)

add_library(qov_imgui STATIC
  ${QOV_IMGUI_DIR}/imgui.cpp
  ${qov_draw_hooked_file}
  ${QOV_IMGUI_DIR}/imgui_tables.cpp
  ${qov_widgets_file}
  ${QOV_IMGUI_DIR}/imgui_demo.cpp
  ${QOV_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp
  ${QOV_IMGUI_DIR}/backends/imgui_impl_glfw.cpp
  ${qov_opengl3_file})
target_include_directories(qov_imgui SYSTEM PUBLIC
  ${QOV_IMGUI_DIR} ${QOV_IMGUI_DIR}/backends ${QOV_IMGUI_DIR}/misc/freetype)
target_compile_definitions(qov_imgui PUBLIC
  IMGUI_USER_CONFIG="${PROJECT_SOURCE_DIR}/cmake/qov_imconfig.h")
# The debug tools count every allocation in the current context; fonts are
# built on a worker while frames run, and those counts would race.
target_compile_definitions(qov_imgui PRIVATE IMGUI_DISABLE_DEBUG_TOOLS)
target_compile_options(qov_imgui PRIVATE -w)
target_link_libraries(qov_imgui PUBLIC Freetype::Freetype qov_glfw OpenGL::GL ${CMAKE_DL_LIBS})
file(COPY ${QOV_IMGUI_DIR}/LICENSE.txt DESTINATION ${CMAKE_BINARY_DIR}/licences/imgui)
