# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain:
#   cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMPLAY_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX threads variant: the win32 one has no std::thread or std::mutex,
# which the renderings of many tunes and their progress use.
set(CMAKE_C_COMPILER ${ZEMPLAY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMPLAY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMPLAY_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEMPLAY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A self-contained program: the compiler's runtime linked in, so the .exe
# needs no DLL beyond the system's own.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
