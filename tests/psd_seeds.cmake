# The writer of our own PSD files for the PSD fuzz seeds (scripts/psd-fixtures).
add_executable(psd_seed_writer ${CMAKE_CURRENT_LIST_DIR}/fuzz/psd_seed_writer.cpp)
target_include_directories(psd_seed_writer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(psd_seed_writer PRIVATE kvlbridge)
