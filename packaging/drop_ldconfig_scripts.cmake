# Run by cpack after it built the packages (CPACK_POST_BUILD_SCRIPTS), with the
# list of package files in CPACK_PACKAGE_FILES.
#
# cpack gives a package holding a shared library under /usr/lib postinst and postrm
# scripts that run ldconfig. Our library package activates the ldconfig trigger
# instead (packaging/triggers), as Debian wants it, so those scripts are taken out:
# each package whose control area has that trigger is unpacked and built again
# without them.

find_program(NV_DPKG_DEB dpkg-deb REQUIRED)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${NV_DPKG_DEB} --raw-extract ${deb} ${tree}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${deb} failed: ${err}")
  endif()
  set(triggers ${tree}/DEBIAN/triggers)
  set(rebuild FALSE)
  if(EXISTS ${triggers})
    file(STRINGS ${triggers} trigger_lines REGEX "^activate-noawait ldconfig$")
    if(trigger_lines)
      foreach(script postinst postrm)
        set(path ${tree}/DEBIAN/${script})
        if(EXISTS ${path})
          file(READ ${path} text)
          # Only cpack's own script, which does nothing but call ldconfig.
          string(REGEX REPLACE "#[^\n]*\n|if \\[[^\n]*\n|fi\n|ldconfig\n|set -e\n|[ \t\n]" "" rest "${text}")
          if(NOT rest STREQUAL "")
            message(FATAL_ERROR "${deb}: ${script} does more than call ldconfig:\n${text}")
          endif()
          file(REMOVE ${path})
          set(rebuild TRUE)
        endif()
      endforeach()
    endif()
  endif()
  if(rebuild)
    execute_process(COMMAND ${NV_DPKG_DEB} --root-owner-group -Z${CPACK_DEBIAN_COMPRESSION_TYPE} --build ${tree} ${deb}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${deb} failed: ${out}${err}")
    endif()
    message(STATUS "${deb}: ldconfig trigger, no maintainer scripts")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
