# The layer's idle cost: a window with a 33 ms timer on Xvfb; CPU use and timer rate.
add_executable(layer_idle ${CMAKE_CURRENT_LIST_DIR}/layer_idle.cpp)
# zephyls_x11 provides main(), which runs the benchmark's WinMain.
target_link_libraries(layer_idle PRIVATE zephyls_x11 zephyls_test_support)
