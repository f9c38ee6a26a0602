# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DGENERATOR=... -DC_COMPILER=...
#       -DEXTRA_FLAGS=... -DEXTRA_LINK_FLAGS=... -DPKG_CONFIG=... -DCPACK=... -DDPKG_DEB=... -DREADELF=...
#       -DLIBDIR=... -DVERSION=... [-DDEBUG_INFO=ON] [-DNODEBENCH=ON] [-DLINTIAN=...]
#       -DMAN=... -DPYTHON3=... -DBASH=... -DBASH_COMPLETION=... -P deb_packages.cmake
#
# Builds the Debian packages of the build once and checks them: the files each
# holds (and nothing else), their control fields and control area, stripped
# binaries with their debug information in the -dbgsym packages, lintian. Then it
# unpacks them into a scratch root with dpkg-deb, checks that everything cmake
# --install installs is in some package, and uses them there: the programs'
# --version, the Python package's import, the consumer program and the installed C
# examples built through the CMake package and pkg-config, the manual pages through
# man, the bash completions.
# Every problem found is listed at the end; checks that need a missing file are left
# out.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake)

set(problems "")
macro(problem text)
  string(REPLACE ";" ", " nv_problem "${text}")
  list(APPEND problems "${nv_problem}")
endmacro()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/packages ${WORK_DIR}/root ${WORK_DIR}/control)

run("cpack" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
file(GLOB debs ${WORK_DIR}/packages/*.deb)
file(GLOB ddebs ${WORK_DIR}/packages/*.ddeb)

set(doc usr/share/doc)
set(man usr/share/man/man1)
set(completions usr/share/bash-completion/completions)
set(lib usr/${LIBDIR})

# Package name -> files it must hold (relative to the root, globbing allowed).
# Every package also holds its copyright, changelog.Debian.gz and possibly its
# lintian overrides.
set(want_libnorvaleprotocol0
  "${lib}/libNorvaleProtocol.so.0"
  "${lib}/libNorvaleProtocol.so.${VERSION}")
set(want_libnorvaleprotocol-dev
  "usr/include/NorvaleProtocol.h"
  "${lib}/libNorvaleProtocol.so"
  "${lib}/pkgconfig/norvaleprotocol.pc"
  "${lib}/cmake/NorvaleProtocol/NorvaleProtocolConfig.cmake"
  "${lib}/cmake/NorvaleProtocol/NorvaleProtocolConfigVersion.cmake"
  "${lib}/cmake/NorvaleProtocol/NorvaleProtocolTargets*.cmake"
  "${doc}/libnorvaleprotocol-dev/examples/direct.c"
  "${doc}/libnorvaleprotocol-dev/examples/buffered.c"
  "${doc}/libnorvaleprotocol-dev/examples/CMakeLists.txt")
set(want_norvale-nvctl
  "usr/bin/nvctl"
  "${man}/nvctl.1.gz"
  "${completions}/nvctl")
set(want_norvale-nodesim
  "usr/bin/nodesim"
  "${man}/nodesim.1.gz"
  "${completions}/nodesim"
  "usr/share/nodesim/racks/demo.json"
  "usr/share/nodesim/rack.schema.json"
  "${doc}/norvale-nodesim/rack-format.md")
set(want_norvale-nodebench
  "usr/bin/NodeBench"
  "usr/share/nodebench/pics/*.bmp"
  "${man}/NodeBench.1.gz"
  "usr/share/applications/org.norvale.NodeBench.desktop")
foreach(size 16 32 48 64 128 256)
  list(APPEND want_norvale-nodebench "usr/share/icons/hicolor/${size}x${size}/apps/org.norvale.NodeBench.png")
endforeach()
set(want_norvale-nvbridge
  "usr/bin/nvbridge"
  "${man}/nvbridge.1.gz"
  "${completions}/nvbridge"
  "usr/lib/systemd/system/nvbridge.service"
  "usr/lib/systemd/system/nvbridge@.service"
  "etc/norvale/nvbridge.json")
set(want_norvale-wireshark "${lib}/wireshark/plugins/norv.lua")
set(python usr/lib/python3/dist-packages/norvale)
set(want_python3-norvale
  "${python}/__init__.py"
  "${python}/_lib.py"
  "${python}/sim.py"
  "${python}/testing.py"
  "${python}/py.typed"
  "${doc}/python3-norvale/README.md")

# Package name -> further files it may hold. Anything else in a package is in the
# wrong one (or in none).
set(may_libnorvaleprotocol-dev "${lib}/cmake/NorvaleProtocol/*.cmake" "${doc}/libnorvaleprotocol-dev/examples/*")
set(may_norvale-nodesim "usr/share/nodesim/*" "${doc}/norvale-nodesim/*")
set(may_norvale-nodebench "usr/share/nodebench/*" "usr/share/icons/hicolor/*/apps/org.norvale.NodeBench.*")
set(may_python3-norvale "${python}/*.py")

set(required libnorvaleprotocol0 libnorvaleprotocol-dev norvale-nvctl norvale-nodesim norvale-wireshark
  python3-norvale norvale-nvbridge)
if(NODEBENCH)
  list(APPEND required norvale-nodebench)
endif()

# The packages run nothing at installation; the library's ldconfig runs by trigger.
set(control_libnorvaleprotocol0 "triggers:activate-noawait ldconfig"
  "shlibs:libNorvaleProtocol 0 libnorvaleprotocol0 \\(>= ${VERSION}\\)")
# The bridge's settings are the administrator's: dpkg keeps their edits.
set(control_norvale-nvbridge "conffiles:/etc/norvale/nvbridge.json")

# Package name -> what its Depends must and must not say (regular expressions).
set(depends_libnorvaleprotocol-dev "libnorvaleprotocol0 \\(= ${VERSION}-[0-9]+\\)")
set(depends_norvale-nvctl "libnorvaleprotocol0 \\(")
set(depends_norvale-nodebench "libnorvaleprotocol0 \\(")
set(depends_norvale-nvbridge "libnorvaleprotocol0 \\(.*libmosquitto1.*libsystemd0")
set(depends_python3-norvale "libnorvaleprotocol0 \\(>= ${VERSION}\\), python3")
# Package name -> its architecture, when it is "all" (the others are the build's).
set(architecture_python3-norvale "all")
set(never_depends "libnorvaleprotocol-dev")

# Reads the control fields of a package file into field_<name>; the fields checked
# below are empty when the package lacks them.
function(read_fields file)
  foreach(f Package Version Architecture Maintainer Homepage Section Priority Description Depends)
    set(field_${f} "" PARENT_SCOPE)
  endforeach()
  run("dpkg-deb -f ${file}" ${DPKG_DEB} --field ${file})
  string(REGEX REPLACE "\n " "\r" joined "${run_output}")
  string(REPLACE ";" "," joined "${joined}")
  string(REPLACE "\n" ";" lines "${joined}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z-]+): ?(.*)$")
      string(REPLACE "\r" "\n" value "${CMAKE_MATCH_2}")
      set(field_${CMAKE_MATCH_1} "${value}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# The debug information files of the -dbgsym packages, by build ID.
set(found_dbgsym "")
foreach(ddeb IN LISTS ddebs)
  read_fields(${ddeb})
  list(APPEND found_dbgsym ${field_Package})
  if(NOT field_Package MATCHES "-dbgsym$")
    problem("${ddeb} is no -dbgsym package: ${field_Package}")
  endif()
  string(REGEX REPLACE "-dbgsym$" "" of "${field_Package}")
  if(NOT field_Depends STREQUAL "${of} (= ${field_Version})")
    problem("${field_Package} should depend on exactly ${of} ${field_Version}, says: ${field_Depends}")
  endif()
  run("dpkg-deb -x ${field_Package}" ${DPKG_DEB} -x ${ddeb} ${WORK_DIR}/dbgsym)
endforeach()

set(found "")
set(elves "")
foreach(deb IN LISTS debs)
  read_fields(${deb})
  set(name ${field_Package})
  list(APPEND found ${name})
  message(STATUS "${name} ${field_Version} (${field_Architecture}, ${field_Section}): depends on ${field_Depends}")

  # Control fields a Debian archive expects.
  if(NOT field_Maintainer STREQUAL "Norvale Tools Team <tools@norvale.org>")
    problem("${name}: Maintainer is \"${field_Maintainer}\"")
  endif()
  if(NOT field_Homepage STREQUAL "https://norvale.org/tools")
    problem("${name}: Homepage is \"${field_Homepage}\"")
  endif()
  if(NOT field_Version MATCHES "^${VERSION}-[0-9]+$")
    problem("${name}: Version ${field_Version} is not ${VERSION}-<revision>")
  endif()
  if(NOT field_Priority STREQUAL "optional" OR field_Section STREQUAL "" OR field_Section STREQUAL "misc")
    problem("${name}: Section \"${field_Section}\", Priority \"${field_Priority}\"")
  endif()
  # A summary line, then a long description of its own.
  if(NOT field_Description MATCHES "^[^\n]+\n[^\n]+")
    problem("${name}: no long description:\n${field_Description}")
  endif()
  if(DEFINED depends_${name} AND NOT field_Depends MATCHES "${depends_${name}}")
    problem("${name}: Depends should match \"${depends_${name}}\": ${field_Depends}")
  endif()
  if(DEFINED architecture_${name} AND NOT field_Architecture STREQUAL architecture_${name})
    problem("${name}: Architecture is ${field_Architecture}, not ${architecture_${name}}")
  endif()
  if(field_Depends MATCHES "${never_depends}")
    problem("${name} depends on the development package: ${field_Depends}")
  endif()

  # The control area: no maintainer scripts; the library's trigger and shlibs.
  set(control ${WORK_DIR}/control/${name})
  run("dpkg-deb -e ${name}" ${DPKG_DEB} --control ${deb} ${control})
  foreach(script preinst postinst prerm postrm config)
    if(EXISTS ${control}/${script})
      file(READ ${control}/${script} text)
      problem("${name} has a ${script} script:\n${text}")
    endif()
  endforeach()
  foreach(entry IN LISTS control_${name})
    string(REGEX MATCH "^[^:]+" file "${entry}")
    string(REGEX REPLACE "^[^:]+:" "" line "${entry}")
    set(text "")
    if(EXISTS ${control}/${file})
      file(READ ${control}/${file} text)
    endif()
    if(NOT text MATCHES "(^|\n)${line}\n")
      problem("${name}: control file ${file} lacks \"${line}\":\n${text}")
    endif()
  endforeach()

  # What this package holds, unpacked on its own, then into the shared root.
  set(own ${WORK_DIR}/unpacked/${name})
  file(MAKE_DIRECTORY ${own})
  run("dpkg-deb -x ${name}" ${DPKG_DEB} -x ${deb} ${own})
  set(allowed "")
  foreach(pattern IN LISTS want_${name} ITEMS "${doc}/${name}/copyright" "${doc}/${name}/changelog.Debian.gz")
    file(GLOB hits LIST_DIRECTORIES false ${own}/${pattern})
    if(NOT hits)
      problem("package ${name} lacks ${pattern}")
    endif()
    list(APPEND allowed ${hits})
  endforeach()
  foreach(pattern IN LISTS may_${name} ITEMS "usr/share/lintian/overrides/${name}")
    file(GLOB_RECURSE hits LIST_DIRECTORIES false ${own}/${pattern})
    list(APPEND allowed ${hits})
  endforeach()
  file(GLOB_RECURSE held LIST_DIRECTORIES false ${own}/*)
  foreach(file IN LISTS held)
    if(NOT file IN_LIST allowed)
      string(REPLACE "${own}/" "" file "${file}")
      problem("package ${name} should not hold ${file}")
    endif()
  endforeach()

  # The changelog as Debian wants it: gzip -9n, its version the package's.
  set(changelog ${own}/${doc}/${name}/changelog.Debian.gz)
  if(EXISTS ${changelog})
    file(READ ${changelog} header LIMIT 8 HEX)
    # gzip magic, deflate, no flags (no name), no time stamp.
    if(NOT header STREQUAL "1f8b080000000000")
      problem("${name}: changelog.Debian.gz is not compressed with gzip -9n (header ${header})")
    endif()
  endif()

  # Its ELF files, for the debug information checks below.
  foreach(file IN LISTS held)
    if(IS_SYMLINK ${file})
      continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elves ${file})
      set(elf_package_${file} ${name})
    endif()
  endforeach()

  run("dpkg-deb -x ${name} into the root" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/root)
endforeach()
foreach(name IN LISTS required)
  if(NOT name IN_LIST found)
    problem("no package ${name} among: ${found}")
  endif()
endforeach()

# Whatever cmake --install installs is in some package: an install rule of a
# component that no package takes would lose its files.
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/plain/usr)
file(GLOB_RECURSE plain RELATIVE ${WORK_DIR}/plain LIST_DIRECTORIES false ${WORK_DIR}/plain/*)
foreach(file IN LISTS plain)
  if(NOT EXISTS ${WORK_DIR}/root/${file} AND NOT IS_SYMLINK ${WORK_DIR}/root/${file})
    problem("${file} is installed by cmake --install but is in no package")
  endif()
endforeach()

# Binaries ship stripped; their debug information is in the -dbgsym package of
# their package, found by build ID.
foreach(elf IN LISTS elves)
  string(REPLACE "${WORK_DIR}/unpacked/" "" shown "${elf}")
  run("readelf ${shown}" ${READELF} --wide --section-headers --notes ${elf})
  if(run_output MATCHES "\\.debug_info|\\.symtab")
    problem("${shown} is not stripped")
  endif()
  if(NOT DEBUG_INFO)
    continue()
  endif()
  if(NOT run_output MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    problem("${shown} has no build ID")
    continue()
  endif()
  set(debug_file ${WORK_DIR}/dbgsym/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  if(NOT "${elf_package_${elf}}-dbgsym" IN_LIST found_dbgsym)
    problem("no package ${elf_package_${elf}}-dbgsym among: ${found_dbgsym}")
  elseif(NOT EXISTS ${debug_file})
    problem("${shown}: no debug information in ${elf_package_${elf}}-dbgsym")
  else()
    run("readelf ${debug_file}" ${READELF} --wide --section-headers ${debug_file})
    if(NOT run_output MATCHES "\\.debug_info")
      problem("${shown}: ${debug_file} holds no .debug_info")
    else()
      message(STATUS "${shown}: stripped, debug information in ${elf_package_${elf}}-dbgsym")
    endif()
  endif()
endforeach()

# Lintian on the packages (not the -dbgsym ones): no error, and no warning that
# packaging/lintian-overrides does not explain.
if(LINTIAN AND debs)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${debs}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    problem("lintian (${rc}):\n${out}${err}")
  else()
    message(STATUS "lintian: no errors, no warnings\n${out}")
  endif()
endif()

set(prefix ${WORK_DIR}/root/usr)
set(libdir ${WORK_DIR}/root/${lib})
set(pc_dir ${libdir}/pkgconfig)

# NodeBench finds the runtime library by its SONAME, which the runtime package
# holds; the .so link is in the development package only.
if(NODEBENCH AND EXISTS ${prefix}/bin/NodeBench)
  run("readelf NodeBench" ${READELF} --wide --dynamic ${prefix}/bin/NodeBench)
  file(STRINGS ${prefix}/bin/NodeBench soname_texts REGEX "libNorvaleProtocol\\.so\\.0")
  if(NOT run_output MATCHES "\\[libNorvaleProtocol\\.so\\.0\\]" AND NOT soname_texts)
    problem("NodeBench neither links nor names libNorvaleProtocol.so.0")
  endif()
endif()

# The unpacked programs run (none opens a socket for --help or --version), and
# carry no namespace check: packages are for real networks.
set(programs "")
foreach(program nvctl nodesim NodeBench nvbridge)
  if(EXISTS ${prefix}/bin/${program})
    run("${program} --help" ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} QT_QPA_PLATFORM=offscreen
      ${prefix}/bin/${program} --help)
    list(APPEND programs ${prefix}/bin/${program})
  endif()
endforeach()
check_versions("none" ${libdir} ${programs})

# The Python package imports from the unpacked tree and loads the unpacked library.
# A library built with a sanitizer needs its runtime loaded first in the interpreter.
set(python_env "")
execute_process(COMMAND ${READELF} --wide --dynamic ${libdir}/libNorvaleProtocol.so.0
  OUTPUT_VARIABLE library_dynamic ERROR_QUIET)
if(library_dynamic MATCHES "\\[(lib[at]san\\.so[.0-9]*)\\]")
  set(python_env LD_PRELOAD=${CMAKE_MATCH_1} ASAN_OPTIONS=detect_leaks=0)
elseif(SANITIZER_RUNTIME)
  set(python_env LD_PRELOAD=${SANITIZER_RUNTIME} ASAN_OPTIONS=detect_leaks=0)
endif()
if(EXISTS ${prefix}/lib/python3/dist-packages/norvale/__init__.py)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/lib/python3/dist-packages
    NV_LIBRARY_PATH=${libdir} PYTHONDONTWRITEBYTECODE=1 ${python_env}
    ${PYTHON3} -c "import norvale; print(norvale.__file__, norvale.version())"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${prefix}/lib/python3/dist-packages/norvale/__init__.py ${VERSION}\n")
    problem("python3 -c 'import norvale' in the unpacked tree (${rc}):\n${out}${err}")
  else()
    message(STATUS "python3-norvale: imports, loads the library ${VERSION}")
  endif()
endif()

# Manual pages format without a warning.
if(MAN)
  file(GLOB pages ${prefix}/share/man/man*/*.gz)
  foreach(page IN LISTS pages)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
      ${MAN} --warnings -l ${page}
      OUTPUT_FILE /dev/null ERROR_VARIABLE err RESULT_VARIABLE rc)
    get_filename_component(shown ${page} NAME)
    if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
      problem("man ${shown} (${rc}):\n${err}")
    else()
      message(STATUS "man ${shown}: no warnings")
    endif()
  endforeach()
endif()

# Each bash completion loads and registers its command.
if(NOT EXISTS "${BASH_COMPLETION}")
  problem("${BASH_COMPLETION} is missing: install the Debian package bash-completion (scripts/setup does)")
else()
  file(GLOB scripts ${prefix}/share/bash-completion/completions/*)
  foreach(script IN LISTS scripts)
    get_filename_component(command ${script} NAME)
    execute_process(COMMAND ${BASH} --norc --noprofile -c
      "source '${BASH_COMPLETION}' && source '${script}' && complete -p '${command}'"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^complete .* ${command}\n$" OR NOT err STREQUAL "")
      problem("bash completion ${command} (${rc}):\n${out}${err}")
    else()
      message(STATUS "bash completion: ${out}")
    endif()
  endforeach()
endif()

# The consumer against the unpacked library (its .pc file has a relative prefix),
# and the C examples as the development package installs them.
check_consumers(${prefix} ${libdir} ${pc_dir})
set(examples ${prefix}/share/doc/libnorvaleprotocol-dev/examples)
if(EXISTS ${examples}/CMakeLists.txt)
  check_examples(${examples} ${prefix} ${pc_dir})
endif()

if(problems)
  list(JOIN problems "\n- " text)
  message(FATAL_ERROR "the packages have these problems:\n- ${text}")
endif()
message(STATUS "packages: ${found}; debug symbols: ${found_dbgsym}")
