# Interoperability: files our writers produce, opened by the independent
# readers and tools users rely on (the Debian packages scripts/packages.txt
# names for the interop suite), and files those tools write, read back. Every
# tests/interop/*.cpp joins one program, interop_tests, labelled interop; the
# sanitizer pass of scripts/test leaves the label out.
file(GLOB interop_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/interop/*.cpp)
if(interop_sources)
  add_executable(interop_tests ${interop_sources})
  target_include_directories(interop_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(interop_tests PRIVATE kvlbridge GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(interop_tests PRIVATE
    KVL_FIXTURES="${KVL_TEST_FIXTURES}"
    KVL_PLUGIN_PATH="$<TARGET_FILE:kvlbridge>"
    KVL_HOST_PATH="$<TARGET_FILE:kvlhost>"
    KVL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KVL_INTEROP_DIR="${CMAKE_CURRENT_LIST_DIR}/interop")
  add_dependencies(interop_tests kvlhost)
  gtest_discover_tests(interop_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS interop ENVIRONMENT "LC_ALL=C")
endif()
