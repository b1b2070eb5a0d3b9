# The web player's modules, built with emscripten (scripts/web-build.sh): the
# library as standalone WebAssembly modules with no JavaScript glue, linked
# three times from the same objects:
#   zemplay.wasm           the player: every function of the C API but the
#                          tune compiler (the page, its audio worklet and its
#                          download worker);
#   zemplay-compiler.wasm  zemplay_compile alone, which the page fetches when
#                          a tune source is opened, and the source of an
#                          image as zemc prints it;
#   zemplay-check.wasm     the lines zemc prints for a source: the compiler's
#                          and its level check's, which plays the songs (the
#                          studio's check worker).
# The linker leaves out what a module's exports do not reach, so the player
# carries no tune language and the compiler no engine. Each exports malloc and
# free so that the page can hand them bytes; their only imports are the two
# calls a standalone module makes when it grows its memory or aborts.

# The player's exported names, read from the header so that a new API
# function is exported without a second list to keep.
file(STRINGS "${CMAKE_SOURCE_DIR}/include/zemplay/zemplay.h" api_lines REGEX "^ZEMPLAY_API ")
set(player_exports _malloc _free)
foreach(line IN LISTS api_lines)
  if(line MATCHES "(zemplay_[a-z0-9_]+)\\(" AND NOT CMAKE_MATCH_1 STREQUAL "zemplay_compile")
    list(APPEND player_exports "_${CMAKE_MATCH_1}")
  endif()
endforeach()
list(JOIN player_exports "," player_exports)
set(compiler_exports "_malloc,_free,_zemplay_compile,_zemplay_free,_zemplay_status_text")

# Fast where the time goes, small elsewhere: the build type's flags
# (scripts/web-build.sh asks for Release, -O3) with WebAssembly's 128-bit
# vectors for the engine, the mixer and the API's players, and -Os for the
# code that runs once per tune (readers, the tune language, the tables, the
# API's songs and its help with files).
# The WebAssembly features every browser with 128-bit vectors has too
# (sign extension, bulk memory, saturating float-to-int): a few per cent.
set(web_features -msimd128 -msign-ext -mbulk-memory -mnontrapping-fptoint)
set(web_tune_sources "")
foreach(part IN LISTS zemplay_compiler_object_libraries)
  target_compile_options(${part} PRIVATE ${web_features} -fno-exceptions)
  get_target_property(part_sources ${part} SOURCES)
  list(APPEND web_tune_sources ${part_sources})
endforeach()
foreach(part IN LISTS zemplay_player_object_libraries)
  target_compile_options(${part} PRIVATE ${web_features})
endforeach()
# One module, linked statically: no position-independent code.
set_target_properties(${zemplay_object_libraries} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
set_source_files_properties(${web_tune_sources} src/api/song_api.cpp src/api/files_api.cpp PROPERTIES COMPILE_OPTIONS "-Os")
# The tune's code has no exception handlers. The engine's objects keep
# emscripten's default, which lets the compiler's entry (song_api.cpp) keep
# its handler for running out of memory, though no exception is ever caught
# in this module: running out of memory aborts. (-fexceptions would make the
# module import JavaScript helpers to catch them.)

# Only the module is wanted from a web build.
foreach(program_part IN ITEMS zemc zemc_bootstrap zemplay_cli_files)
  if(TARGET ${program_part})
    set_target_properties(${program_part} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endforeach()

function(add_web_module target output exports)
  add_executable(${target} ${zemplay_objects} ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output} SUFFIX .wasm)
  target_link_options(${target} PRIVATE
    --no-entry
    ${web_features}
    -sSTANDALONE_WASM
    "-sEXPORTED_FUNCTIONS=${exports}"
    -sALLOW_MEMORY_GROWTH
    -sINITIAL_MEMORY=2MB
    -sTOTAL_STACK=256KB
    -sMALLOC=emmalloc
    -sFILESYSTEM=0)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CMAKE_SOURCE_DIR}/include/zemplay/zemplay.h")
endfunction()
add_web_module(zemplay_web zemplay "${player_exports}")
# What zemc prints, which the studio shows (src/web/): the
# source of an image in the compiler module, which has the tune language
# already; the level check, which plays songs through the engine, in a module
# of its own (zemplay-check.wasm, run by the studio's check worker), so that
# the compiler the player page fetches carries no engine.
set(web_decompile_sources src/web/zemc_decompile.cpp src/cli/decompiled_source.cpp)
set(web_check_sources src/web/zemc_check.cpp src/cli/level_check.cpp src/cli/ring_check.cpp src/cli/solo_image.cpp)
set_source_files_properties(${web_decompile_sources} ${web_check_sources} PROPERTIES COMPILE_OPTIONS "-Os")
add_web_module(zemplay_web_compiler zemplay-compiler "${compiler_exports},_zemplay_web_decompile"
    ${web_decompile_sources})
add_web_module(zemplay_web_check zemplay-check "_malloc,_free,_zemplay_web_check"
    ${web_check_sources})
target_include_directories(zemplay_web_compiler PRIVATE src include)
target_include_directories(zemplay_web_check PRIVATE src include)
