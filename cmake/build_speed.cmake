# A build from scratch, which scripts/test makes four times on a clean
# machine, spends most of its time parsing the same Qt and standard headers.
# Files are compiled several to a unit, and the headers most of them include
# are parsed once per target (the Windows build on two cores: 121 s rather
# than 285 s).
option(SQLPANE_UNITY "Compile the files of a target several to a unit" ON)
if(SQLPANE_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()
option(SQLPANE_PCH "Precompile the headers most files include" ON)

# lld, which the scripts install, links the tests' binaries in a seventh of
# ld.bfd's time (0.5 s against 3.5 s for ui_tests).
if(NOT WIN32)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld SQLPANE_HAVE_LLD)
    if(SQLPANE_HAVE_LLD)
        add_link_options(-fuse-ld=lld)
    endif()
endif()

set(SQLPANE_PCH_STD <algorithm> <cstdint> <functional> <memory> <optional> <string> <string_view>
    <vector>)
set(SQLPANE_PCH_QT <QAbstractItemModel> <QAccessible> <QApplication> <QDir> <QFile> <QFont>
    <QFontMetrics> <QHBoxLayout> <QHeaderView> <QKeyEvent> <QLabel> <QLineEdit> <QLocale> <QMenu>
    <QObject> <QPointer> <QPushButton> <QString> <QStringList> <QTableView> <QTimer> <QTreeView>
    <QVBoxLayout> <QWidget>)

# sqlpane_precompile(TARGET [QT] [TESTS]): the standard headers, with QT
# Qt's widgets', with TESTS GoogleTest's and QTest too.
function(sqlpane_precompile target)
    if(NOT SQLPANE_PCH)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 ARG "QT;TESTS" "" "")
    set(headers ${SQLPANE_PCH_STD})
    if(ARG_QT)
        list(APPEND headers ${SQLPANE_PCH_QT})
    endif()
    if(ARG_TESTS)
        list(APPEND headers <gtest/gtest.h>)
        if(ARG_QT)
            list(APPEND headers <QTest>)
        endif()
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
