# The project's own targets get the full set of warnings. They stop the build only where we
# choose the compiler (the dev and asan presets, CI): a distribution's or a user's build with
# a newer compiler must not fail on a warning that compiler adds.
option(VELMORA_WERROR "Treat compiler warnings as errors" OFF)

function(velmora_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${VELMORA_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                           -Wno-sign-conversion $<$<BOOL:${VELMORA_WERROR}>:-Werror>)
  endif()
endfunction()
