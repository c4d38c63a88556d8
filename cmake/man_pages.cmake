# The programs' man pages, grayedge(1) and togray(1), made by help2man from
# their --help at build time (so that they never fall behind the options), and
# installed with the programs. Without help2man there are none; nor in a
# cross build, whose programs do not run here, nor in the sanitizer builds,
# which are not installed.
if(CMAKE_CROSSCOMPILING OR GRAYEDGE_SANITIZE OR GRAYEDGE_TSAN)
  set(GRAYEDGE_MAN_PAGES OFF)
  return()
endif()
find_program(GRAYEDGE_HELP2MAN help2man)
find_program(GRAYEDGE_GZIP gzip)
if(NOT GRAYEDGE_HELP2MAN OR NOT GRAYEDGE_GZIP)
  message(STATUS "grayedge: man pages off (apt-get install help2man)")
  set(GRAYEDGE_MAN_PAGES OFF)
  return()
endif()
set(GRAYEDGE_MAN_PAGES ON)
set(man_dir ${CMAKE_BINARY_DIR}/man)
file(MAKE_DIRECTORY ${man_dir})

# grayedge_man_page(TARGET NAME SUMMARY SEE_ALSO [COMMAND...])
function(grayedge_man_page target name summary see_also)
  set(page ${man_dir}/${name}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${GRAYEDGE_HELP2MAN} -DGZIP=${GRAYEDGE_GZIP}
      -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name} -DSUMMARY=${summary}
      -DVERSION=${PROJECT_VERSION} "-DCOMMANDS=${ARGN}" -DSEE_ALSO=${see_also}
      -DOUTPUT=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    VERBATIM)
  set(GRAYEDGE_MAN_PAGE_FILES ${GRAYEDGE_MAN_PAGE_FILES} ${page} PARENT_SCOPE)
endfunction()
grayedge_man_page(grayedge_cli grayedge "exact gray conversion and Canny edges of images"
  "togray(1)" gray edges mark info)
grayedge_man_page(togray togray "convert mobil000.ppm to the gray out.pgm"
  "grayedge(1), whose gray command converts any file the same way")
add_custom_target(man_pages ALL DEPENDS ${GRAYEDGE_MAN_PAGE_FILES})
