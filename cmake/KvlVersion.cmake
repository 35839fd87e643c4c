# The version is set once, by project() in CMakeLists.txt. The code reads it
# from a generated header; the file names, the CMake package, kvlbridge.pc and
# the Debian packages take PROJECT_VERSION directly.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "the project version must be MAJOR.MINOR, not ${PROJECT_VERSION}")
endif()
set(KVL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/plugin/LibraryVersion.h.in
               ${KVL_GENERATED_DIR}/plugin/LibraryVersion.h @ONLY)
target_include_directories(kvlbridge_objects PRIVATE ${KVL_GENERATED_DIR})
target_include_directories(kvlhost PRIVATE ${KVL_GENERATED_DIR})
