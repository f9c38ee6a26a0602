# cmake -DCHECKED=prog;... -DUNCHECKED=prog;... -DLIBDIR=... [-DUNSHARE=...] -DRACK=rack-file
#       -P build_tree_guard.cmake
#
# The programs as built in the build tree: --version of the CHECKED ones says the
# namespace check is built in, of the UNCHECKED ones that there is none. Then, in a
# fresh network namespace holding only lo (outside scripts/netns-run's), each
# CHECKED program refuses a command that would open the network, while its
# --version still answers. Nothing there can leave the machine either way.

cmake_policy(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/consumer_checks.cmake)

check_versions("built in" ${LIBDIR} ${CHECKED})
check_versions("none" ${LIBDIR} ${UNCHECKED})

if(NOT CHECKED)
  return()
endif()
# Without a fresh namespace the refusal cannot be shown, and an unshown refusal
# is a failure, not a pass.
if(NOT UNSHARE)
  message(FATAL_ERROR "unshare is missing (Debian package util-linux): the refusal outside the namespace cannot be checked")
endif()
execute_process(COMMAND ${UNSHARE} --net true RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make a fresh network namespace (${err}): the refusal outside the namespace cannot be checked")
endif()

# A command of each program that opens the network.
set(network_args_nvctl query 1-10)
set(network_args_query_nodes 1 10)
set(network_args_NodeBench "")
set(network_args_nvbridge --rack ${RACK})
foreach(program IN LISTS CHECKED)
  get_filename_component(name ${program} NAME)
  execute_process(
    COMMAND ${UNSHARE} --net ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LIBDIR} QT_QPA_PLATFORM=offscreen
      ${program} ${network_args_${name}}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "refusing to run outside the private network namespace")
    message(FATAL_ERROR "${name} outside the namespace should refuse with status 1, got ${rc}:\n${out}${err}")
  endif()
  execute_process(
    COMMAND ${UNSHARE} --net ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${LIBDIR} QT_QPA_PLATFORM=offscreen
      ${program} --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "namespace check: built in")
    message(FATAL_ERROR "${name} --version outside the namespace failed (${rc}):\n${out}${err}")
  endif()
  message(STATUS "${name}: refuses outside the namespace, --version answers there")
endforeach()
