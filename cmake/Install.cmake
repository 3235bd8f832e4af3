# Desktop entry and icons. The program folder itself is laid out by the install rules in the top
# CMakeLists.txt: the program, the shutter sound and the font alias at the prefix.
#
# TAVRELO_DESKTOP_DATA_DIR is where the desktop entry and the hicolor icons go: relative, inside
# the program folder (DIR/share, for XDG_DATA_DIRS); the Debian package sets /usr/share.
set(TAVRELO_DESKTOP_DATA_DIR "share" CACHE STRING
    "Folder of the desktop entry and hicolor icons; relative to the install prefix, or absolute")

# The entry names the installed program by its full path, which is known only when installing:
# `cmake --install build --prefix DIR` and CPack each pick their own prefix.
install(CODE "
    set(TAVRELO_DESKTOP_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/tavrelo\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/resources/tavrelo.desktop.in\"
        \"${CMAKE_CURRENT_BINARY_DIR}/desktop/tavrelo.desktop\" @ONLY)
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/desktop/tavrelo.desktop
    DESTINATION ${TAVRELO_DESKTOP_DATA_DIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
    install(FILES resources/icons/hicolor/${size}x${size}/apps/tavrelo.png
        DESTINATION ${TAVRELO_DESKTOP_DATA_DIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
