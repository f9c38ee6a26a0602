# Read by cpack before it builds (CPACK_PROJECT_CONFIG_FILE). The Debian packages
# take their library dependencies from dpkg-shlibdeps; without it cpack would
# quietly leave them out and build packages that install without their libraries.

if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND dpkg-shlibdeps --version RESULT_VARIABLE nv_rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT nv_rc EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps is missing: install the Debian package dpkg-dev (scripts/setup does)")
  endif()
endif()
