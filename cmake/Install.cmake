# Installing Tilvane as a desktop program, and its Debian package.
#
# `cmake --install build` (prefix /usr/local unless told, DESTDIR respected)
# lays the program out in the XDG places:
#   bin/tilvane
#   lib/tilvane/tilvane_faces.so                   face finding, opened when first asked for
#   share/tilvane/about.html                       what the credit links open
#   share/applications/tilvane.desktop             the launcher entry
#   share/mime/packages/tilvane.xml                the project file's type (.tilvane)
#   share/thumbnailers/tilvane.thumbnailer         file managers' thumbnails of projects
#   share/icons/hicolor/scalable/apps/tilvane.svg  and NxN/apps/tilvane.png
#   share/metainfo/io.github.tilvane.Tilvane.metainfo.xml
#   share/doc/tilvane/copyright, changelog.gz
# `cpack` (run by ./package.sh) turns the same rules into tilvane_<version>_amd64.deb.

include(GNUInstallDirs)

# The program finds its data from its own folder, so a relocated tree works
# as well as the build folder (where about.html sits beside the program).
file(RELATIVE_PATH TILVANE_DATA_FROM_BIN
     /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_DATADIR}/tilvane)
target_compile_definitions(tilvane_app PRIVATE TILVANE_DATA_FROM_BIN="${TILVANE_DATA_FROM_BIN}")
# The same for the modules the program opens at run time (face finding,
# the animated encoders), in lib/tilvane (beside it in the build folder).
set(TILVANE_MODULE_LIBDIR lib/tilvane)
file(RELATIVE_PATH TILVANE_FACES_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${TILVANE_MODULE_LIBDIR})
target_compile_definitions(tilvane_decode PRIVATE TILVANE_FACES_FROM_BIN="${TILVANE_FACES_FROM_BIN}")
target_compile_definitions(tilvane_encode PRIVATE TILVANE_MODULES_FROM_BIN="${TILVANE_FACES_FROM_BIN}"
                           TILVANE_MULTIARCH="${CMAKE_LIBRARY_ARCHITECTURE}")

# The PNG icons are drawn at build time with the same shapes as the window
# icon, so there is no binary art to keep in step with the code.
set(TILVANE_ICON_SIZES 16 22 24 32 48 64 128 256)
set(TILVANE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
add_executable(tilvane_make_icons ${CMAKE_SOURCE_DIR}/data/make_icons.cpp)
target_link_libraries(tilvane_make_icons PRIVATE tilvane_core)
target_compile_options(tilvane_make_icons PRIVATE ${TILVANE_WARNINGS})
set(TILVANE_ICON_PNGS)
foreach(size ${TILVANE_ICON_SIZES})
  list(APPEND TILVANE_ICON_PNGS ${TILVANE_ICON_DIR}/${size}x${size}/tilvane.png)
endforeach()
add_custom_command(OUTPUT ${TILVANE_ICON_PNGS}
  COMMAND tilvane_make_icons ${TILVANE_ICON_DIR}
  DEPENDS tilvane_make_icons
  COMMENT "Drawing the application icons")

# Debian wants the change log compressed and reproducible (-n: no time stamp).
set(TILVANE_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${TILVANE_CHANGELOG_GZ}
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/data/changelog > ${TILVANE_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/changelog
  VERBATIM)
add_custom_target(tilvane_install_data ALL DEPENDS ${TILVANE_ICON_PNGS} ${TILVANE_CHANGELOG_GZ})

install(TARGETS tilvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Libraries opened with dlopen, not run: not executable.
foreach(module tilvane_faces tilvane_animation)
  if(TARGET ${module})
    install(TARGETS ${module} LIBRARY DESTINATION ${TILVANE_MODULE_LIBDIR}
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/src/app/about.html DESTINATION ${CMAKE_INSTALL_DATADIR}/tilvane)
install(FILES ${CMAKE_SOURCE_DIR}/data/tilvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Debian's shared-mime-info trigger rebuilds the MIME database when the
# package installs the type; `cmake --install` leaves that to
# `update-mime-database PREFIX/share/mime`.
install(FILES ${CMAKE_SOURCE_DIR}/data/tilvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME tilvane.xml)
install(FILES ${CMAKE_SOURCE_DIR}/data/tilvane.thumbnailer DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
install(FILES ${CMAKE_SOURCE_DIR}/data/io.github.tilvane.Tilvane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/tilvane.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${TILVANE_ICON_SIZES})
  install(FILES ${TILVANE_ICON_DIR}/${size}x${size}/tilvane.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/data/copyright ${TILVANE_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tilvane)

# The Debian package. CPack's DEB generator reuses the install rules above
# and needs no debian/ folder; dpkg-shlibdeps (dpkg-dev) computes the
# program's library dependencies (cmake/DebDepends.cmake, run by cpack).
set(TILVANE_MAINTAINER "Tilvane Team <tilvane@example.org>" CACHE STRING
    "Maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tilvane)
set(CPACK_PACKAGE_VENDOR "Tilvane Team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TILVANE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "avatar maker with two lines of text")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tilvane composes a 102 x 102 avatar for a social-network profile: a
background colour, an optional background picture (BMP, JPEG, PNG, GIF,
WebP, HEIC, AVIF, icons and PCX; animated GIFs play) and two lines of text,
each with its own colour and font, moved in 2-pixel steps with the arrow
buttons or keys. One click saves the avatar on the desktop as a 24-bit
bitmap. The interface is in simplified Chinese.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TILVANE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/tilvane/tilvane")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the X11 platform
# plugin, libheif (opened on the first HEIC or AVIF picture), libzip (opened
# on the first project file), and the Chinese fonts the window's captions
# are laid out in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libheif1 (>= 1.15), libzip4 (>= 1.7), fonts-wqy-microhei, fonts-arphic-uming")
# Chinese buttons in Qt's own dialogs, a browser for the credit links,
# colour emoji in the texts (drawn as plain text without the font), OpenCV's
# object detection and its Haar cascades for 对准人脸, and the animation
# module's libraries (libx264 comes with libavcodec59; the same list is in
# src/encode/AnimatedEncoder.cpp, which names it when missing). Without them
# the entries they serve are disabled, saying so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, xdg-utils, fonts-noto-color-emoji, libopencv-objdetect406, opencv-data, libavcodec59, libavformat59, libavutil57, libswscale6, libwebpmux3")
# The modules' libraries are recommended, not required: the library scan
# leaves lib/tilvane/ out (cmake/CPackProject.cmake).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_TILVANE_SHLIBDEPS ${CMAKE_SOURCE_DIR}/cmake/shlibdeps-program-only.sh)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(TARGET test_install)
  # The install test installs this build; the release the metadata and the
  # change log announce must be this version.
  target_compile_definitions(test_install PRIVATE
    TILVANE_VERSION="${PROJECT_VERSION}" TILVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TILVANE_BUILD_DIR="${CMAKE_BINARY_DIR}" TILVANE_CMAKE="${CMAKE_COMMAND}"
    TILVANE_FACES_FROM_BIN="${TILVANE_FACES_FROM_BIN}")
  # Where the animation module is installed; empty when it is not built.
  if(TARGET tilvane_animation)
    target_compile_definitions(test_install PRIVATE TILVANE_MODULE_INSTALL_DIR="${TILVANE_MODULE_LIBDIR}")
    add_dependencies(test_install tilvane_animation)
  else()
    target_compile_definitions(test_install PRIVATE TILVANE_MODULE_INSTALL_DIR="")
  endif()
endif()
