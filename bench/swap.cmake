# swap_bench: the time a swap takes on the X11 backend, with and without the overlapped read.
add_executable(swap_bench ${CMAKE_CURRENT_LIST_DIR}/swap_bench.cpp)
# zephyls_x11 provides main(), which runs the benchmark's WinMain.
target_link_libraries(swap_bench PRIVATE zephyls_x11 zephyls_render zephyls_test_support)
