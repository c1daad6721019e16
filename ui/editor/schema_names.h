#pragma once

#include "ui/app_state.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace sqlpane::ui {

// Asks the server, on the worker, for the current database's tables, views
// and columns, and hands them to the editor's completion when they come.
// The window never waits: until then the editor offers what it had.
void refresh_names(AppState& state);

// Asks the server, on the worker, for its own keywords and functions
// (MariaDB's information_schema.KEYWORDS and SQL_FUNCTIONS); the editor
// keeps its built-in copy where the server has no such tables.
void refresh_words(AppState& state);

// Whether a statement that succeeded may have changed the names: it starts
// with CREATE, ALTER, DROP or RENAME (a script: any of its statements).
bool may_change_names(const QString& sql);

} // namespace sqlpane::ui
