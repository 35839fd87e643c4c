# scripts/demo, one of the two commands a newcomer runs, end to end on the
# built kvlhost: every step it shows must still work.
add_test(NAME Demo.RunsEveryStepToTheEnd COMMAND ${CMAKE_SOURCE_DIR}/scripts/demo)
set_tests_properties(Demo.RunsEveryStepToTheEnd PROPERTIES
  LABELS host ENVIRONMENT "KVL_HOST=$<TARGET_FILE:kvlhost>;LC_ALL=C"
  PASS_REGULAR_EXPRESSION "first layer of OUT/layers.psd")
