// GoogleTest with a QApplication, on the offscreen platform unless told otherwise.
#include "tests/support/offscreen_screen.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Never the real user's history: each test process keeps its own.
    QTemporaryDir history;
    sqlpane::test::use_offscreen_screen(history);
    if (!qEnvironmentVariableIsSet("SQLPANE_HISTFILE"))
        qputenv("SQLPANE_HISTFILE", QFile::encodeName(history.filePath("history")));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
