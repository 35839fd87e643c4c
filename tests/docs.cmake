# The user page and the docs link to each other by relative paths and
# heading anchors; scripts/check-doc-links fails on any that leads nowhere.
find_package(Python3 COMPONENTS Interpreter)
set(KVL_DOC_LINKS ${CMAKE_SOURCE_DIR}/scripts/check-doc-links)
if(Python3_Interpreter_FOUND)
  add_test(NAME DocLinks.EveryRelativeLinkResolves
           COMMAND ${Python3_EXECUTABLE} ${KVL_DOC_LINKS} ${CMAKE_SOURCE_DIR})
  # The checker itself must see a missing file and a missing heading.
  add_test(NAME DocLinks.BrokenLinksAreReported
           COMMAND ${Python3_EXECUTABLE} ${KVL_DOC_LINKS} ${KVL_TEST_FIXTURES}/docs/broken)
  set_tests_properties(DocLinks.BrokenLinksAreReported PROPERTIES
    PASS_REGULAR_EXPRESSION "no heading #no-such-heading.*docs/missing.md: no such file.*2 broken links")
  set_tests_properties(DocLinks.EveryRelativeLinkResolves DocLinks.BrokenLinksAreReported
                       PROPERTIES LABELS docs)
else()
  add_test(NAME DocLinks.EveryRelativeLinkResolves
           COMMAND sh -c "echo 'skipped: python3 not found'; exit 77")
  set_tests_properties(DocLinks.EveryRelativeLinkResolves PROPERTIES SKIP_RETURN_CODE 77 LABELS docs)
endif()
