# The Windows tree that the setup program and the zip hold: the program with
# every DLL it loads beside it, Qt's plugins in the folders Qt looks in, the
# client library's plugins, the icon and the licence texts; nothing else.
find_package(Qt6 REQUIRED COMPONENTS PrintSupport) # QScintilla's, shipped beside it
install(TARGETS sqlpane RUNTIME DESTINATION .)
install(FILES resources/batman.ico DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>
              $<TARGET_FILE:Qt6::Network> $<TARGET_FILE:Qt6::PrintSupport> DESTINATION .)
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
install(FILES $<TARGET_FILE:Qt6::QICOPlugin> DESTINATION imageformats) # the icon
# The keyring's library (our own build of it; its targets are per folder).
find_package(Qt6Keychain REQUIRED)
install(FILES $<TARGET_FILE:Qt6Keychain::Qt6Keychain> DESTINATION .)
install(DIRECTORY ${MARIADB_PLUGIN_FOLDER}/ DESTINATION plugin
        FILES_MATCHING PATTERN "*.dll" PATTERN "pvio_shmem.dll" EXCLUDE
        PATTERN "auth_gssapi_client.dll" EXCLUDE)

# DLLs found by name where the toolchain and the cross libraries put them.
set(SQLPANE_MINGW_DLL_FOLDERS /usr/lib/gcc/x86_64-w64-mingw32/12-posix
    /usr/x86_64-w64-mingw32/lib)
function(sqlpane_install_dll name)
    find_file(dll_${name} ${name} PATHS ${SQLPANE_MINGW_DLL_FOLDERS} ${SQLPANE_CROSS_PREFIX}
              PATH_SUFFIXES bin lib lib/mariadb NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    install(FILES ${dll_${name}} DESTINATION .)
endfunction()
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libmariadb.dll
            libqscintilla2_qt6.dll)
    sqlpane_install_dll(${dll})
endforeach()

# What each shipped part is under: the full texts as Debian gives them, and
# the copyright files of the Debian sources each part was built from
# (SQLPANE_LICENCE_FOLDER, gathered by scripts/windows.sh).
install(FILES LICENSE DESTINATION licences RENAME sqlpane-GPL-3.0-or-later.txt)
foreach(text GPL-3 LGPL-3 LGPL-2.1)
    install(FILES /usr/share/common-licenses/${text} DESTINATION licences RENAME ${text}.txt)
endforeach()
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright DESTINATION licences
        RENAME gcc-runtime.copyright.txt)
install(FILES /usr/share/doc/mingw-w64-common/copyright DESTINATION licences
        RENAME mingw-w64.copyright.txt)
if(SQLPANE_LICENCE_FOLDER)
    install(DIRECTORY ${SQLPANE_LICENCE_FOLDER}/ DESTINATION licences)
endif()
install(FILES packaging/windows/README.txt DESTINATION .)
