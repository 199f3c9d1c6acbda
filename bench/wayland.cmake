# The saver on Wayland beside X11: steady CPU and its ratio, and CPU while no output takes frames;
# the real executable under a headless sway and under Xvfb.
add_executable(wayland_bench ${CMAKE_CURRENT_LIST_DIR}/wayland_bench.cpp)
target_link_libraries(wayland_bench PRIVATE zephyls_test_support)
target_compile_definitions(wayland_bench PRIVATE
    ZEPHYLS_EXE="$<TARGET_FILE:zephyls>")
add_dependencies(wayland_bench zephyls)
