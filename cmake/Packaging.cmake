# Debian packages, one per install component (cpack -G DEB in the build folder):
#
#   component  package                 holds
#   runtime    libnorvaleprotocol0      libNorvaleProtocol.so.0 (/usr/lib/<multiarch>)
#   dev        libnorvaleprotocol-dev   header, .so link, CMake package, pkg-config
#                                       file, the C examples
#   nvctl      norvale-nvctl            the command-line tool
#   nodesim    norvale-nodesim          the node simulator, its racks and schema
#   nodebench  norvale-nodebench        the desktop application (when built)
#   wireshark  norvale-wireshark        the Lua dissector norv.lua
#   python     python3-norvale          the Python package norvale (python/)
#   nvbridge   norvale-nvbridge         the MQTT bridge, its systemd units and settings
#
# plus a <package>-dbgsym .ddeb with the debug information of each package that
# holds programs or the library; the packages themselves hold stripped binaries.
# Components come from the install rules of each subdirectory: the root
# CMakeLists.txt names the default component before adding it. The programs in the
# packages are the dist/ builds, without the namespace check (cmake/NvProgram.cmake).
# Everything packaging-only (copyright, changelog, lintian overrides, the library's
# shlibs and triggers) lives in packaging/.

set(NV_MAINTAINER "Norvale Tools Team <tools@norvale.org>")
set(NV_HOMEPAGE "https://norvale.org/tools")
# Debian revision of the packages; a new packaging of the same release raises it.
set(NV_DEBIAN_REVISION 1)
set(NV_DEBIAN_VERSION ${PROJECT_VERSION}-${NV_DEBIAN_REVISION})

set(NV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(NV_PACKAGING_OUT ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${NV_PACKAGING_OUT})

# The changelog's newest entry names the version the packages carry.
file(STRINGS ${NV_PACKAGING_DIR}/changelog nv_changelog_top LIMIT_COUNT 1)
if(NOT nv_changelog_top MATCHES "^norvale \\(${NV_DEBIAN_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with \"${nv_changelog_top}\", "
    "the packages are version ${NV_DEBIAN_VERSION}")
endif()

# component -> package
set(nv_package_runtime libnorvaleprotocol0)
set(nv_package_dev libnorvaleprotocol-dev)
set(nv_package_nvctl norvale-nvctl)
set(nv_package_nodesim norvale-nodesim)
set(nv_package_nodebench norvale-nodebench)
set(nv_package_wireshark norvale-wireshark)
set(nv_package_python python3-norvale)
set(nv_package_nvbridge norvale-nvbridge)
set(nv_components runtime dev nvctl nodesim wireshark python nvbridge)
if(TARGET NodeBench)
  list(APPEND nv_components nodebench)
endif()

# Lintian overrides: one source file, packaging/lintian-overrides, whose lines name
# their package ("pkg: tag context"), each after the comment that gives its reason.
# Every package gets the lines naming it, with their comments.
file(STRINGS ${NV_PACKAGING_DIR}/lintian-overrides nv_override_lines)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${NV_PACKAGING_DIR}/lintian-overrides ${NV_PACKAGING_DIR}/changelog)
set(nv_reason "")
foreach(line IN LISTS nv_override_lines)
  if(line MATCHES "^#")
    string(APPEND nv_reason "${line}\n")
  elseif(line MATCHES "^([a-z0-9.+-]+): ")
    string(APPEND nv_overrides_${CMAKE_MATCH_1} "${nv_reason}${line}\n")
    set(nv_reason "")
  else()
    set(nv_reason "")
  endif()
endforeach()

# changelog.Debian.gz, compressed without name or time stamp.
find_program(NV_GZIP gzip REQUIRED)
set(nv_changelog_gz ${NV_PACKAGING_OUT}/changelog.Debian.gz)
add_custom_command(OUTPUT ${nv_changelog_gz}
  COMMAND ${NV_GZIP} -9n -c ${NV_PACKAGING_DIR}/changelog > ${nv_changelog_gz}
  DEPENDS ${NV_PACKAGING_DIR}/changelog
  COMMENT "Compressing the Debian changelog")
add_custom_target(nv_debian_changelog ALL DEPENDS ${nv_changelog_gz})

# Each package's copyright, changelog and overrides. They belong to the packages
# only: a plain cmake --install leaves them out (EXCLUDE_FROM_ALL), cpack installs
# component by component and takes them.
foreach(component IN LISTS nv_components)
  set(package ${nv_package_${component}})
  install(FILES ${NV_PACKAGING_DIR}/copyright ${nv_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(DEFINED nv_overrides_${package})
    file(WRITE ${NV_PACKAGING_OUT}/lintian/${package} "${nv_overrides_${package}}")
    install(FILES ${NV_PACKAGING_OUT}/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endforeach()

# The Python package, pure Python on the runtime library, for Debian's python3. It
# belongs to the Debian package only: pip installs it elsewhere (python/README.md).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/norvale/
  DESTINATION lib/python3/dist-packages/norvale
  COMPONENT python EXCLUDE_FROM_ALL
  FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
  PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/python/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${nv_package_python}
  COMPONENT python EXCLUDE_FROM_ALL)

# nvbridge's systemd units (the bridge, and the template of a bridge per network)
# and its settings, a conffile, for the package only (a plain cmake --install into
# a prefix has no use for either).
install(FILES ${NV_PACKAGING_DIR}/nvbridge.service ${NV_PACKAGING_DIR}/nvbridge@.service
  DESTINATION lib/systemd/system
  COMPONENT nvbridge EXCLUDE_FROM_ALL)
install(FILES ${NV_PACKAGING_DIR}/nvbridge.json
  DESTINATION /etc/norvale
  COMPONENT nvbridge EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_NVBRIDGE_PACKAGE_CONTROL_EXTRA ${NV_PACKAGING_OUT}/nvbridge/conffiles)
file(MAKE_DIRECTORY ${NV_PACKAGING_OUT}/nvbridge)
file(WRITE ${NV_PACKAGING_OUT}/nvbridge/conffiles "/etc/norvale/nvbridge.json\n")

# The library package: a shlibs file, so that packages built against the library
# depend on it, and the ldconfig trigger in place of maintainer scripts.
file(WRITE ${NV_PACKAGING_OUT}/shlibs
  "libNorvaleProtocol ${PROJECT_VERSION_MAJOR} ${nv_package_runtime} (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${NV_PACKAGING_OUT}/shlibs ${NV_PACKAGING_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# cpack writes postinst and postrm scripts calling ldconfig for any package with a
# library under /usr/lib; the trigger above does that job, so a script run after
# packaging takes them out again.
set(CPACK_POST_BUILD_SCRIPTS ${NV_PACKAGING_DIR}/drop_ldconfig_scripts.cmake)

set(CPACK_PACKAGE_NAME "norvale")
set(CPACK_PACKAGE_VENDOR "Norvale Tools Team")
set(CPACK_PACKAGE_CONTACT "${NV_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION below) begins
# with its own summary line; a CPACK_PACKAGE_DESCRIPTION_SUMMARY would be put
# before it.
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_GENERATOR "DEB")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Binaries are stripped by the debug information split below, not before it.
set(CPACK_STRIP_FILES OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NV_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NV_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "norvale")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${NV_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# gzip: the -dbgsym packages hold tens of megabytes, which xz takes a minute over.
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# Debug information goes to <package>-dbgsym; a build without -g has none to split.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Library dependencies are read from the binaries by dpkg-shlibdeps, which cpack
# must have (packaging/require_shlibdeps.cmake); our own library is found in the
# build tree and named by the components' dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/protocol)
set(CPACK_PROJECT_CONFIG_FILE ${NV_PACKAGING_DIR}/require_shlibdeps.cmake)

set(CPACK_COMPONENTS_ALL ${nv_components})
foreach(component IN LISTS nv_components)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${nv_package_${component}})
endforeach()

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"library for networked Norvale I/O nodes
NorvaleProtocol drives Norvale I/O nodes: small racks on a local network, each
with a base and a row of I/O modules (digital and analog inputs and outputs,
counters, serial ports, an SDS fieldbus master, operator panels), reached by
node number over UDP/IPv4.

It discovers nodes and their modules and reads, writes and configures every
kind of module, one request at a time or in combined update cycles, through a
flat C interface of NV_ functions.

This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION "libdevel")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"library for networked Norvale I/O nodes - development files
NorvaleProtocol drives Norvale I/O nodes over UDP/IPv4: it discovers nodes and
their modules and reads, writes and configures them through a flat C interface
of NV_ functions.

This package holds what programs using the library are built with: the header
NorvaleProtocol.h, the CMake package (find_package(NorvaleProtocol)), the
pkg-config file norvaleprotocol and two C examples, one in direct mode and one
in buffered mode.")

set(CPACK_DEBIAN_NVCTL_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_NVCTL_DESCRIPTION
"command-line tool for Norvale I/O nodes
nvctl queries Norvale I/O nodes on the local network and reads, writes and
configures their modules: digital and analog inputs and outputs, counters,
serial ports, SDS fieldbus masters and operator panels. It polls, runs buffered
update cycles as a live table, and prints text or JSON for scripts.")

set(CPACK_DEBIAN_NODESIM_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_NODESIM_DESCRIPTION
"simulator of Norvale I/O nodes
nodesim serves the nodes of a rack file over UDP as real Norvale I/O nodes do,
so that programs using them can be developed and tested without hardware. It
injects faults on request (dropped, late, duplicated, stale, garbled or refused
replies) and writes what it receives and sends to a pcap capture.

A demonstration rack, the JSON schema of rack files and their documentation are
included.")

set(CPACK_DEBIAN_NODEBENCH_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_NODEBENCH_DESCRIPTION
"desktop test bench for Norvale I/O nodes
NodeBench lists the Norvale I/O nodes of a network with their modules, draws a
picture of a node with its lamps, switches and panel, and opens a test window
per module to read, write and configure it. A bus monitor shows every datagram
exchanged with the nodes, decoded.")

set(CPACK_DEBIAN_WIRESHARK_PACKAGE_SECTION "net")
# Wireshark's global Lua plugin folder is the multiarch one,
# /usr/lib/<multiarch>/wireshark/plugins, so the package is of one architecture
# although it holds only a script (lintian: triplet-dir-and-architecture-mismatch).
set(CPACK_DEBIAN_WIRESHARK_PACKAGE_ENHANCES "wireshark, tshark")
set(CPACK_DEBIAN_WIRESHARK_DESCRIPTION
"Wireshark dissector for the Norvale I/O node protocol
A Lua dissector that decodes the datagrams exchanged with Norvale I/O nodes on
UDP port 2435 in Wireshark and tshark: header, request and reply items with
command names by module type, acknowledgements and refusals with their status
text, request and reply pairing, and expert information for lengths that do
not add up.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION "python")
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE "all")
# It loads the library by its SONAME at run time: dpkg-shlibdeps cannot see that.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${nv_package_runtime} (>= ${PROJECT_VERSION}), python3 (>= 3.9)")
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
"Python interface to Norvale I/O nodes
norvale drives Norvale I/O nodes from Python 3 through the NorvaleProtocol
library: it queries nodes and their modules, reads, writes and configures every
kind of module, one request at a time or in update cycles, hands every datagram
to a trace callback, and starts the node simulator for tests.

The package is pure Python (ctypes) and typed.")

set(CPACK_DEBIAN_NVBRIDGE_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_NVBRIDGE_DESCRIPTION
"MQTT bridge for Norvale I/O nodes
nvbridge keeps the inputs of a rack of Norvale I/O nodes on an MQTT broker,
for supervisory systems, historians and dashboards: it runs buffered update
cycles over the nodes of a rack file and publishes, retained, the state of
every module and node that changed. It takes output writes from the broker,
each checked against the module's kind and ranges before it is queued.

A systemd unit, nvbridge.service, runs it with the settings in
/etc/norvale/nvbridge.json; the template nvbridge@.service runs one bridge per
plant network, nvbridge@NAME with /etc/norvale/nvbridge-NAME.json.")

include(CPack)

cpack_add_component(runtime DISPLAY_NAME "NorvaleProtocol library")
cpack_add_component(dev DISPLAY_NAME "NorvaleProtocol development files" DEPENDS runtime)
cpack_add_component(nvctl DISPLAY_NAME "nvctl" DEPENDS runtime)
cpack_add_component(nodesim DISPLAY_NAME "nodesim")
cpack_add_component(wireshark DISPLAY_NAME "Wireshark dissector")
cpack_add_component(python DISPLAY_NAME "Python package")
cpack_add_component(nvbridge DISPLAY_NAME "nvbridge" DEPENDS runtime)
if(TARGET NodeBench)
  # NodeBench opens the library by its SONAME at run time: the dependency is
  # named here, dpkg-shlibdeps cannot see it.
  cpack_add_component(nodebench DISPLAY_NAME "NodeBench" DEPENDS runtime)
endif()
