# qz_resource_module(NAME SOURCES src.rc... [IMAGES img.png...] [OUTPUT_DIRECTORY dir]):
# a resource-only shared library NAME.so (no "lib" prefix) compiled by qzrc
# from the text sources (dialogs, strings, bitmaps and icons from PNG files
# named relative to their source). It holds the module's data and no code.
function(qz_resource_module name)
  cmake_parse_arguments(R "" "OUTPUT_DIRECTORY" "SOURCES;IMAGES" ${ARGN})
  set(sources)
  foreach(s IN LISTS R_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(images)
  foreach(s IN LISTS R_IMAGES)
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND images ${abs})
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${name}_resources.cpp)
  add_custom_command(OUTPUT ${generated}
    COMMAND qzrc -o ${generated} ${sources}
    DEPENDS qzrc ${sources} ${images}
    COMMENT "Compiling the resources of ${name}"
    VERBATIM)
  add_library(${name} SHARED ${generated})
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(R_OUTPUT_DIRECTORY)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${R_OUTPUT_DIRECTORY})
  endif()
endfunction()
