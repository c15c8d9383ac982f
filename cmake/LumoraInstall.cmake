# What `cmake --install` puts where (GNUInstallDirs, under the prefix; the
# package installs into /usr), and the Debian package that CPack makes of it:
#   bin/lumora, bin/lumora-cli                  the viewer and the converter
#   LIBDIR/liblumora-image.so.5.2.0 (+ .so.5, .so)  the image library
#   include/lumora/*.h                          its public headers only
#   LIBDIR/pkgconfig/lumora-image.pc            pkg-config --cflags --libs lumora-image
#   LIBDIR/cmake/LumoraImage/                   find_package(LumoraImage)
# The desktop files, icons, MIME type, thumbnailer, metainfo, manual pages and
# the Qt image plugin install from packaging/.
include(CMakePackageConfigHelpers)

foreach(program lumora lumora-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(TARGETS lumora_image EXPORT LumoraImageTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/imagelib/include/lumora
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

set(LUMORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/LumoraImage)
install(EXPORT LumoraImageTargets NAMESPACE LumoraImage:: DESTINATION ${LUMORA_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/LumoraImageConfig.cmake.in
  ${PROJECT_BINARY_DIR}/LumoraImageConfig.cmake INSTALL_DESTINATION ${LUMORA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/LumoraImageConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/LumoraImageConfig.cmake
  ${PROJECT_BINARY_DIR}/LumoraImageConfigVersion.cmake DESTINATION ${LUMORA_CMAKE_DIR})

# The .pc file finds the prefix from its own folder.
file(RELATIVE_PATH LUMORA_PC_PREFIX_FROM_PCDIR
  ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" LUMORA_PC_PREFIX_FROM_PCDIR "${LUMORA_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/lumora-image.pc.in
  ${PROJECT_BINARY_DIR}/lumora-image.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/lumora-image.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: cmake --build BUILD --target package gives
# lumora_5.2.0_amd64.deb, rooted at /usr whatever prefix `cmake --install`
# uses (every destination above is relative to the prefix, and the library's
# is Debian's multiarch folder for any prefix).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veltrano")
set(CPACK_PACKAGE_CONTACT "Lumora maintainers <lumora@veltrano.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "WSQ fingerprint image viewer and converter")
set(CPACK_PACKAGE_DESCRIPTION
  "Lumora opens, views and converts grayscale fingerprint images in the FBI WSQ
format, ANSI/NIST-ITL Type-8 signature images and transactions, and many common
raster formats. The package holds the viewer (lumora), the command-line
converter (lumora-cli) and the image library with its headers, pkg-config and
CMake files for programs that link it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMORA_UPDATE_HOST}")
# Dependencies as dpkg-shlibdeps finds them; the package's own library is
# described by a generated shlibs file, so that programs of the package that
# link it (the Qt image plugin) need nothing outside.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins Qt loads at run time, which no program links: the platform plugins
# (the viewer does not start without one) and the TIFF, WebP... readers.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps runs in the staging folder: it finds liblumora-image there.
set(LUMORA_STAGED_LIBDIR "usr/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${LUMORA_STAGED_LIBDIR}")
set(CPACK_STRIP_FILES ON)
include(CPack)
