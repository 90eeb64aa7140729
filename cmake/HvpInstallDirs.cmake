# Where `make install` and the Debian package put things, decided before any folder reads
# GNUInstallDirs. The libraries go under lib/<multiarch> whatever the prefix (GNUInstallDirs picks
# multiarch only for /usr), so the layout below the prefix is the same for `make install` and for
# the package, and the paths the programs keep relative to themselves hold for both.
# (A build folder configured before this rule holds GNUInstallDirs' plain "lib": replaced once.)
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT HVP_LIBDIR_SET AND
   (NOT DEFINED CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)" FORCE)
endif()
set(HVP_LIBDIR_SET ON CACHE INTERNAL "")
include(GNUInstallDirs)

# The module in a folder of its own: GStreamer would take any .so in its plugin folder for a plugin.
set(HVP_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/hvp")
# GStreamer's own plugin folder when the prefix is /usr (pkg-config's pluginsdir on Debian); under
# another prefix the user points GST_PLUGIN_PATH at it.
set(HVP_GST_PLUGIN_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/gstreamer-1.0")

# The installed module as seen from an installed program and from the installed plugin: an
# installed copy finds it without registration, wherever the tree was installed (DESTDIR too).
file(RELATIVE_PATH HVP_MODULE_FROM_BINDIR "/p/${CMAKE_INSTALL_BINDIR}" "/p/${HVP_MODULE_INSTALL_DIR}/HVPDeitr2.so")
file(RELATIVE_PATH HVP_MODULE_FROM_PLUGINDIR "/p/${HVP_GST_PLUGIN_INSTALL_DIR}" "/p/${HVP_MODULE_INSTALL_DIR}/HVPDeitr2.so")
# The module folder itself (where libhvp_platform.so lies) from both: their INSTALL_RPATH.
file(RELATIVE_PATH HVP_MODULE_DIR_FROM_BINDIR "/p/${CMAKE_INSTALL_BINDIR}" "/p/${HVP_MODULE_INSTALL_DIR}")
file(RELATIVE_PATH HVP_MODULE_DIR_FROM_PLUGINDIR "/p/${HVP_GST_PLUGIN_INSTALL_DIR}" "/p/${HVP_MODULE_INSTALL_DIR}")
