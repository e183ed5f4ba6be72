# Compile settings shared by every target of our own code.
set(VORNIX_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict inside libstdc++'s own std::string code at -O2
  # and above (GCC bug 105651); the warning says nothing about our code.
  list(APPEND VORNIX_WARNINGS -Wno-restrict)
  # At -O1 (the sanitized test build) GCC 12 reports maybe-uninitialized inside
  # libstdc++'s own std::function and <regex> code; the optimised builds keep it.
  list(APPEND VORNIX_WARNINGS $<$<CONFIG:Debug>:-Wno-maybe-uninitialized>)
endif()

set(VORNIX_SAN_FLAGS "")
if(VORNIX_SANITIZE)
  set(VORNIX_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()
if(VORNIX_FUZZ)
  # Libraries get coverage instrumentation; the fuzzer main is linked into each target only.
  set(VORNIX_SAN_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
endif()

function(vornix_flags target)
  target_compile_options(${target} PRIVATE ${VORNIX_WARNINGS} ${VORNIX_SAN_FLAGS})
  target_link_options(${target} PRIVATE ${VORNIX_SAN_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# vornix_library(name folder deps...): every .cpp below the folder except a
# main.cpp at its top, which is the folder's program and not part of its
# library. Numbered-text
# tables (*.tsv) in the folder are compiled into an object library that every
# program links whole (vornix_all), since nothing calls into a table directly
# and a static archive would drop it.
function(vornix_library name folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${folder}/main.cpp)
  file(GLOB_RECURSE tables CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.tsv)
  set(table_sources "")
  foreach(table IN LISTS tables)
    get_filename_component(stem ${table} NAME_WE)
    set(out ${CMAKE_BINARY_DIR}/generated/${folder}/${stem}_table.cpp)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DIN=${table} -DOUT=${out} -DSTEM=${stem} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake
      DEPENDS ${table} ${PROJECT_SOURCE_DIR}/cmake/EmbedTexts.cmake)
    list(APPEND table_sources ${out})
  endforeach()
  if(table_sources)
    add_library(${name}_texts OBJECT ${table_sources})
    vornix_flags(${name}_texts)
    set_property(GLOBAL APPEND PROPERTY VORNIX_TEXT_OBJECTS ${name}_texts)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    vornix_flags(${name})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()
