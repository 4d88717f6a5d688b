# Installing like any desktop application: the executable on the path, a desktop entry and
# icons named after the application identifier, AppStream metadata, a manual page, the
# changelog and copyright file, and a Debian package (CPack) whose dependencies are computed
# from the libraries the executable links. The rules exist in every configuration, so any
# build folder can be installed and checked.
include(GNUInstallDirs)
# Folders the install creates are 0755 whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

file(READ "${CMAKE_SOURCE_DIR}/config/tarnwick.conf.json" _tw_conf)
string(JSON TW_APP_ID GET "${_tw_conf}" product identifier)
string(JSON TW_PRODUCT_NAME GET "${_tw_conf}" product name)
string(JSON TW_AUTHORS GET "${_tw_conf}" package authors)
string(JSON TW_PACKAGE_NAME GET "${_tw_conf}" package packageName)
set(TW_EXECUTABLE "${TW_PACKAGE_NAME}")
set(TW_SUMMARY "Find, install and play Minecraft modpacks")

set(_tw_pkg_out "${CMAKE_BINARY_DIR}/packaging")
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/launcher.desktop.in"
  "${_tw_pkg_out}/${TW_APP_ID}.desktop" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/packaging/linux/launcher.metainfo.xml.in"
  "${_tw_pkg_out}/${TW_APP_ID}.metainfo.xml" @ONLY)

install(PROGRAMS "$<TARGET_FILE:tarnwick_launcher>" DESTINATION "${CMAKE_INSTALL_BINDIR}"
  RENAME "${TW_EXECUTABLE}")
# A renamed program is not a target install, which is all that the install's own stripping
# (cmake --install --strip, and CPack) covers, so it is stripped here: symbols and debug
# sections, and the .comment and .note sections as Debian's own packages drop them.
find_program(TW_STRIP NAMES strip REQUIRED)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(_tw_installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${TW_EXECUTABLE}\")
    execute_process(COMMAND \"${TW_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\${_tw_installed}\" RESULT_VARIABLE _tw_strip_rc)
    if(NOT _tw_strip_rc EQUAL 0)
      message(FATAL_ERROR \"stripping \${_tw_installed} failed\")
    endif()
  endif()")
install(FILES "${_tw_pkg_out}/${TW_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${_tw_pkg_out}/${TW_APP_ID}.metainfo.xml" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
foreach(_size 32 128 256)
  install(FILES "${CMAKE_SOURCE_DIR}/web/public/tarnwick-logo-${_size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
    RENAME "${TW_APP_ID}.png")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/web/art/logo-mark.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps" RENAME "${TW_APP_ID}.svg")

# The manual page and the changelog are installed compressed, with the same bytes on every
# build (gzip -9n: no name, no time stamp). The package's version is native (no Debian
# revision), so its changelog is the plain changelog.gz.
find_program(TW_GZIP NAMES gzip REQUIRED)
set(_tw_doc_in "${CMAKE_SOURCE_DIR}/packaging/debian")
configure_file("${_tw_doc_in}/${TW_EXECUTABLE}.1.in" "${_tw_pkg_out}/${TW_EXECUTABLE}.1" @ONLY)
configure_file("${_tw_doc_in}/changelog" "${_tw_pkg_out}/changelog" COPYONLY)
foreach(_doc "${TW_EXECUTABLE}.1" changelog)
  execute_process(COMMAND "${TW_GZIP}" -9nc "${_tw_pkg_out}/${_doc}"
    OUTPUT_FILE "${_tw_pkg_out}/${_doc}.gz" RESULT_VARIABLE _tw_gzip_rc)
  if(NOT _tw_gzip_rc EQUAL 0)
    message(FATAL_ERROR "compressing ${_tw_pkg_out}/${_doc} failed")
  endif()
endforeach()
install(FILES "${_tw_pkg_out}/${TW_EXECUTABLE}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_tw_pkg_out}/changelog.gz" "${_tw_doc_in}/copyright"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${TW_PACKAGE_NAME}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "${TW_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${TW_AUTHORS}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# The package's synopsis: what it is, without its own name.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop launcher for Minecraft: Java Edition and its modpacks")
set(CPACK_PACKAGE_CONTACT "${TW_AUTHORS} <${TARNWICK_CONTACT}>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A launcher, not a game: the game it runs is downloaded by it, not shipped here.
set(CPACK_DEBIAN_PACKAGE_SECTION "misc")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TW_AUTHORS} <${TARNWICK_CONTACT}>")
# The synopsis (the summary above) comes first; CPack puts it before these lines, which form
# the extended description, and indents each of them by one blank (an empty line becomes the
# " ." between paragraphs).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"${TW_PRODUCT_NAME} finds modpacks on the Modrinth platform and installs them
into separate game instances, creates plain, Fabric and Quilt instances, adds
and removes mods, links a Microsoft account and starts Minecraft: Java Edition
with a chosen Java runtime while showing the game's console.

The game itself is not in this package: the launcher downloads, verifies and
caches its files when an instance is installed. The game needs a Java runtime.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "default-jre | openjdk-17-jre")
include(CPack)
