# kvlhost's PNG writer and image decoders are tested in the host test
# program itself, at the edges a whole kvlhost run cannot reach (bands of one
# row, thread counts, which decoding road a file takes); the tests decode
# with libspng, which checks every CRC and the Adler-32.
if(TARGET host_tests)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KVL_TEST_IMAGES REQUIRED IMPORTED_TARGET spng libturbojpeg libdeflate)
  file(GLOB kvl_host_image_sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/host/output/*.cpp ${CMAKE_SOURCE_DIR}/host/texture/*.cpp)
  target_sources(host_tests PRIVATE ${kvl_host_image_sources} ${CMAKE_SOURCE_DIR}/host/HostLibraryMemory.cpp)
  target_link_libraries(host_tests PRIVATE ZLIB::ZLIB Threads::Threads PkgConfig::KVL_TEST_IMAGES)
endif()
