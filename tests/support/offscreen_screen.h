#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace sqlpane::test {

// The offscreen platform's one screen is 800 pixels square, where the window
// would shrink to fit; tests and benchmarks get a 2560x1440 screen instead, where
// it has its full 1920x1080 inside its frame, or
// the size SQLPANE_TEST_SCREEN names ("1366x768"). Call before QApplication;
// `dir` holds the screen's description while the program runs.
// SQLPANE_TEST_PLATFORM names another platform plugin (Wine hides QT_
// variables from Windows programs, and its runs draw with "windows").
inline void use_offscreen_screen(const QTemporaryDir& dir) {
    if (const QByteArray other = qgetenv("SQLPANE_TEST_PLATFORM");
        !other.isEmpty() && other != "offscreen") {
        qputenv("QT_QPA_PLATFORM", other);
        return;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen")
        return;
    QByteArray size = qgetenv("SQLPANE_TEST_SCREEN");
    if (size.isEmpty())
        size = "2560x1440";
    const QList<QByteArray> wh = size.split('x');
    const QString path = dir.filePath(QStringLiteral("screen.json"));
    QFile config(path);
    if (wh.size() != 2 || !config.open(QIODevice::WriteOnly))
        return;
    config.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" + wh[0] +
                 R"(, "height": )" + wh[1] + R"(, "logicalDpi": 96, "dpr": 1.0}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
}

} // namespace sqlpane::test
