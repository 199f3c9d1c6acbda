# A preview inside an unmapped, then mapped, then unmapped parent: CPU and frames of each phase.
# The probe is defined in saver.cmake.
add_executable(hidden_preview ${CMAKE_CURRENT_LIST_DIR}/hidden_preview.cpp)
target_link_libraries(hidden_preview PRIVATE zephyls_test_support)
target_compile_definitions(hidden_preview PRIVATE
    ZEPHYLS_EXE="$<TARGET_FILE:zephyls>"
    FIRST_SWAP_PROBE="$<TARGET_FILE:first_swap_probe>")
add_dependencies(hidden_preview zephyls first_swap_probe)
