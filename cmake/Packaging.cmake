# The Debian package: the program folder in /opt/tavrelo, the desktop entry and icons in
# /usr/share. Built by scripts/package (a build folder of its own configured with
# TAVRELO_DESKTOP_DATA_DIR=/usr/share), then `cpack -G DEB` there.
set(CPACK_PACKAGE_NAME tavrelo)
set(CPACK_PACKAGE_VENDOR "Tavrelo")
set(CPACK_PACKAGE_CONTACT "Tavrelo maintainers <tavrelo@clinic.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Capture station for a clinic's examination room")
# Debian's description lines stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Shows a live preview from the examination camera and stores JPEG stills,
timed bursts of stills and AVI movie clips in one save folder, named after
the exam clock, with the current patient handed over by the chart system.
The settings file lives beside the program in /opt/tavrelo, which the
members of the group tavrelo may write, as they may the shared save folder
that the package makes.")
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/tavrelo)
set(CPACK_INSTALL_PREFIX /opt/tavrelo)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_NAME tavrelo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links come from dpkg-shlibdeps; what it loads at run time is named
# here: capture (v4l2src, videotestsrc, convert and scale), JPEG and AVI (plugins-good), the
# test pattern's clock (pango in gstreamer1.0-x), the shutter sound (wavparse and pulsesink in
# plugins-good, alsasink), the window system plugin (libqt6gui6, from the shlibs), the font the
# window asks for (the system font configuration comes with libfontconfig1), Qt's Japanese
# texts (qt6-translations-l10n), and groupadd for the station's group.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base (>= 1.22), gstreamer1.0-plugins-good (>= 1.22), gstreamer1.0-x (>= 1.22), gstreamer1.0-alsa (>= 1.22), fonts-ipafont-gothic, qt6-translations-l10n, passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
# The maintainer scripts know the build's default save folder: the package makes it and
# purging removes it only when it is empty.
foreach(script postinst postrm)
    configure_file(packaging/debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script}
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The files every Debian package carries in /usr/share: its copyright and changelog (compressed
# as dpkg's tools do) and the reasons for the checks it does not meet. Only the package installs
# them; a station installed into a folder of its own (cmake --install) has no use for them.
option(TAVRELO_DEBIAN_FILES "Install the Debian package's copyright, changelog and overrides" OFF)
if(TAVRELO_DEBIAN_FILES)
    configure_file(packaging/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
        @ONLY)
    execute_process(COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
        OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
    install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION /usr/share/doc/tavrelo)
    install(FILES packaging/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides
        RENAME tavrelo)
endif()

include(CPack)
