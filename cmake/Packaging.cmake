# Debian packages, one per install component:
#   norvale-protocol  the shared library, its header, CMake package and pkg-config file
#   norvale-nvctl     the command-line tool, the example query_nodes and the Wireshark
#                     dissector (share/norvale/wireshark/norv.lua)
#   norvale-nodesim   the node simulator
#   norvale-nodebench the desktop application (when built)
#
#   cmake --build build && (cd build && cpack -G DEB)
#
# Components come from the install rules of each subdirectory: the root
# CMakeLists.txt names the default component before adding it. The programs in the
# packages are the dist/ builds, without the namespace check (cmake/NvProgram.cmake).

set(CPACK_PACKAGE_NAME "norvale")
set(CPACK_PACKAGE_VENDOR "Norvale")
set(CPACK_PACKAGE_CONTACT "Norvale developers <norvale@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Software for networked Norvale I/O nodes")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Library dependencies are read from the binaries; our own library is found in the build tree.
find_program(NV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/protocol)
endif()

set(nv_components library nvctl nodesim)
if(TARGET NodeBench)
  list(APPEND nv_components nodebench)
endif()
set(CPACK_COMPONENTS_ALL ${nv_components})

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME "norvale-protocol")
set(CPACK_DEBIAN_NVCTL_PACKAGE_NAME "norvale-nvctl")
set(CPACK_DEBIAN_NODESIM_PACKAGE_NAME "norvale-nodesim")
set(CPACK_DEBIAN_NODEBENCH_PACKAGE_NAME "norvale-nodebench")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs")

include(CPack)

cpack_add_component(library
  DISPLAY_NAME "NorvaleProtocol"
  DESCRIPTION "Library for networked Norvale I/O nodes over UDP/IPv4: libNorvaleProtocol.so, NorvaleProtocol.h, CMake package and pkg-config file")
cpack_add_component(nvctl
  DISPLAY_NAME "nvctl"
  DESCRIPTION "Command-line tool that queries, reads, writes and configures Norvale I/O nodes, the example program query_nodes and the Wireshark dissector norv.lua"
  DEPENDS library)
cpack_add_component(nodesim
  DISPLAY_NAME "nodesim"
  DESCRIPTION "Simulator serving a rack of Norvale I/O nodes over UDP, with fault injection and pcap capture")
if(TARGET NodeBench)
  cpack_add_component(nodebench
    DISPLAY_NAME "NodeBench"
    DESCRIPTION "Desktop test application for Norvale I/O nodes"
    DEPENDS library)
endif()
