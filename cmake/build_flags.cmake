# The project's compiler flags as one INTERFACE target that every target of the project links:
# warnings always, and the sanitizers of a sanitized or fuzzing build.
add_library(quorix_build_flags INTERFACE)

if(MSVC)
  target_compile_options(quorix_build_flags INTERFACE /W4 /utf-8)
else()
  target_compile_options(quorix_build_flags INTERFACE -Wall -Wextra -Wpedantic)
endif()

set(QUORIX_SANITIZERS address,undefined)
if(QUORIX_SANITIZE)
  # Optimised a little, as the sanitizers' makers advise: the live decoder's tests run a
  # stream of minutes through it, which takes ten times as long unoptimised.
  target_compile_options(quorix_build_flags INTERFACE -fsanitize=${QUORIX_SANITIZERS} -O1
                         -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quorix_build_flags INTERFACE -fsanitize=${QUORIX_SANITIZERS})
endif()

# Fuzzing instruments every target for coverage; only the fuzz targets link libFuzzer's main.
set(QUORIX_FUZZ_FLAGS -fsanitize=fuzzer,${QUORIX_SANITIZERS})
if(QUORIX_FUZZ)
  target_compile_options(quorix_build_flags INTERFACE
                         -fsanitize=fuzzer-no-link,${QUORIX_SANITIZERS})
  target_link_options(quorix_build_flags INTERFACE -fsanitize=${QUORIX_SANITIZERS})
endif()

# Links the flags into every library and program defined in the given folders.
function(quorix_apply_build_flags)
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE quorix_build_flags)
      endif()
    endforeach()
  endforeach()
endfunction()
