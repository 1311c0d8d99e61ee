# Dear ImGui 1.90.1 from Debian's source package, unpacked by scripts/deps.
# Built here with our own config header: 32-bit characters and FreeType.
set(QOV_IMGUI_DIR "${PROJECT_SOURCE_DIR}/.cache/imgui/imgui-1.90.1" CACHE PATH "Unpacked Dear ImGui 1.90.1 sources")
if(NOT EXISTS "${QOV_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "Dear ImGui sources not found in ${QOV_IMGUI_DIR}; run scripts/deps")
endif()

find_package(Freetype REQUIRED)
find_package(OpenGL REQUIRED)
pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)

add_library(qov_imgui STATIC
  ${QOV_IMGUI_DIR}/imgui.cpp
  ${QOV_IMGUI_DIR}/imgui_draw.cpp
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
