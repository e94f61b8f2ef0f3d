# Client code for Wayland protocols, made by wayland-scanner at build time.
#
# wayland_client_protocol(TARGET XML) compiles the protocol's glue into TARGET and puts
# its header, NAME-client-protocol.h, on TARGET's include path. XML is a path; the
# protocols Debian ships are under WAYLAND_PROTOCOLS_DIR.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "wayland-protocols not found (Debian package wayland-protocols)")
endif()
# Seen from every directory, as the guard reads this file once.
set(WAYLAND_PROTOCOLS_DIR "${WAYLAND_PROTOCOLS_DIR}" CACHE INTERNAL "where wayland-protocols keeps its XML")
find_program(WAYLAND_SCANNER wayland-scanner)
if(NOT WAYLAND_SCANNER)
  message(FATAL_ERROR "wayland-scanner not found (Debian package libwayland-bin)")
endif()

# One protocol's glue for SIDE (client or server). The two sides keep apart directories,
# as both name their code NAME-protocol.c.
function(_wayland_protocol side subdir target xml)
  get_filename_component(name ${xml} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${subdir})
  set(header ${dir}/${name}-${side}-protocol.h)
  set(code ${dir}/${name}-protocol.c)
  add_custom_command(
    OUTPUT ${header} ${code}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${WAYLAND_SCANNER} ${side}-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml}
    VERBATIM)
  target_sources(${target} PRIVATE ${header} ${code})
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

function(wayland_client_protocol target xml)
  _wayland_protocol(client wayland-protocols ${target} ${xml})
endfunction()

# wayland_server_protocol(TARGET XML): the same for a display's side, for the tests'
# own display: NAME-server-protocol.h on TARGET's include path, and the glue.
function(wayland_server_protocol target xml)
  _wayland_protocol(server wayland-server-protocols ${target} ${xml})
endfunction()
