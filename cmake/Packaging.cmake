# `cmake --build build --target package` makes a Debian package of the two programs, the desktop
# entry and the icon. The libraries it needs are read from the binaries by dpkg-shlibdeps.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plovik)
set(CPACK_PACKAGE_VENDOR "Orrin Lab")
set(CPACK_PACKAGE_CONTACT "Plovik developers <plovik@orrinlab.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download manager with segmented, resumable transfers")
set(CPACK_PACKAGE_DESCRIPTION
    "Plovik fetches files over HTTP, HTTPS, FTP and SFTP in byte ranges over parallel connections, \
keeps the progress of every unfinished download in a resumable bundle beside the target and runs \
a queue of downloads, with credentials kept in the desktop keyring. It has a desktop window \
(plovik) and a terminal front end (plovik-cli).")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-mime registers the scheme handler at launch, the Qt SVG plugin draws the icon and libsecret
# reaches the keyring (plugins and libraries loaded on demand escape dpkg-shlibdeps); the keyring
# and the session bus serve the credentials and the add service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, libqt6svg6, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, dbus-user-session")
set(CPACK_STRIP_FILES ON)
include(CPack)
