# The saver's benchmarks: start to first frame, key to exit, steady CPU against a plain GLX
# reference program, peak memory, frame pacing and our code's heap; all of the real executable
# under Xvfb.
add_executable(reference_glx ${CMAKE_CURRENT_LIST_DIR}/reference_glx.cpp)
target_link_libraries(reference_glx PRIVATE X11::X11 OpenGL::GLX OpenGL::OpenGL OpenGL::GLU)

add_library(first_swap_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/first_swap_probe.c)
target_include_directories(first_swap_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(first_swap_probe PRIVATE ${CMAKE_DL_LIBS})

add_library(frame_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/frame_probe.c)
target_include_directories(frame_probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(frame_probe PRIVATE ${CMAKE_DL_LIBS})

add_executable(saver_bench ${CMAKE_CURRENT_LIST_DIR}/saver_bench.cpp)
target_link_libraries(saver_bench PRIVATE zephyls_test_support X11::Xtst)
target_compile_definitions(saver_bench PRIVATE
    ZEPHYLS_EXE="$<TARGET_FILE:zephyls>"
    REFERENCE_GLX="$<TARGET_FILE:reference_glx>"
    FIRST_SWAP_PROBE="$<TARGET_FILE:first_swap_probe>"
    FRAME_PROBE="$<TARGET_FILE:frame_probe>")
add_dependencies(saver_bench zephyls reference_glx first_swap_probe frame_probe)
