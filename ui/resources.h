#pragma once

#include <QString>

namespace sqlpane::ui {

// A resource file's full path: next to the program's own file.
QString resource_path(const QString& relative_path);

} // namespace sqlpane::ui
