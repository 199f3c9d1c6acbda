# zephyls_wayland_protocol(TARGET XML): generates the client header and the glue code of a Wayland
# protocol description with wayland-scanner and adds both to TARGET, whose sources include the
# header as <NAME-client.h> (NAME: the XML file's name without .xml).
function(zephyls_wayland_protocol target xml)
    zephyls_wayland_scan(${target} ${xml} client-header client.h protocol.c)
endfunction()

# zephyls_wayland_server_protocol(TARGET XML): the same for a compositor: the server header,
# included as <NAME-server-protocol.h>, and the glue code.
function(zephyls_wayland_server_protocol target xml)
    zephyls_wayland_scan(${target} ${xml} server-header server-protocol.h server-code.c)
endfunction()

# The header that wayland-scanner's HEADER_KIND makes and the glue code, as
# protocols/NAME-HEADER_SUFFIX and protocols/NAME-CODE_SUFFIX of the current binary folder.
function(zephyls_wayland_scan target xml header_kind header_suffix code_suffix)
    get_filename_component(name ${xml} NAME_WE)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/protocols)
    set(header ${folder}/${name}-${header_suffix})
    set(code ${folder}/${name}-${code_suffix})
    add_custom_command(OUTPUT ${header}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${WAYLAND_SCANNER} ${header_kind} ${xml} ${header}
        DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
        DEPENDS ${xml} VERBATIM)
    target_sources(${target} PRIVATE ${header} ${code})
    target_include_directories(${target} PUBLIC ${folder})
endfunction()
