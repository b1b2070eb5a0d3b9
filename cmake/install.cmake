# What `cmake --install` puts under the prefix: the two programs, libzemplay
# (shared and static), its header, a pkg-config file and a CMake package,
# the manual pages and the bash completions.
include(CMakePackageConfigHelpers)

install(TARGETS zemplay zemc RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${zemplay_libraries} EXPORT zemplayTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/zemplay/zemplay.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zemplay)

# The static library is C++ inside: a program that links it, even one written
# in C and linked by the C compiler, needs the C++ runtime and the maths and
# thread libraries after it: the installed target names them. (The shared
# library carries its own.)
if(NOT WIN32)
  set(zemplay_static_runtime stdc++ m)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_FLAGS MATCHES "-stdlib=libc\\+\\+")
    set(zemplay_static_runtime c++ m)
  endif()
  target_link_libraries(zemplay_static INTERFACE "$<INSTALL_INTERFACE:${zemplay_static_runtime};-pthread>")
endif()

set(zemplay_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/zemplay)
install(EXPORT zemplayTargets NAMESPACE zemplay:: DESTINATION ${zemplay_cmake_dir})
configure_package_config_file(cmake/zemplayConfig.cmake.in "${CMAKE_BINARY_DIR}/zemplayConfig.cmake"
                              INSTALL_DESTINATION ${zemplay_cmake_dir})
write_basic_package_version_file("${CMAKE_BINARY_DIR}/zemplayConfigVersion.cmake"
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/zemplayConfig.cmake" "${CMAKE_BINARY_DIR}/zemplayConfigVersion.cmake"
        DESTINATION ${zemplay_cmake_dir})

# The prefix is found from the file's own place, so `--prefix` at install time holds.
file(RELATIVE_PATH zemplay_pc_to_prefix "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
# zemplay.pc links the shared library (where both are installed, -lzemplay
# finds it first); zemplay-static.pc names libzemplay.a by its path, and its
# --static flags bring the C++ runtime.
configure_file(cmake/zemplay.pc.in "${CMAKE_BINARY_DIR}/zemplay.pc" @ONLY)
configure_file(cmake/zemplay-static.pc.in "${CMAKE_BINARY_DIR}/zemplay-static.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/zemplay.pc" "${CMAKE_BINARY_DIR}/zemplay-static.pc"
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The manual pages, the bash completions, the tune language's reference and
# tutorial, and the example tunes the tutorial points at.
install(FILES man/zemplay.1 man/zemc.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/zemplay completions/zemc DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES docs/tune-language.md docs/tutorial.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY tunes/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples FILES_MATCHING PATTERN "*.zem")
