#pragma once

#include "ui/app_state.h"

namespace sqlpane::ui {

inline constexpr const char* no_result_message =
    "it worked but cant display it sorry for the inconvenience";

// Runs the editor's text on the current connection, records it in the
// history and shows its result, or shows the error.
void run_mi_code(AppState& state);

// Whether a run may start: nothing else runs (a press during a run starts
// nothing) and there is a connection (else a dialog says to make one).
bool ready_to_run(AppState& state);

// What every run that succeeded leaves: the command in the history, its
// file and the drop-down; and its result on standard output, in the
// warnings label and in the table (the fixed message when it has no rows).
void remember(AppState& state, const QString& command);
void show_result(AppState& state, db::Outcome& outcome, const std::string& charset);

// After a connect or a run: the editor reads and colours text in the
// session's sql_mode as the server last told it.
void session_changed(AppState& state);

// Runs `command` as one statement call, as run_mi_code runs the whole text;
// `first_line` is the editor line it starts on, where an error's "at line
// N" counts from.
void run_text(AppState& state, const QString& command, int first_line);

// Marks in the editor the place a server error names ("near '…' at line
// N"), counting from `first_line`; nothing when it names none.
void mark_error_place(SqlEditor* editor, const QString& error, int first_line);

// The table a message shows in: the only one, with no tabs.
ResultGrid* message_table(AppState& state);
// Tells a failure to show a result in the error dialog.
std::function<void(const QString&)> dialog_error(AppState& state);
// A result whose rows could not all be kept: the note over the table in
// view and the dialog; nothing when all were.
void show_kept_only(AppState& state, const std::optional<db::Outcome::KeptOnly>& kept);
// Writes each result to standard output, in order.
void write_results(AppState& state, const std::vector<std::shared_ptr<db::Rows>>& results);

// Hands rows to the result table. The one boundary between the window and
// the grid: anything the grid throws (out of memory above all) is shown in
// the error dialog and the table keeps what it showed. False then.
bool show_in_table(AppState& state, db::Rows rows, std::size_t row_count, std::size_t column_count);

// Shows a successful run's warnings: the label's count and tooltip, and one
// diagnostic line each; an empty list clears the label.
void show_warnings(AppState& state, const std::vector<std::string>& warnings,
                   const std::string& charset);

// The line beside the drop-downs after a run that succeeded, as the
// command-line client puts it: "Query OK, 1 row affected (0.003 s)" with the
// server's note, "3 rows in set (0.010 s)"; a ROLLBACK says why it has
// nothing to undo.
QString run_status_text(const QString& command, const db::Outcome& outcome);

// The text the error dialog gives for a failed run: the library's, and for
// a connection that is gone, what to do about it.
QString run_error_text(const std::string& error, const std::string& charset,
                       bool ended_tunnel = false);
// The current connection's SSH tunnel has ended (ssh is no longer running).
bool tunnel_ended(const AppState& state);

} // namespace sqlpane::ui
