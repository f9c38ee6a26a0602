# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DC_COMPILER=...
#       -DEXTRA_FLAGS=... -DEXTRA_LINK_FLAGS=... -DPKG_CONFIG=... -DLIBDIR=... [-DNODEBENCH=ON] -P install_package.cmake
#
# Installs the build into WORK_DIR/prefix, checks that the installed programs carry
# no namespace check, then builds the consumer program against that prefix with
# find_package() and with pkg-config, and runs both builds.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake)

set(prefix ${WORK_DIR}/prefix)
set(libdir ${prefix}/${LIBDIR})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
set(programs bin/nvctl bin/nodesim)
if(NODEBENCH)
  list(APPEND programs bin/NodeBench)
endif()
foreach(f include/NorvaleProtocol.h ${LIBDIR}/pkgconfig/norvaleprotocol.pc
          ${LIBDIR}/cmake/NorvaleProtocol/NorvaleProtocolConfig.cmake
          ${LIBDIR}/wireshark/plugins/norv.lua ${programs})
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# Installed programs run on whatever network the machine has.
list(TRANSFORM programs PREPEND ${prefix}/)
check_versions("none" ${libdir} ${programs})

check_consumers(${prefix} ${libdir} ${libdir}/pkgconfig)
