#pragma once

#include <QStringList>

namespace sqlpane::ui {

// The SQL templates the popular-commands drop-down offers, in order.
const QStringList& popularsqlcodes();

} // namespace sqlpane::ui
