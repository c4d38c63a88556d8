# The flags the project's own code is built with, set on each target
# (PRIVATE), so that a parent project that adds this one is not affected.
#
# -ffp-contract=off: results are defined to the bit, so no a*b+c may be
# contracted into a fused multiply-add behind the code's back.
set(GRAYEDGE_COMPILE_OPTIONS -Wall -Wextra -ffp-contract=off)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Vector code for several instruction sets passes vectors between inline helpers.
  list(APPEND GRAYEDGE_COMPILE_OPTIONS -Wno-psabi)
endif()

function(grayedge_compile_options)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${GRAYEDGE_COMPILE_OPTIONS})
  endforeach()
endfunction()
