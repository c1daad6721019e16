/*
 * Looks for a file in two folders relative to the program's own, not to the working directory; the
 * first that holds it wins.
 */
#include "ui/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace sqlpane::ui {

QString resource_path(const QString& relative_path) {
    const QDir program(QCoreApplication::applicationDirPath());
    for (const QString& folder : {QStringLiteral("."), QStringLiteral("../share/sqlpane")}) {
        const QString path =
            QDir::cleanPath(program.filePath(folder + QLatin1Char('/') + relative_path));
        // A folder of that name does not count.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

} // namespace sqlpane::ui
