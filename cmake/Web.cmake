# The web build: the show, the painter and the page's backend compiled to WebAssembly
# with emscripten (emcmake cmake ...). Exceptions carry EndProgram out of the show.
if(NOT EMSCRIPTEN)
  message(FATAL_ERROR "The web build is made with emscripten: emcmake cmake -S . -B build-web")
endif()
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
add_subdirectory(src)
