// GoogleTest with a QApplication, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the real user's history: each test process keeps its own.
    QTemporaryDir history;
    if (!qEnvironmentVariableIsSet("SQLPANE_HISTFILE"))
        qputenv("SQLPANE_HISTFILE", QFile::encodeName(history.filePath("history")));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
