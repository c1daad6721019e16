#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

// Control+Enter: the selection when there is one, else the statement under
// the cursor (from its first character to just past its delimiter), as one
// statement call; it is highlighted for a moment. Between statements
// nothing runs, and the line beside the drop-downs says so.
void run_current_statement(AppState& state);

// Control+Shift+Enter: the whole text as a script, its statements one after
// another on the worker, each committed as it succeeds. It stops at the
// first error (the dialog names the statement, the cursor goes to it) or
// at Escape; the result area ends with the last result.
void run_script(AppState& state);

} // namespace sqlpane::ui
