# cmake --install BUILD [--prefix P]: the library with its soname links, the
# public headers under include/kvlbridge/, kvlhost and its man page, the
# README and the licence notes, a relocatable CMake package
# (find_package(kvlbridge CONFIG)) and kvlbridge.pc. Two components: runtime
# (what kvlhost and a host application need) and dev (what building against
# the library needs); the Debian packages follow them (KvlPackaging.cmake).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The public headers, staged at build time (KvlStageHeaders.cmake) so that a
# header that gains or loses an exported name changes the set on the next
# build.
set(KVL_STAGED_INCLUDE ${CMAKE_BINARY_DIR}/staged-include)
set(KVL_LIBRARY_DIRS ${KVL_SOURCE_DIRS})
set(KVL_HEADER_GLOBS)
foreach(dir IN LISTS KVL_LIBRARY_DIRS)
  list(APPEND KVL_HEADER_GLOBS ${CMAKE_SOURCE_DIR}/${dir}/*.h)
endforeach()
file(GLOB_RECURSE KVL_ALL_HEADERS CONFIGURE_DEPENDS ${KVL_HEADER_GLOBS})
string(REPLACE ";" "," KVL_LIBRARY_DIRS_ARG "${KVL_LIBRARY_DIRS}")
add_custom_command(
  OUTPUT ${KVL_STAGED_INCLUDE}/public-headers.txt
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${KVL_STAGED_INCLUDE}
          -DDIRS=${KVL_LIBRARY_DIRS_ARG} -P ${CMAKE_SOURCE_DIR}/cmake/KvlStageHeaders.cmake
  DEPENDS ${KVL_ALL_HEADERS} ${CMAKE_SOURCE_DIR}/cmake/KvlStageHeaders.cmake
  COMMENT "Staging the public headers"
  VERBATIM)
add_custom_target(kvlbridge_headers ALL DEPENDS ${KVL_STAGED_INCLUDE}/public-headers.txt)

# Inside the build tree the headers are used from the sources; an installed
# library points at include/, where <kvlbridge/...> resolves.
set_property(TARGET kvlbridge PROPERTY INTERFACE_INCLUDE_DIRECTORIES
             $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(kvlbridge INTERFACE cxx_std_20)

install(TARGETS kvlbridge EXPORT kvlbridgeTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(TARGETS kvlhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY ${KVL_STAGED_INCLUDE}/kvlbridge DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT dev)

# The man page, with the project's version filled in, compressed as man and
# Debian expect; -n leaves the date out so that two builds give the same bytes.
set(KVL_MAN_PAGE ${CMAKE_BINARY_DIR}/kvlhost.1)
configure_file(${CMAKE_SOURCE_DIR}/docs/kvlhost.1.in ${KVL_MAN_PAGE} @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/kvlhost.1.gz
                   COMMAND gzip -9 -n -c ${KVL_MAN_PAGE} > ${CMAKE_BINARY_DIR}/kvlhost.1.gz
                   DEPENDS ${KVL_MAN_PAGE})
add_custom_target(kvlhost_man ALL DEPENDS ${CMAKE_BINARY_DIR}/kvlhost.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/kvlhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT runtime)
# The README with the pages it links to, so that its links work where it lies.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
file(GLOB KVL_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${KVL_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT runtime)

# The CMake package: kvlbridge::kvlbridge, found from its own folder, so the
# install tree may be moved; any 1.x from the version asked for on matches,
# as the soname promises.
set(KVL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvlbridge)
install(EXPORT kvlbridgeTargets NAMESPACE kvlbridge:: DESTINATION ${KVL_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kvlbridgeConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/kvlbridgeConfig.cmake
                              INSTALL_DESTINATION ${KVL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kvlbridgeConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kvlbridgeConfig.cmake ${CMAKE_BINARY_DIR}/kvlbridgeConfigVersion.cmake
        DESTINATION ${KVL_CMAKE_DIR} COMPONENT dev)

# kvlbridge.pc finds the prefix from its own folder (${pcfiledir}), for the
# same reason.
set(KVL_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KVL_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${KVL_PC_DIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KVL_PC_TO_PREFIX "${KVL_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/kvlbridge.pc.in ${CMAKE_BINARY_DIR}/kvlbridge.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kvlbridge.pc DESTINATION ${KVL_PC_DIR} COMPONENT dev)
