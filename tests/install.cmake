# Installing and packaging, as users of the library and kvlhost meet them:
# an install into a staging folder with its layout, headers and consumers
# (label install), the Debian packages built and unpacked (label package,
# skipped where dpkg-deb is missing), and the man page against kvlhost --help
# (label docs). None of them installs into the system.
include(GNUInstallDirs)
find_package(Python3 COMPONENTS Interpreter)
set(KVL_INSTALL_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/install)
set(KVL_INSTALL_SCRATCH ${CMAKE_CURRENT_BINARY_DIR}/install-scratch)
# A consumer of a sanitized library is built with the same instrumentation.
string(REPLACE ";" " " KVL_CONSUMER_FLAGS "${KVL_SAN_FLAGS}")

add_test(NAME Install.StagedTreeHasTheLayoutAndServesFindPackagePkgConfigAndKvlhost
         COMMAND ${KVL_INSTALL_TESTS}/check-install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                 ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR} ${KVL_INSTALL_SCRATCH}/install
                 "${KVL_CONSUMER_FLAGS}")
set_tests_properties(Install.StagedTreeHasTheLayoutAndServesFindPackagePkgConfigAndKvlhost
                     PROPERTIES LABELS install TIMEOUT 300)

add_test(NAME Package.DebianPackagesHoldTheExpectedFilesAndRunUnpacked
         COMMAND ${KVL_INSTALL_TESTS}/check-package.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR}
                 ${PROJECT_VERSION} ${CMAKE_INSTALL_LIBDIR} ${KVL_INSTALL_SCRATCH}/package)
set_tests_properties(Package.DebianPackagesHoldTheExpectedFilesAndRunUnpacked
                     PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)

if(Python3_Interpreter_FOUND)
  add_test(NAME ManPage.NamesEveryOptionAndRecipeOfTheHelp
           COMMAND ${Python3_EXECUTABLE} ${KVL_INSTALL_TESTS}/check-man-page.py $<TARGET_FILE:kvlhost>
                   ${CMAKE_BINARY_DIR}/kvlhost.1)
  add_test(NAME ManPage.FormatsWithoutWarnings
           COMMAND ${Python3_EXECUTABLE} ${KVL_INSTALL_TESTS}/check-man-page.py --format
                   $<TARGET_FILE:kvlhost> ${CMAKE_BINARY_DIR}/kvlhost.1)
  set_tests_properties(ManPage.NamesEveryOptionAndRecipeOfTheHelp ManPage.FormatsWithoutWarnings
                       PROPERTIES LABELS docs SKIP_RETURN_CODE 77)
else()
  add_test(NAME ManPage.NamesEveryOptionAndRecipeOfTheHelp
           COMMAND sh -c "echo 'skipped: python3 not found'; exit 77")
  set_tests_properties(ManPage.NamesEveryOptionAndRecipeOfTheHelp PROPERTIES LABELS docs SKIP_RETURN_CODE 77)
endif()

# kvlhost's plug-in search, tested in the host test program itself
# (tests/host/PluginSearchTest.cpp) and through copies of kvlhost laid out as
# an install.
if(TARGET host_tests)
  file(RELATIVE_PATH KVL_TEST_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  target_sources(host_tests PRIVATE ${CMAKE_SOURCE_DIR}/host/Plugin.cpp)
  target_compile_definitions(host_tests PRIVATE
    KVL_PLUGIN_FILE_NAME="$<TARGET_SONAME_FILE_NAME:kvlbridge>"
    KVL_PLUGIN_RELATIVE_FOLDER="${KVL_TEST_BIN_TO_LIB}"
    KVL_TEST_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
    KVL_TEST_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
    KVL_VERSION_TEXT="${PROJECT_VERSION}")
endif()
