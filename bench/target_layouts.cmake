# target_layouts: the target search against the scan on many hostile layouts; prints figures.
add_executable(target_layouts ${CMAKE_CURRENT_LIST_DIR}/target_layouts.cpp)
target_link_libraries(target_layouts PRIVATE zephyls_target_layouts)
