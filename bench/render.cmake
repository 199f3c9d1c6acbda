# render_bench: a tick, the starfield build and an offscreen frame (Google Benchmark).
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_link_libraries(render_bench PRIVATE zephyls_render zephyls_egl benchmark::benchmark)
