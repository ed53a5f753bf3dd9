# Checks that the folders include each other in one direction only:
#   cmake -DROOT=<checkout> [-DSTAMP=<file>] -P cmake/CheckLayers.cmake
#
# TASKEL_LAYERS lists the folders from the bottom up, each with the folders
# it may include. A folder may name only folders listed before it, so the
# allowed graph has no cycle; every quoted include of a folder's non-test
# sources must then stay in the folder or reach an allowed one, and the
# include graph of the non-test sources has no cycle either. Tests
# (*_test.cpp) and the test support in testing/ may include anything.
# Exits with an error naming each include against the order.

cmake_minimum_required(VERSION 3.20)

set(TASKEL_LAYERS
  "terminal/tables:"
  "terminal/firmware:terminal/tables"
  "terminal/link:"
  "engine/core:terminal/firmware,terminal/tables"
  "terminal/services:engine/core,terminal/firmware,terminal/tables"
  "engine/input:terminal/services,engine/core,terminal/firmware,terminal/tables"
  "engine/files:engine/input,terminal/services,engine/core,terminal/firmware,terminal/tables"
  "engine/entry:engine/files,engine/input,terminal/services,engine/core,terminal/firmware,terminal/tables"
  "engine/runner:engine/entry,engine/files,engine/input,terminal/services,engine/core,terminal/firmware,terminal/tables"
  "engine/program:engine/runner,engine/entry,engine/files,engine/input,terminal/services,engine/core,terminal/firmware,terminal/tables"
  "terminal/device:terminal/link,engine/program,engine/runner,engine/entry,engine/files,engine/input,terminal/services,engine/core,terminal/firmware,terminal/tables"
  "tools/jobgen:engine/core,terminal/firmware,terminal/tables"
  "tools/lookup_index:terminal/tables"
  "tools/sample_data:tools/lookup_index"
  "tools/pdt_receiver:terminal/link"
  "tools/font_file:terminal/tables"
)

if(NOT ROOT)
  message(FATAL_ERROR "CheckLayers: ROOT is not set")
endif()

set(known "")
set(errors "")
foreach(layer ${TASKEL_LAYERS})
  string(REPLACE ":" ";" parts "${layer}")
  list(GET parts 0 folder)
  set(uses "")
  list(LENGTH parts count)
  if(count GREATER 1)
    list(GET parts 1 uses)
    string(REPLACE "," ";" uses "${uses}")
  endif()
  foreach(used ${uses})
    if(NOT used IN_LIST known)
      string(APPEND errors "${folder} may use ${used}, which is not listed below it\n")
    endif()
  endforeach()
  set(uses_${folder} ${uses})
  list(APPEND known ${folder})
endforeach()

# A folder of sources that the table does not list would escape the check.
file(GLOB candidates LIST_DIRECTORIES true ${ROOT}/engine/* ${ROOT}/terminal/* ${ROOT}/tools/*)
foreach(candidate ${candidates})
  file(GLOB folder_sources ${candidate}/*.cpp ${candidate}/*.h)
  file(RELATIVE_PATH folder ${ROOT} ${candidate})
  if(folder_sources AND NOT folder IN_LIST known)
    string(APPEND errors "${folder} holds sources but is not listed in TASKEL_LAYERS\n")
  endif()
endforeach()

# Every quoted include of a non-test source that names another folder.
foreach(folder ${known})
  file(GLOB sources ${ROOT}/${folder}/*.cpp ${ROOT}/${folder}/*.h)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      get_filename_component(target_folder ${header} DIRECTORY)
      if(target_folder STREQUAL "" OR target_folder STREQUAL folder)
        continue()
      endif()
      if(NOT target_folder IN_LIST uses_${folder})
        file(RELATIVE_PATH name ${ROOT} ${source})
        string(APPEND errors "${name} includes ${header}: ${folder} may not use ${target_folder}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(errors)
  # NOTICE keeps each line whole; an error message would be rewrapped.
  message(NOTICE "${errors}")
  message(FATAL_ERROR "includes against the layer order (cmake/CheckLayers.cmake)")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
