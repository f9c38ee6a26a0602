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

# nv_unity(TARGET...): compiles each target's sources in batches of eight, a batch
# one translation unit, so the headers they share are read and instantiated once
# per batch. For targets whose sources keep their file-local names apart: two of a
# batch defining the same one fail to compile, naming both. NV_UNITY=OFF compiles
# source by source.
option(NV_UNITY "Compile the larger targets' sources in batches" ON)

function(nv_unity)
  if(NV_UNITY)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
