# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DC_COMPILER=...
#       -DEXTRA_FLAGS=... -DPKG_CONFIG=... -DLIBDIR=... -P install_package.cmake
#
# Installs the build into WORK_DIR/prefix, then builds the consumer program against
# that prefix with find_package() and with pkg-config, and runs both builds.

cmake_policy(VERSION 3.25)

function(run what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(JOIN " " cmd ${ARGN})
    message(FATAL_ERROR "${what} failed (${rc}):\n${cmd}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# The consumer must not need the network and must see the library as not opened.
function(check_consumer_output how output)
  if(NOT output MATCHES "initialized=0\n" OR NOT output MATCHES "last error text=[^\n]")
    message(FATAL_ERROR "consumer built with ${how} printed unexpected output:\n${output}")
  endif()
  message(STATUS "consumer (${how}):\n${output}")
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/NorvaleProtocol.h ${LIBDIR}/pkgconfig/norvaleprotocol.pc
          ${LIBDIR}/cmake/NorvaleProtocol/NorvaleProtocolConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# 1. CMake package.
set(cmake_build ${WORK_DIR}/cmake-consumer)
run("consumer configure" ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${cmake_build}
  -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run("consumer build" ${CMAKE_COMMAND} --build ${cmake_build})
run("consumer run (CMake package)"
  ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${cmake_build}/consumer)
check_consumer_output("find_package" "${run_output}")

# 2. pkg-config.
set(ENV{PKG_CONFIG_PATH} "${libdir}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig")
run("pkg-config" ${PKG_CONFIG} --cflags --libs norvaleprotocol)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
# The header must come from the scratch prefix, not from some other copy.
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
