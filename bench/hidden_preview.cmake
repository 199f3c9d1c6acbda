# A preview inside an unmapped, then mapped, then unmapped parent: CPU and frames of each phase.
# The probe is defined in saver.cmake.
if(NOT TARGET zephyls)
    return()
endif()
add_executable(hidden_preview ${CMAKE_CURRENT_LIST_DIR}/hidden_preview.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/process.cpp ${PROJECT_SOURCE_DIR}/tests/support/x_server.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/temp_dir.cpp)
find_package(X11 REQUIRED)
target_link_libraries(hidden_preview PRIVATE X11::X11)
target_compile_definitions(hidden_preview PRIVATE
    ZEPHYLS_EXE="$<TARGET_FILE:zephyls>"
    FIRST_SWAP_PROBE="$<TARGET_FILE:first_swap_probe>")
add_dependencies(hidden_preview zephyls first_swap_probe)
