#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

inline constexpr const char* no_result_message =
    "it worked but cant display it sorry for the inconvenience";

// Runs the editor's text on the current connection, records it in the
// history and shows its result, or shows the error.
void run_mi_code(AppState& state);

// Hands rows to the result table. The one boundary between the window and
// the grid: anything the grid throws (out of memory above all) is shown in
// the error dialog and the table keeps what it showed. False then.
bool show_in_table(AppState& state, db::Rows rows, std::size_t row_count, std::size_t column_count);

// Shows a successful run's warnings: the label's count and tooltip, and one
// diagnostic line each; an empty list clears the label.
void show_warnings(AppState& state, const std::vector<std::string>& warnings,
                   const std::string& charset);

} // namespace sqlpane::ui
