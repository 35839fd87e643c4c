# Debian packages with CPack (scripts/package runs it on a tree configured for
# /usr): kvlbridge, the runtime (library, kvlhost, man page, notes), and
# kvlbridge-dev (headers, the CMake package, kvlbridge.pc), which depends on
# the exact runtime version. The runtime's dependencies are what
# dpkg-shlibdeps finds kvlhost and the library need (libspng and libjpeg-turbo
# for kvlhost's decoders among them; kvlhost's own library it finds in the
# package through kvlhost's RUNPATH).
set(CPACK_PACKAGE_NAME kvlbridge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kvlbridge maintainers")
set(CPACK_PACKAGE_CONTACT "kvlbridge maintainers <maintainers@users.noreply.c-seed-1ad0eec2.example>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME kvlbridge)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "plug-in library for a 3-D sculpting host, with its command-line host kvlhost
libkvlbridge.so.1 loads Wavefront OBJ models, exports groups and smoothing
groups, turns them into masks and creases on the host's mesh and saves PSD
thumbnails; kvlhost runs its commands and recipes from a shell.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file, and the ldconfig trigger that comes with it, so the loader
# cache knows the library once installed.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME kvlbridge-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "development files of kvlbridge, a plug-in library for a 3-D sculpting host
Headers under /usr/include/kvlbridge, the CMake package (find_package(kvlbridge))
and kvlbridge.pc for pkg-config.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "kvlbridge (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE_DEFAULT ON)
include(CPack)
