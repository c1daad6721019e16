#pragma once

#include <QString>

class QApplication;

namespace sqlpane::ui {

// The dark appearance with a dark-blue accent, set before any widget exists.
void apply_dark_theme(QApplication& app);

// A resource file's full path: next to the program's own file.
QString resource_path(const QString& relative_path);

} // namespace sqlpane::ui
