# A library from a list of sources; header-only while it has none.
function(qov_add_sources_library name sources libs)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${libs})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${libs})
  endif()
endfunction()

# qov_library(<name> [LIBS <targets...>])
# One static library from every .cpp in ./src of the calling folder (not
# recursive: sub-folders are libraries of their own).
function(qov_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  qov_add_sources_library(${name} "${sources}" "${ARG_LIBS}")
endfunction()

# qov_app_library(<name> [LIBS <targets...>]): the same for a folder under
# app/src, whose sources sit directly in that folder.
function(qov_app_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  qov_add_sources_library(${name} "${sources}" "${ARG_LIBS}")
endfunction()
