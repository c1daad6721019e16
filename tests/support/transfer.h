#pragma once

#include "ui/export/result_transfer.h"

#include <QByteArray>
#include <QFile>
#include <QSignalSpy>
#include <QString>

#include <gtest/gtest.h>

namespace sqlpane::test {

// Waits for the copy or save under way to end; its outcome.
inline bool wait_transfer(ui::ResultTransfer& transfer) {
    if (!transfer.busy())
        return true;
    QSignalSpy spy(&transfer, &ui::ResultTransfer::finished);
    EXPECT_TRUE(spy.wait(120000));
    return !spy.isEmpty() && spy.front().front().toBool();
}

inline QByteArray read_file(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Two rows with a tab and a NULL in them.
inline const char* small_result =
    "select 1 as a, 'x' as b, null as c union all select 4, 'y\tz', 6";

} // namespace sqlpane::test
