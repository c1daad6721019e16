#pragma once

#include <QString>

// Who may read a file, as each system says it: one implementation per
// platform.
namespace sqlpane::test {

// Whether someone other than its owner (or, on Windows, the system and the
// administrators, who may read anything) may read the file.
bool others_may_read(const QString& path);
// Lets everyone read the file, as a careless copy would leave it.
bool let_others_read(const QString& path);

} // namespace sqlpane::test
