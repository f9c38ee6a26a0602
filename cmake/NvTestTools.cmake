# Test programs carry line tables, all a failure's stack needs, rather than full
# debug information, which for Qt and GoogleTest code doubles the compile time; and
# they are not optimised, which saves another third of it. What they test (the
# library, nodesim, the programs) is built in its own folders with the build type's
# flags. Call in each folder of test programs; what we ship keeps its full information.
macro(nv_test_folder)
  add_compile_options(-g1 -O0)
endmacro()

# nv_test_tool(VAR PROGRAM PACKAGE [find_program options...])
#
# Sets VAR to the path of a program that tests run. When the machine lacks it, the
# tests stay registered and fail: VAR then names a stand-in (in the build tree, by
# the program's name) that says which Debian package to install and exits 127.
function(nv_test_tool var program package)
  find_program(NV_TOOL_${program} ${program} ${ARGN})
  if(NV_TOOL_${program})
    set(${var} ${NV_TOOL_${program}} PARENT_SCOPE)
    return()
  endif()
  set(standin ${PROJECT_BINARY_DIR}/missing-tools/${program})
  file(WRITE ${standin}
    "#!/bin/sh\necho \"${program} is missing: install the Debian package ${package} (scripts/setup does)\" >&2\nexit 127\n")
  file(CHMOD ${standin} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
  message(WARNING "${program} not found (Debian package ${package}): the tests that run it will fail")
  set(${var} ${standin} PARENT_SCOPE)
endfunction()

# The programs the tests run besides our own.
nv_test_tool(NV_MAN man man-db)
nv_test_tool(NV_LINTIAN lintian lintian)
nv_test_tool(NV_DESKTOP_FILE_VALIDATE desktop-file-validate desktop-file-utils)
nv_test_tool(NV_TSHARK tshark tshark)
# Debian's python3 before any other: its packages (pytest, jsonschema) are the ones
# scripts/setup installs.
nv_test_tool(NV_PYTHON3 python3 python3 HINTS /usr/bin)

# The tests labelled "threaded" start threads of their own (a simulator, the
# library's receive thread, programs in buffered mode); they are what the
# ThreadSanitizer build runs, and this target builds just what they need.
add_custom_target(nv_threaded_tests)

# nv_threaded_test(TEST TARGET...): labels the test TEST "threaded" and makes the
# targets it runs part of nv_threaded_tests.
function(nv_threaded_test test)
  set_property(TEST ${test} APPEND PROPERTY LABELS threaded)
  add_dependencies(nv_threaded_tests ${ARGN})
endfunction()
