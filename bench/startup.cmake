# The saver's start to first frame and key press to exit on X11 and Wayland, each beside a floor
# program that does the least the same job needs: floor_x11 and floor_wayland draw the same scene
# (zephyls_render) on a GL context of the same kind, and exit on a key.
add_executable(floor_x11 ${CMAKE_CURRENT_LIST_DIR}/floor_x11.cpp)
target_link_libraries(floor_x11 PRIVATE zephyls_render zephyls_egl X11::X11 X11::Xext)

add_executable(floor_wayland ${CMAKE_CURRENT_LIST_DIR}/floor_wayland.cpp)
zephyls_wayland_protocol(floor_wayland
    ${PROJECT_SOURCE_DIR}/platform/wayland/protocols/wlr-layer-shell-unstable-v1.xml)
zephyls_wayland_protocol(floor_wayland ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
target_link_libraries(floor_wayland PRIVATE zephyls_render PkgConfig::WAYLAND OpenGL::EGL
    OpenGL::OpenGL)

add_library(timeline_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/timeline_probe.c)
target_link_libraries(timeline_probe PRIVATE ${CMAKE_DL_LIBS})

add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
zephyls_wayland_protocol(startup_bench
    ${CMAKE_CURRENT_LIST_DIR}/protocols/virtual-keyboard-unstable-v1.xml)
target_link_libraries(startup_bench PRIVATE zephyls_test_support X11::Xtst PkgConfig::WAYLAND)
target_compile_definitions(startup_bench PRIVATE
    ZEPHYLS_EXE="$<TARGET_FILE:zephyls>"
    FLOOR_X11="$<TARGET_FILE:floor_x11>"
    FLOOR_WAYLAND="$<TARGET_FILE:floor_wayland>"
    FIRST_SWAP_PROBE="$<TARGET_FILE:first_swap_probe>"
    TIMELINE_PROBE="$<TARGET_FILE:timeline_probe>")
add_dependencies(startup_bench zephyls floor_x11 floor_wayland first_swap_probe timeline_probe)
