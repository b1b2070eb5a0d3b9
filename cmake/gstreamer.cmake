# The GStreamer plugin (gst/): the typefinder of tune files and the zemplaydec
# decoder, built when pkg-config finds GStreamer's development files
# (Debian: libgstreamer1.0-dev, libgstreamer-plugins-base1.0-dev), as
# ZEMPLAY_GSTREAMER asks. It links the shared library where there is one.
set(gstreamer_plugin OFF)
if(NOT ZEMPLAY_GSTREAMER STREQUAL "OFF")
  find_package(PkgConfig)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(GSTREAMER IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0 gstreamer-audio-1.0)
  endif()
  if(GSTREAMER_FOUND)
    set(gstreamer_plugin ON)
  elseif(ZEMPLAY_GSTREAMER STREQUAL "ON")
    message(FATAL_ERROR "ZEMPLAY_GSTREAMER=ON needs GStreamer (Debian: libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev)")
  else()
    message(STATUS "zemplay: no GStreamer development files, no GStreamer plugin")
  endif()
endif()

if(gstreamer_plugin)
  add_library(gstzemplay MODULE gst/plugin.c gst/zemplaydec.c)
  target_link_libraries(gstzemplay PRIVATE zemplay::zemplay PkgConfig::GSTREAMER m)
  target_compile_definitions(gstzemplay PRIVATE ZEMPLAY_VERSION="${PROJECT_VERSION}" PACKAGE="zemplay"
                             ZEMPLAY_GST_LICENSE="${ZEMPLAY_GSTREAMER_LICENSE}")
  # GST_PLUGIN_DEFINE leaves the descriptor's reserved fields to their zeros.
  set_source_files_properties(gst/plugin.c PROPERTIES COMPILE_OPTIONS "-Wno-missing-field-initializers")
  set_target_properties(gstzemplay PROPERTIES C_STANDARD 11 C_VISIBILITY_PRESET hidden
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/gst")

  # GStreamer's plugin folder, under the install prefix: Debian's
  # /usr/lib/<triplet>/gstreamer-1.0 becomes lib/<triplet>/gstreamer-1.0.
  pkg_get_variable(gstreamer_plugins_dir gstreamer-1.0 pluginsdir)
  pkg_get_variable(gstreamer_prefix gstreamer-1.0 prefix)
  string(REGEX REPLACE "^${gstreamer_prefix}/" "" gstreamer_plugins_relative "${gstreamer_plugins_dir}")
  if(IS_ABSOLUTE "${gstreamer_plugins_relative}")
    set(gstreamer_plugins_relative "${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0")
  endif()
  set(ZEMPLAY_GSTREAMER_PLUGIN_DIR "${gstreamer_plugins_relative}" CACHE STRING
      "Where the GStreamer plugin is installed, under the prefix")
  install(TARGETS gstzemplay LIBRARY DESTINATION "${ZEMPLAY_GSTREAMER_PLUGIN_DIR}")
endif()
