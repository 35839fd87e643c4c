# The preview's task runner is tested in the host test program itself: a
# task that throws on a helper thread is something no whole kvlhost run can
# be made to do on purpose.
if(TARGET host_tests)
  find_package(Threads REQUIRED)
  target_sources(host_tests PRIVATE ${CMAKE_SOURCE_DIR}/host/preview/PreviewThreads.cpp)
  target_link_libraries(host_tests PRIVATE Threads::Threads)
endif()
