# kvlhost's PNG writer is tested in the host test program itself, at the
# edges a whole kvlhost run cannot reach (bands of one row, thread counts);
# the test decodes with libspng, which checks every CRC and the Adler-32.
if(TARGET host_tests)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KVL_TEST_SPNG REQUIRED IMPORTED_TARGET spng)
  target_sources(host_tests PRIVATE
    ${CMAKE_SOURCE_DIR}/host/output/HostPngWriter.cpp
    ${CMAKE_SOURCE_DIR}/host/output/HostPngFilter.cpp
    ${CMAKE_SOURCE_DIR}/host/output/HostGrowingBlock.cpp
    ${CMAKE_SOURCE_DIR}/host/output/HostUsableCpus.cpp)
  target_link_libraries(host_tests PRIVATE ZLIB::ZLIB Threads::Threads PkgConfig::KVL_TEST_SPNG)
endif()
