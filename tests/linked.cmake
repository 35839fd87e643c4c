# A host built the ordinary way: its sources compiled and linked against the
# shared library (no dlopen), once as a position-independent executable and
# once as a fixed-address one. g++ gives both copy relocations for the
# library's data, so these programs see the library's globals the way such a
# host does. They link the shared library only, never its objects.
file(GLOB linked_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/linked/*.cpp)
if(linked_sources)
  foreach(kind IN ITEMS pie nopie)
    set(target linked_host_${kind}_tests)
    add_executable(${target} ${linked_sources})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    target_link_libraries(${target} PRIVATE kvlbridge GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
    target_compile_definitions(${target} PRIVATE
      KVL_PLUGIN_PATH="$<TARGET_FILE:kvlbridge>"
      KVL_FIXTURES="${KVL_TEST_FIXTURES}"
      KVL_LINKED_KIND="${kind}")
    if(kind STREQUAL "pie")
      target_compile_options(${target} PRIVATE -fPIE)
      target_link_options(${target} PRIVATE -pie)
    else()
      set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${target} PRIVATE -fno-pie)
      target_link_options(${target} PRIVATE -no-pie)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${kind}."
                         PROPERTIES LABELS linked ENVIRONMENT "LC_ALL=C")
  endforeach()
endif()
