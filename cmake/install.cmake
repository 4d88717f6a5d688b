# Installing like any desktop application: the executable on the path, a desktop entry and
# icons named after the application identifier, AppStream metadata, and a Debian package
# (CPack) whose dependencies are computed from the libraries the executable links. The rules
# exist in every configuration, so any build folder can be installed and checked.
include(GNUInstallDirs)

file(READ "${CMAKE_SOURCE_DIR}/config/tarnwick.conf.json" _tw_conf)
string(JSON TW_APP_ID GET "${_tw_conf}" product identifier)
string(JSON TW_PRODUCT_NAME GET "${_tw_conf}" product name)
string(JSON TW_AUTHORS GET "${_tw_conf}" package authors)
string(JSON TW_PACKAGE_NAME GET "${_tw_conf}" package packageName)
string(JSON TW_PACKAGE_DESCRIPTION GET "${_tw_conf}" package description)
set(TW_EXECUTABLE "${TW_PACKAGE_NAME}")
set(TW_SUMMARY "Find, install and play Minecraft modpacks")

set(_tw_pkg_out "${CMAKE_BINARY_DIR}/packaging")
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/launcher.desktop.in"
  "${_tw_pkg_out}/${TW_APP_ID}.desktop" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/launcher.metainfo.xml.in"
  "${_tw_pkg_out}/${TW_APP_ID}.metainfo.xml" @ONLY)

install(PROGRAMS "$<TARGET_FILE:tarnwick_launcher>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
  RENAME "${TW_EXECUTABLE}")
install(FILES "${_tw_pkg_out}/${TW_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_tw_pkg_out}/${TW_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(_size 32 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/web/public/tarnwick-logo-${_size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
    RENAME "${TW_APP_ID}.png")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/web/art/logo-mark.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${TW_APP_ID}.svg")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${TW_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${TW_AUTHORS}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TW_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${TW_AUTHORS} <${TARNWICK_CONTACT}>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TW_AUTHORS} <${TARNWICK_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${TW_PACKAGE_DESCRIPTION}
 ${TW_SUMMARY}: a desktop launcher for Minecraft: Java Edition that installs modpacks from
 the Modrinth platform into separate instances, manages their mods, links a Microsoft account
 and starts the game with a chosen Java runtime.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre | openjdk-17-jre")
include(CPack)
