# What `cmake --install` puts into its prefix, and the Debian package that
# CPack builds from it (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(OLVARY_DATA_OUT ${CMAKE_BINARY_DIR}/data)
file(MAKE_DIRECTORY ${OLVARY_DATA_OUT})

configure_file(data/com.olvary.desktop.metainfo.xml.in ${OLVARY_DATA_OUT}/com.olvary.desktop.metainfo.xml @ONLY)
configure_file(data/olvary.1.in ${OLVARY_DATA_OUT}/olvary.1 @ONLY)
configure_file(data/changelog ${OLVARY_DATA_OUT}/changelog COPYONLY)

# Manual page and changelog go compressed, without a time stamp, so that the
# package is the same from one build to the next.
add_custom_command(
  OUTPUT ${OLVARY_DATA_OUT}/olvary.1.gz ${OLVARY_DATA_OUT}/changelog.gz
  COMMAND gzip -9nkf olvary.1 changelog
  WORKING_DIRECTORY ${OLVARY_DATA_OUT}
  DEPENDS ${OLVARY_DATA_OUT}/olvary.1 ${OLVARY_DATA_OUT}/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(olvary-docs ALL DEPENDS ${OLVARY_DATA_OUT}/olvary.1.gz ${OLVARY_DATA_OUT}/changelog.gz)

install(TARGETS olvary RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The window module, where the program looks for it relative to itself.
install(TARGETS olvary-gtk LIBRARY DESTINATION ${OLVARY_MODULE_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES data/com.olvary.desktop.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(DIRECTORY icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${OLVARY_DATA_OUT}/com.olvary.desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${OLVARY_DATA_OUT}/olvary.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
foreach(lang ${OLVARY_LANGUAGES})
  install(FILES ${CMAKE_BINARY_DIR}/locale/${lang}/LC_MESSAGES/olvary.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
endforeach()
install(FILES data/copyright ${OLVARY_DATA_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME olvary)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "olvary desktop team <desktop@olvary.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop window for the olvary to-do lists")
set(CPACK_PACKAGE_DESCRIPTION [=[
The olvary desktop program shows the olvary to-do web application in one
window and adds what a browser tab cannot: a tray icon and menu, a
system-wide quick-add shortcut (Control+Shift+Space), desktop notifications,
start at login and olvary:// links.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://app.olvary.com)
# Libraries from dpkg-shlibdeps; then the helpers WebKit's web-process sandbox
# runs, which no library link reveals.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# lintian (Debian 12) reports no error and no warning on this package; the
# test command fails on either. Left at the informational level:
# hardening-no-bindnow and hardening-no-fortify-functions (the build uses
# CMake's flags, not dpkg-buildflags), binary-has-unneeded-section .comment
# (CPack strips debug symbols only).
include(CPack)
