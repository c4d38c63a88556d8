# Every Debian package that the build's CMake files name (grayedge_require,
# grayedge_require_module, "apt-get install NAME" hints) is in the groups of
# tools/packages that tools/setup installs by default (build, python, test),
# so that the README's first line on a fresh machine gets what the build
# looks for. Run as
#   cmake -DSOURCE_DIR=... -P package_list_test.cmake
cmake_minimum_required(VERSION 3.21)

file(STRINGS ${SOURCE_DIR}/tools/packages lines REGEX "^(build|python|test):")
set(listed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[a-z0-9-]+:" "" line "${line}")
  separate_arguments(names UNIX_COMMAND "${line}")
  list(APPEND listed ${names})
endforeach()

file(GLOB files ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/*/CMakeLists.txt ${SOURCE_DIR}/cmake/*.cmake)
set(missing "")
foreach(file IN LISTS files)
  file(READ ${file} text)
  string(REGEX MATCHALL "grayedge_require\\([A-Za-z0-9_]+ [a-z0-9.+-]+" calls "${text}")
  string(REGEX MATCHALL "grayedge_require_module\\([A-Za-z0-9_]+ [^ ]+ [a-z0-9.+-]+" modules "${text}")
  string(REGEX MATCHALL "apt-get install [a-z0-9][a-z0-9.+-]+" hints "${text}")
  foreach(match IN LISTS calls modules hints)
    string(REGEX REPLACE ".* " "" package "${match}")
    if(NOT package IN_LIST listed)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      list(APPEND missing "${package} (${name})")
    endif()
  endforeach()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  message(FATAL_ERROR "named by the build but not in tools/packages' build, python or test groups: ${missing}")
endif()
