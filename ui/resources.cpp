#include "ui/resources.h"

#include <QCoreApplication>
#include <QDir>

namespace sqlpane::ui {

QString resource_path(const QString& relative_path) {
    return QDir(QCoreApplication::applicationDirPath()).filePath(relative_path);
}

} // namespace sqlpane::ui
