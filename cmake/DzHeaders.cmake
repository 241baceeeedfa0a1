# Each library exposes only its own headers. dz_expose_headers(target prefix) gives
# `target` an include root of its own under the build tree, holding one forwarding
# header per header of the calling folder (or of DIR), reachable as "prefix/Name.h".
# HEADERS names the headers to expose instead of all of them; EXCEPT leaves some
# out. A target that does not link a library cannot include that library's headers,
# so the build itself refuses most includes across the layers (tests/layers checks
# the rest).
function(dz_expose_headers target prefix)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "DIR" "HEADERS;EXCEPT")
  if(NOT arg_DIR)
    set(arg_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(arg_HEADERS)
    list(TRANSFORM arg_HEADERS PREPEND ${arg_DIR}/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${arg_DIR}/*.h)
    foreach(skip ${arg_EXCEPT})
      list(REMOVE_ITEM headers ${arg_DIR}/${skip})
    endforeach()
  endif()
  file(GLOB stale ${root}/${prefix}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    list(REMOVE_ITEM stale ${root}/${prefix}/${name})
    file(CONFIGURE OUTPUT ${root}/${prefix}/${name} CONTENT "#pragma once\n#include \"${header}\"\n" @ONLY)
  endforeach()
  if(stale)
    file(REMOVE ${stale})
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
