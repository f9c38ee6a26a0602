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

# nv_install_man(PAGE file.N COMPONENT component)
#
# Installs a roff manual page, compressed as Debian wants it (gzip -9n: no name,
# no time stamp), under share/man/manN.
function(nv_install_man)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PAGE;COMPONENT" "")
  get_filename_component(page ${arg_PAGE} ABSOLUTE)
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${name})
  find_program(NV_GZIP gzip REQUIRED)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${NV_GZIP} -9n -c ${page} > ${out}
    DEPENDS ${page}
    COMMENT "Compressing manual page ${name}")
  add_custom_target(man_${name} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${arg_COMPONENT})
endfunction()

# nv_install_completion(FILE script COMMAND name COMPONENT component)
#
# Installs a bash completion script where bash-completion loads it on demand.
function(nv_install_completion)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "FILE;COMMAND;COMPONENT" "")
  install(FILES ${arg_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${arg_COMMAND} COMPONENT ${arg_COMPONENT})
endfunction()
