# The web player's module, built with emscripten (scripts/web-build.sh): the
# library alone as a standalone WebAssembly module with no JavaScript glue. It
# exports every function of the C API, and malloc and free so that the page
# can hand it tune bytes; its only imports are the two calls a standalone
# module makes when it grows its memory or aborts.

# The exported names, read from the header so that a new API function is
# exported without a second list to keep.
file(STRINGS "${CMAKE_SOURCE_DIR}/include/zemplay/zemplay.h" api_lines REGEX "^ZEMPLAY_API ")
set(web_exports _malloc _free)
foreach(line IN LISTS api_lines)
  if(line MATCHES "(zemplay_[a-z0-9_]+)\\(")
    list(APPEND web_exports "_${CMAKE_MATCH_1}")
  endif()
endforeach()
list(JOIN web_exports "," web_exports)

# Fast where the time goes, small elsewhere: the build type's flags
# (scripts/web-build.sh asks for Release, -O3) with WebAssembly's 128-bit
# vectors for the engine, the mixer and the API's players, and -Os for the
# code that runs once per tune (readers, the tune language, the tables and
# the API's songs).
# The WebAssembly features every browser with 128-bit vectors has too
# (sign extension, bulk memory, saturating float-to-int): a few per cent.
set(web_features -msimd128 -msign-ext -mbulk-memory -mnontrapping-fptoint)
target_compile_options(zemplay_tune PRIVATE ${web_features} -fno-exceptions)
target_compile_options(zemplay_engine PRIVATE ${web_features})
# One module, linked statically: no position-independent code.
set_target_properties(zemplay_tune zemplay_engine PROPERTIES POSITION_INDEPENDENT_CODE OFF)
set(web_cold_sources
  src/tune/tune_block.cpp
  src/tune/extended_image.cpp
  src/tune/classic_image.cpp
  src/tune/open.cpp
  src/tune/tune_writer.cpp
  src/tunelang/notation.cpp
  src/tunelang/parser.cpp
  src/tunelang/printer.cpp
  src/tunelang/compile.cpp
  src/synth/tables.cpp
  src/synth/filter_seeds.cpp)
set_source_files_properties(${web_cold_sources} src/api/song_api.cpp PROPERTIES COMPILE_OPTIONS "-Os")
# The tune's code has no exception handlers. The engine's objects keep
# emscripten's default, which lets the compiler's entry (song_api.cpp) keep
# its handler for running out of memory, though no exception is ever caught
# in this module: running out of memory aborts. (-fexceptions would make the
# module import JavaScript helpers to catch them.)

# Only the module is wanted from a web build.
set_target_properties(zemc zemplay_frontend PROPERTIES EXCLUDE_FROM_ALL ON)

add_executable(zemplay_web $<TARGET_OBJECTS:zemplay_tune> $<TARGET_OBJECTS:zemplay_engine>)
set_target_properties(zemplay_web PROPERTIES OUTPUT_NAME zemplay SUFFIX .wasm)
target_link_options(zemplay_web PRIVATE
  --no-entry
  ${web_features}
  -sSTANDALONE_WASM
  "-sEXPORTED_FUNCTIONS=${web_exports}"
  -sALLOW_MEMORY_GROWTH
  -sINITIAL_MEMORY=2MB
  -sTOTAL_STACK=256KB
  -sMALLOC=emmalloc
  -sFILESYSTEM=0)
set_property(TARGET zemplay_web APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/include/zemplay/zemplay.h")
