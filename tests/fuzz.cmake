# Fuzz targets: tests/fuzz/fuzz_<name>.cpp, each defining LLVMFuzzerTestOneInput.
#
# Every build links each target with the replay main into fuzz_<name>_replay
# and registers a test (label fuzz) that runs it over the committed seeds in
# tests/fuzz/corpus/<name>/; under the sanitizer build that replay runs with
# AddressSanitizer and UndefinedBehaviorSanitizer like every other test.
# With KVL_FUZZ_ENGINE=ON (clang only; scripts/fuzz sets it up) each target is
# also linked with libFuzzer as fuzz_<name>.
option(KVL_FUZZ_ENGINE "Also build the fuzz targets with libFuzzer (clang only)" OFF)

set(KVL_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR}/fuzz)
# Sources a target needs beyond the library, by target name.
set(KVL_FUZZ_EXTRA_obj_diff ${CMAKE_CURRENT_LIST_DIR}/obj/read/OracleReader.cpp)
# The OBJ reading targets, whose inputs run the most standard-library code.
set(KVL_FUZZ_STD_UNCOVERED obj_read obj_diff)
file(GLOB fuzz_targets CONFIGURE_DEPENDS ${KVL_FUZZ_DIR}/fuzz_*.cpp)
foreach(source IN LISTS fuzz_targets)
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" short ${name})

  add_executable(${name}_replay ${source} ${KVL_FUZZ_EXTRA_${short}} ${KVL_FUZZ_DIR}/replay_main.cpp)
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_replay PRIVATE kvlbridge_objects)
  add_test(NAME fuzz.${short}.replay_seeds
           COMMAND ${name}_replay ${KVL_FUZZ_DIR}/corpus/${short})
  set_tests_properties(fuzz.${short}.replay_seeds PROPERTIES
                       LABELS fuzz TIMEOUT 300 ENVIRONMENT "LC_ALL=C")

  # The engine builds take the library's sources themselves: clang's static
  # sanitizer runtime lives in the executable, which a shared library built
  # with --no-undefined cannot rely on.
  if(KVL_FUZZ_ENGINE)
    add_executable(${name} ${source} ${KVL_FUZZ_EXTRA_${short}} ${KVL_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${KVL_GENERATED_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    # tests/fuzz/<target>.uncovered names test code left without coverage;
    # the targets listed in KVL_FUZZ_STD_UNCOVERED also leave out the
    # standard library's own functions (tests/fuzz/std.uncovered).
    if(EXISTS ${KVL_FUZZ_DIR}/${short}.uncovered)
      target_compile_options(${name} PRIVATE
                             -fsanitize-coverage-ignorelist=${KVL_FUZZ_DIR}/${short}.uncovered)
    endif()
    if(short IN_LIST KVL_FUZZ_STD_UNCOVERED)
      target_compile_options(${name} PRIVATE
                             -fsanitize-coverage-ignorelist=${KVL_FUZZ_DIR}/std.uncovered)
    endif()
  endif()
endforeach()
