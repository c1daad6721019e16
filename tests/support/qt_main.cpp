// GoogleTest with a QApplication, on the offscreen platform unless told otherwise.
#include "tests/support/offscreen_screen.h"
#include "ui/connection/askpass_relay.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // The window's ssh asks through this program, as through the real one.
    if (const std::optional<int> asked = sqlpane::ui::askpass_main(argc, argv))
        return *asked;
    // Never the real user's history: each test process keeps its own.
    QTemporaryDir history;
    sqlpane::test::use_offscreen_screen(history);
    if (!qEnvironmentVariableIsSet("SQLPANE_HISTFILE"))
        qputenv("SQLPANE_HISTFILE", QFile::encodeName(history.filePath("history")));
    if (!qEnvironmentVariableIsSet("SQLPANE_CONNECTIONS")) // nor their saved connections
        qputenv("SQLPANE_CONNECTIONS", QFile::encodeName(history.filePath("connections.json")));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
