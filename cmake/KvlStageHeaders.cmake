# Run as a script (cmake -P) at build time: copies the public headers into
# OUT/kvlbridge/ with their folder structure, so that a program built against
# an install writes #include <kvlbridge/obj/OBJModel.h>.
#
# The public headers are exactly what the exported names need: every header
# that marks a name KVL_EXPORT, and every header of the tree those include,
# transitively. Inside them, an include of another header of the tree gains
# the kvlbridge/ prefix, so the install's include folder is the only one a
# user adds. Inputs: SOURCE_DIR, OUT, DIRS (the library's folders, separated
# by commas).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" DIRS "${DIRS}")

set(headers)
foreach(dir IN LISTS DIRS)
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${dir}/*.h)
  list(APPEND headers ${found})
endforeach()

set(public)
foreach(header IN LISTS headers)
  file(STRINGS ${SOURCE_DIR}/${header} marks REGEX "KVL_EXPORT")
  if(marks)
    list(APPEND public ${header})
  endif()
endforeach()

string(REPLACE ";" "|" dir_pattern "${DIRS}")
set(pending ${public})
while(pending)
  list(POP_FRONT pending header)
  file(STRINGS ${SOURCE_DIR}/${header} includes REGEX "^#include \"(${dir_pattern})/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT EXISTS ${SOURCE_DIR}/${included})
      message(FATAL_ERROR "${header} includes ${included}, which the tree does not have")
    endif()
    if(NOT included IN_LIST public)
      list(APPEND public ${included})
      list(APPEND pending ${included})
    endif()
  endforeach()
endwhile()
list(SORT public)

file(REMOVE_RECURSE ${OUT}/kvlbridge)
foreach(header IN LISTS public)
  file(READ ${SOURCE_DIR}/${header} text)
  string(REGEX REPLACE "#include \"(${dir_pattern})/" "#include \"kvlbridge/\\1/" text "${text}")
  file(WRITE ${OUT}/kvlbridge/${header} "${text}")
endforeach()
string(REPLACE ";" "\n" listing "${public}")
file(WRITE ${OUT}/public-headers.txt "${listing}\n")
