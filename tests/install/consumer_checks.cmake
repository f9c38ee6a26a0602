# Shared by install_package.cmake and deb_packages.cmake (cmake -P scripts): running
# a step, checking what the programs' --version says, and building and running the
# consumer program against an installed copy of the library. The consumer checks
# expect WORK_DIR, CONSUMER_DIR, GENERATOR, C_COMPILER, EXTRA_FLAGS, EXTRA_LINK_FLAGS
# and PKG_CONFIG to be set.

# Runs a command; fails the script with its output when it fails, otherwise leaves
# its standard output in run_output.
function(run what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " cmd ${ARGN})
    message(FATAL_ERROR "${what} failed (${rc}):\n${cmd}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# Runs `program --version` for each program with `libdir` on the loader path (no
# window, no socket) and fails unless it names the program and says
# "namespace check: <expected>" ("built in" or "none").
function(check_versions expected libdir)
  foreach(program IN LISTS ARGN)
    get_filename_component(name ${program} NAME)
    run("${name} --version" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} QT_QPA_PLATFORM=offscreen
      ${program} --version)
    if(NOT run_output MATCHES "^${name} [0-9]+\\.[0-9]+\\.[0-9]+\nlibrary: (NorvaleProtocol [0-9]+\\.[0-9]+\\.[0-9]+ |not loaded )[^\n]*\nnamespace check: ${expected}\n$")
      message(FATAL_ERROR "${program} --version should say \"namespace check: ${expected}\", said:\n${run_output}")
    endif()
    message(STATUS "${program}: namespace check: ${expected}")
  endforeach()
endfunction()

# The consumer must not need the network and must see the library as not opened.
function(check_consumer_output how output)
  if(NOT output MATCHES "initialized=0\n" OR NOT output MATCHES "last error text=[^\n]")
    message(FATAL_ERROR "consumer built with ${how} printed unexpected output:\n${output}")
  endif()
  message(STATUS "consumer (${how}):\n${output}")
endfunction()

# Sets pc_flags to what pkg-config says for norvaleprotocol.pc in `pc_dir` alone,
# and extra to EXTRA_LINK_FLAGS (a compile that links), both as lists of arguments.
macro(pkg_config_flags pc_dir)
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  set(ENV{PKG_CONFIG_LIBDIR} "${pc_dir}")
  run("pkg-config" ${PKG_CONFIG} --cflags --libs norvaleprotocol)
  string(STRIP "${run_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra UNIX_COMMAND "${EXTRA_LINK_FLAGS}")
endmacro()

# Builds the consumer against the library installed under `prefix` with
# find_package() and with pkg-config (norvaleprotocol.pc in `pc_dir`), and runs
# both with `libdir` on the loader path.
function(check_consumers prefix libdir pc_dir)
  # 1. CMake package.
  set(cmake_build ${WORK_DIR}/cmake-consumer)
  run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build}
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}")
  run("consumer build" ${CMAKE_COMMAND} --build ${cmake_build})
  run("consumer run (CMake package)"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${cmake_build}/consumer)
  check_consumer_output("find_package" "${run_output}")

  # 2. pkg-config.
  pkg_config_flags(${pc_dir})
  # The header must come from this installed copy, not from some other one.
  string(FIND "${pc_flags}" "-I${prefix}/" pos)
  if(pos EQUAL -1)
    message(FATAL_ERROR "pkg-config include flags do not point into ${prefix}: ${pc_flags}")
  endif()
  set(pc_program ${WORK_DIR}/pc-consumer)
  run("cc with pkg-config" ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror ${extra}
    ${CONSUMER_DIR}/main.c -o ${pc_program} ${pc_flags})
  run("consumer run (pkg-config)"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${pc_program})
  check_consumer_output("pkg-config" "${run_output}")
endfunction()

# Builds the C examples installed in `examples` (a standalone CMake project) against
# the library under `prefix` with find_package(), and direct.c alone through
# pkg-config (norvaleprotocol.pc in `pc_dir`), as their comments tell a user to.
# They are not run: they talk to nodes.
function(check_examples examples prefix pc_dir)
  set(build ${WORK_DIR}/examples)
  run("examples configure" ${CMAKE_COMMAND} -S ${examples} -B ${build}
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_LINK_FLAGS}")
  run("examples build" ${CMAKE_COMMAND} --build ${build})
  foreach(program direct buffered)
    if(NOT EXISTS ${build}/${program})
      message(FATAL_ERROR "the examples' project built no program ${program}")
    endif()
  endforeach()

  pkg_config_flags(${pc_dir})
  run("cc direct.c with pkg-config" ${C_COMPILER} -std=c11 -Wall -Wextra ${extra}
    ${examples}/direct.c -o ${WORK_DIR}/pc-direct ${pc_flags})
  message(STATUS "examples built from ${examples}")
endfunction()
