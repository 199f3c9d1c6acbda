# settings_store_bench: loading and saving the settings through the per-user store (Google Benchmark).
add_executable(settings_store_bench ${CMAKE_CURRENT_LIST_DIR}/settings_store_bench.cpp)
target_link_libraries(settings_store_bench PRIVATE zephyls_config benchmark::benchmark)
