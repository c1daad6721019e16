#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

inline constexpr const char* no_result_message =
    "it worked but cant display it sorry for the inconvenience";

// Runs the editor's text on the current connection, records it in the
// history and shows its result, or shows the error.
void run_mi_code(AppState& state);

} // namespace sqlpane::ui
