# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DC_COMPILER=...
#       -DEXTRA_FLAGS=... -DPKG_CONFIG=... -DCPACK=... -DDPKG_DEB=... [-DNODEBENCH=ON]
#       -P deb_packages.cmake
#
# Builds the Debian packages of the build, unpacks them into a scratch root with
# dpkg-deb, checks what each holds, and builds and runs the consumer program
# against the unpacked library through pkg-config and through the CMake package.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/packages ${WORK_DIR}/root)

run("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB debs ${WORK_DIR}/packages/*.deb)

# Package name -> files it must hold (relative to the root, globbing allowed).
set(want_norvale-protocol
  "usr/lib*/libNorvaleProtocol.so.*"
  "usr/include/NorvaleProtocol.h"
  "usr/lib*/pkgconfig/norvaleprotocol.pc"
  "usr/lib*/cmake/NorvaleProtocol/NorvaleProtocolConfig.cmake")
set(want_norvale-nvctl "usr/bin/nvctl" "usr/bin/query_nodes" "usr/share/norvale/wireshark/norv.lua")
set(want_norvale-nodesim "usr/bin/nodesim")
set(want_norvale-nodebench "usr/bin/NodeBench" "usr/share/nodebench/pics/*.bmp")
set(required norvale-protocol norvale-nvctl norvale-nodesim)
if(NODEBENCH)
  list(APPEND required norvale-nodebench)
endif()

set(found "")
foreach(deb IN LISTS debs)
  run("dpkg-deb -f" ${DPKG_DEB} -f ${deb} Package Depends)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${run_output}")
  set(name ${CMAKE_MATCH_1})
  string(REGEX MATCH "Depends: ([^\n]+)" _ "${run_output}")
  set(depends "${CMAKE_MATCH_1}")
  list(APPEND found ${name})
  message(STATUS "${name}: depends on ${depends}")
  if(name STREQUAL "norvale-nvctl" AND NOT depends MATCHES "norvale-protocol")
    message(FATAL_ERROR "norvale-nvctl does not depend on norvale-protocol: ${depends}")
  endif()

  # What this package holds, unpacked on its own, then into the shared root.
  set(own ${WORK_DIR}/unpacked/${name})
  file(MAKE_DIRECTORY ${own})
  run("dpkg-deb -x ${name}" ${DPKG_DEB} -x ${deb} ${own})
  foreach(pattern IN LISTS want_${name})
    file(GLOB hits ${own}/${pattern})
    if(NOT hits)
      message(FATAL_ERROR "package ${name} lacks ${pattern}")
    endif()
  endforeach()
  run("dpkg-deb -x ${name} into the root" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/root)
endforeach()
foreach(name IN LISTS required)
  if(NOT name IN_LIST found)
    message(FATAL_ERROR "no package ${name} among: ${found}")
  endif()
endforeach()
# The tools stay out of the library package, the library out of the tools'.
file(GLOB_RECURSE stray ${WORK_DIR}/unpacked/norvale-protocol/usr/bin/*
                        ${WORK_DIR}/unpacked/norvale-nvctl/usr/lib*/*
                        ${WORK_DIR}/unpacked/norvale-nodesim/usr/lib*/*
                        ${WORK_DIR}/unpacked/norvale-nodebench/usr/lib*/*)
if(stray)
  message(FATAL_ERROR "files in the wrong package:\n${stray}")
endif()

set(prefix ${WORK_DIR}/root/usr)
file(GLOB pc_file ${prefix}/lib*/pkgconfig/norvaleprotocol.pc ${prefix}/lib/*/pkgconfig/norvaleprotocol.pc)
list(GET pc_file 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
get_filename_component(libdir ${pc_dir} DIRECTORY)

# The unpacked programs run (none opens a socket for --help or --version), and
# carry no namespace check: packages are for real networks.
run("nodesim --help" ${prefix}/bin/nodesim --help)
run("nvctl --help" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} ${prefix}/bin/nvctl --help)
set(programs ${prefix}/bin/nvctl ${prefix}/bin/nodesim ${prefix}/bin/query_nodes)
if(NODEBENCH)
  run("NodeBench --help" ${prefix}/bin/NodeBench --help)
  list(APPEND programs ${prefix}/bin/NodeBench)
endif()
check_versions("none" ${libdir} ${programs})

# The consumer against the unpacked library (its .pc file has a relative prefix).
check_consumers(${prefix} ${libdir} ${pc_dir})
message(STATUS "packages: ${found}")
