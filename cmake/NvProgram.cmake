# nv_add_program(NAME SOURCES src... [LINK lib...] [OUTPUT_DIRECTORY dir])
#
# A program we ship, compiled once (object library NAME_objects) and linked twice:
#   NAME       the development build in OUTPUT_DIRECTORY (default: the current
#              binary folder); with NV_NETNS_GUARD it refuses to run outside
#              scripts/netns-run
#   NAME_dist  the same program without that check, in OUTPUT_DIRECTORY/dist and
#              named NAME; install() and the packages take this one
# The sources call nv::program_guard() and nv::version_text() (program_guard.hpp).
function(nv_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY" "SOURCES;LINK")
  if(NOT arg_OUTPUT_DIRECTORY)
    set(arg_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NV_NETNS_GUARD)
    set(guard nv_program_guard_checked)
  else()
    set(guard nv_program_guard_none)
  endif()

  add_library(${name}_objects OBJECT ${arg_SOURCES})
  target_link_libraries(${name}_objects PUBLIC ${arg_LINK} nv_program_guard_api)

  add_executable(${name})
  target_link_libraries(${name} PRIVATE ${name}_objects ${guard})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY})

  add_executable(${name}_dist)
  target_link_libraries(${name}_dist PRIVATE ${name}_objects nv_program_guard_none)
  set_target_properties(${name}_dist PROPERTIES
    OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}/dist)
  install(TARGETS ${name}_dist RUNTIME)
endfunction()
