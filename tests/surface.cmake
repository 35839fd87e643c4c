# The library's surface as a host sees it: a host program that defines and
# exports names the library exports too, and loads the library with dlopen.
# It links no library code, so every command it calls is the library's.
file(GLOB surface_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/surface/*.cpp)
if(surface_sources)
  add_executable(surface_tests ${surface_sources})
  target_include_directories(surface_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(surface_tests PRIVATE GTest::gtest GTest::gtest_main ${CMAKE_DL_LIBS})
  target_compile_definitions(surface_tests PRIVATE KVL_PLUGIN_PATH="$<TARGET_FILE:kvlbridge>")
  set_target_properties(surface_tests PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(surface_tests kvlbridge)
  gtest_discover_tests(surface_tests DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS surface ENVIRONMENT "LC_ALL=C")
endif()
