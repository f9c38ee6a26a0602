# nv_precompile(TARGET HEADER...)
#
# Precompiles the heavy headers that most of a target's sources include (Qt widgets,
# GoogleTest, nlohmann/json), so each source parses them once per target rather than
# once per source. Affects compile time only: every source still includes what it
# uses. NV_PCH=OFF turns it off (to check that each source stands on its own).
option(NV_PCH "Precompile the heavy headers of the larger targets" ON)

function(nv_precompile target)
  if(NV_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# nv_precompile_reuse(TARGET FROM): TARGET uses FROM's precompiled headers; both
# must be compiled alike (the same kind of target, the same libraries).
function(nv_precompile_reuse target from)
  if(NV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
