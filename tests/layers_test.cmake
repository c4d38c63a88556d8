# The floors of the source tree, run as
#   cmake -DSOURCE_DIR=... -P layers_test.cmake
# A file of a lower floor includes nothing of a higher one: the rows and
# rasters know no file format, the Netpbm readers no other format, the
# detector reads no files, and nothing below the programs knows them.
cmake_minimum_required(VERSION 3.21)

set(above_common image netpbm loader edges cli app python web)
set(above_image netpbm loader edges cli app python web)
set(above_netpbm loader edges cli app python web)
set(above_loader edges cli app python web)
set(above_edges netpbm loader cli app python web)

set(found "")
foreach(floor common image netpbm loader edges)
  list(JOIN above_${floor} "|" higher)
  file(GLOB sources ${SOURCE_DIR}/${floor}/*.h ${SOURCE_DIR}/${floor}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(${higher})/")
    foreach(line ${includes})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes from a lower floor to a higher one:${found}")
endif()
