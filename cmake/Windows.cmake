# The Windows build: the show, the Cairo painter, the Win32 screen (dizirar8.scr) and
# the render tool's trace (dizirar8-render.exe); one static file each that imports only
# system DLLs.
if(NOT CMAKE_CROSSCOMPILING AND NOT MINGW)
  message(FATAL_ERROR "The Windows build is made with mingw-w64: -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake")
endif()

# Cairo and pixman as scripts/windows-deps.sh builds them: static, no fontconfig;
# pkg-config looks at that prefix only, never at the build machine's own libraries.
set(DIZIRAR8_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps CACHE PATH "Where windows-deps.sh put pixman and Cairo")
set(ENV{PKG_CONFIG_LIBDIR} ${DIZIRAR8_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
pkg_check_modules(CAIRO REQUIRED cairo)
add_library(PkgConfig::CAIRO INTERFACE IMPORTED)
target_include_directories(PkgConfig::CAIRO INTERFACE ${CAIRO_STATIC_INCLUDE_DIRS})
target_link_directories(PkgConfig::CAIRO INTERFACE ${CAIRO_STATIC_LIBRARY_DIRS})
target_link_libraries(PkgConfig::CAIRO INTERFACE cairo pixman-1 gdi32 msimg32 user32)
target_compile_definitions(PkgConfig::CAIRO INTERFACE CAIRO_WIN32_STATIC_BUILD)

# No runtime DLLs of the compiler: libstdc++, libgcc and winpthread linked in.
add_link_options(-static -static-libgcc -static-libstdc++)
# The checked string functions of _FORTIFY_SOURCE live in libssp on this toolchain.
link_libraries(ssp)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# What is shipped carries no debug information: it goes into NAME.debug beside the
# file, which names it (a debugger finds it there), and the file is stripped.
function(dizirar8_ship_stripped target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
endfunction()

enable_language(RC)
add_subdirectory(src)
add_subdirectory(tools/render)

# The tests' stand-in for the settings' preview window, run under Wine by the Linux
# build's tests.
add_executable(preview_host tests/windows/preview_host.cpp)
set_target_properties(preview_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
# And one that takes the keyboard from the running show.
add_executable(keyboard_thief tests/windows/keyboard_thief.cpp)
set_target_properties(keyboard_thief PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

# One pass of the show on the Win32 window with each wait's lateness, for
# bench/scripts/windows.sh under Wine.
add_executable(bench_real_pass bench/real_pass_win32.cpp)
target_link_libraries(bench_real_pass PRIVATE dizirar8_show dizirar8_win32)
set_target_properties(bench_real_pass PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
