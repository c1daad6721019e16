#pragma once

#include <QString>

namespace sqlpane::ui {

// A resource file's full path: next to the program's own file (a build
// tree), else in ../share/sqlpane/ beside it (an installed tree). Empty when
// neither holds it.
QString resource_path(const QString& relative_path);

} // namespace sqlpane::ui
