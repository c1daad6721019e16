# Where `cmake --install` puts the program, and the Debian package CPack makes
# of the same tree.
include(GNUInstallDirs)

install(TARGETS sqlpane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/batman.ico DESTINATION ${CMAKE_INSTALL_DATADIR}/sqlpane)
foreach(size 16 24 32 48 64 128 256)
    install(FILES resources/icons/${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME sqlpane.png)
endforeach()
install(FILES resources/sqlpane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_BINARY_DIR}/sqlpane.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_BINARY_DIR}/sqlpane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants the changelog compressed without a timestamp.
configure_file(packaging/changelog.in ${PROJECT_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${PROJECT_BINARY_DIR}/changelog
            ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sqlpane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "sqlpane connects to a MySQL or MariaDB server, runs the SQL you type and
shows the whole result at once in a table that scrolls both ways, even a
million rows. Results can be copied as text, CSV, JSON or SQL and saved as
CSV, TSV or JSON Lines.")
set(CPACK_PACKAGE_CONTACT "sqlpane developers <sqlpane@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sqlpane developers <sqlpane@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# QtKeychain reaches the Secret Service through libsecret, which it loads
# itself (dlopen), so no linked library names it; the rest are found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libsecret-1-0)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
