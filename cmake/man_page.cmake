# Makes a program's man page from its --help with help2man, gzipped as
# Debian installs man pages: run as
#   cmake -DHELP2MAN=... -DGZIP=... -DPROGRAM=... -DNAME=... -DSUMMARY=...
#         -DVERSION=... [-DCOMMANDS=a;b] [-DSEE_ALSO=...] -DOUTPUT=NAME.1.gz
#         -P man_page.cmake
# Each of COMMANDS gets a section of its own, made from 'PROGRAM COMMAND
# --help' as help2man renders it, so that one page holds every option.
cmake_minimum_required(VERSION 3.21)

function(run_help2man output)
  execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION} ${ARGN}
                          --output=${output} ${PROGRAM}
    RESULT_VARIABLE result ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man ${PROGRAM}: ${err}")
  endif()
endfunction()

get_filename_component(work ${OUTPUT} DIRECTORY)
set(include ${work}/${NAME}.h2m)
file(WRITE ${include} "")
foreach(command IN LISTS COMMANDS)
  run_help2man(${work}/${NAME}-${command}.1 "--help-option=${command} --help" --name=${command})
  file(STRINGS ${work}/${NAME}-${command}.1 lines)
  # The command's page from its description on, its sections as subsections.
  set(body "")
  set(keep OFF)
  foreach(line IN LISTS lines)
    if(line STREQUAL ".SH DESCRIPTION")
      set(keep ON)
    elseif(keep)
      string(REGEX REPLACE "^\\.SH " ".SS " line "${line}")
      string(APPEND body "${line}\n")
    endif()
  endforeach()
  string(TOUPPER "${NAME} ${command}" title)
  file(APPEND ${include} "[${title}]\n${body}")
  file(REMOVE ${work}/${NAME}-${command}.1)
endforeach()
if(SEE_ALSO)
  file(APPEND ${include} "[SEE ALSO]\n${SEE_ALSO}\n")
endif()

string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
run_help2man(${page} --name=${SUMMARY} --include=${include})
execute_process(COMMAND ${GZIP} -9 -n -c ${page} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed")
endif()
