# cmake -DNM=<nm> -DLIBRARY=<lib.so> -DREQUIRED_LIST=<file> -P exported_symbols.cmake
#
# Fails when a defined dynamic symbol in code or data does not start with NV_, or when
# a name of REQUIRED_LIST is not exported.

cmake_policy(VERSION 3.25)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc ERROR_VARIABLE nm_err)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D --defined-only ${LIBRARY} failed: ${nm_err}")
endif()

string(REPLACE "\n" ";" lines "${nm_out}")
set(exported "")
set(foreign "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>[@version]"
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(type MATCHES "^[TDBRWVi]$")
      list(APPEND exported "${name}")
      if(NOT name MATCHES "^NV_")
        list(APPEND foreign "${type} ${name}")
      endif()
    endif()
  endif()
endforeach()

file(STRINGS ${REQUIRED_LIST} required REGEX "^[^#]")
set(missing "")
foreach(name IN LISTS required)
  string(STRIP "${name}" name)
  if(name AND NOT name IN_LIST exported)
    list(APPEND missing "${name}")
  endif()
endforeach()

list(LENGTH exported n_exported)
message(STATUS "${LIBRARY}: ${n_exported} exported symbols")
set(failed FALSE)
if(foreign)
  list(JOIN foreign "\n  " text)
  message(SEND_ERROR "exported symbols without the NV_ prefix:\n  ${text}")
  set(failed TRUE)
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(SEND_ERROR "required symbols not exported:\n  ${text}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "exported symbol check failed")
endif()
