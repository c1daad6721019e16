/*
 * Runs SQL from the editor, either the selection or the statement at the cursor, or the whole
 * script, and shows how a script ended. A single run cuts its piece out of the text and hands it
 * to run_text(). A script is first checked against the connection's character set, then passed to
 * the database calls, which hand rows to the results as they come and the outcome to
 * finish_script() at the end. The callbacks keep a reference to the AppState, which therefore has
 * to outlive the run.
 */
#include "ui/editor/statement_runner.h"

#include "ui/edit_apply.h"

#include "db/statements.h"
#include "ui/database_calls.h"
#include "ui/dialogs.h"
#include "ui/editor/prompt.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/schema_names.h"
#include "ui/editor/sql_editor.h"
#include "ui/grid/result_frame.h"
#include "ui/grid/result_grid.h"
#include "ui/text_codec.h"

#include <QLabel>

#include <algorithm>

namespace sqlpane::ui {
namespace {

QString from_utf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Only 1 takes the singular, so 0 gives "0 rows affected".
QString rows_affected(std::uint64_t n) {
    return QString::number(n) +
           (n == 1 ? QStringLiteral(" row affected") : QStringLiteral(" rows affected"));
}

// Handles three endings: all statements ran, the run was stopped between two statements, or one
// failed. What did run is shown in each case; only a failure goes on to the dialog and the error
// mark.
void finish_script(AppState& state, const QString& script, const std::string& charset,
                   ScriptOutcome outcome) {
    // With 3 rows and 0.0124 seconds this reads " · 3 rows affected · 0.012 s"; both status texts
    // below end with it.
    const QString figures = QStringLiteral(" \u00b7 ") + rows_affected(outcome.affected) +
                            QStringLiteral(" \u00b7 %1 s").arg(outcome.seconds, 0, 'f', 3);
    session_changed(state);
    const bool failed = !outcome.error.empty() || outcome.stopped;
    // Each statement's rows are a result of their own; statements without
    // rows add none, and the line below counts what they did.
    write_results(state, outcome.results);
    show_warnings(state, outcome.last ? outcome.last->warnings : std::vector<std::string>{},
                  charset);
    if (failed) {
        // Comes before the test for results, so that a script that broke off before giving rows is
        // reported here too. A stop without an error passes an empty message.
        state.results->interrupt(outcome.results,
                                 outcome.error.empty()
                                     ? QString()
                                     : run_error_text(outcome.error, charset, tunnel_ended(state)),
                                 from_utf8(outcome.ended_line), dialog_error(state));
    } else if (!outcome.results.empty()) {
        state.results->finish(outcome.results, dialog_error(state));
        show_kept_only(state, outcome.last->kept_only);
    } else if (outcome.last) {
        // Nothing returned rows, so the table gets a single cell with the message.
        show_in_table(state, db::Rows::from_texts({{no_result_message}}), 1, 1);
    }
    // Asked even after a failure, since the statements before it may already have created or
    // dropped something.
    if (outcome.ran > 0 && may_change_names(script))
        refresh_names(state);
    if (outcome.error.empty() && !outcome.stopped) {
        state.com->clear_error();
        state.run_status->setText((outcome.ran == 1
                                       ? QStringLiteral("1 statement ran")
                                       : QStringLiteral("%1 statements ran").arg(outcome.ran)) +
                                  figures);
        // Only a script that ran to its end is remembered; the other endings never get here.
        remember(state, script);
        return;
    }
    state.run_status->setText((outcome.stopped ? QStringLiteral("stopped: %1 of %2 statements ran")
                                               : QStringLiteral("%1 of %2 statements ran"))
                                  .arg(outcome.ran)
                                  .arg(outcome.total) +
                              figures);
    if (outcome.error.empty() || !outcome.ended_at)
        return; // stopped between two statements: nothing failed
    const db::Statement& where = *outcome.ended_at;
    const QString error = run_error_text(outcome.error, charset, tunnel_ended(state));
    state.dialogs->error(
        QStringLiteral("error"),
        QStringLiteral("statement %1 (line %2): ").arg(outcome.ran + 1).arg(where.line + 1) +
            from_utf8(outcome.ended_line) + QStringLiteral("\n\n") + error);
    // The whole text was sent, so the statement's byte offset is also its position in the editor.
    state.com->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                             static_cast<unsigned long>(where.begin));
    mark_error_place(state.com, error, static_cast<int>(where.line));
}

} // namespace

void run_current_statement(AppState& state) {
    if (!ready_to_run(state))
        return;
    SqlEditor* editor = state.com;
    const std::string text = editor->utf8_text();
    // Preset to the whole text, because selection_offsets() leaves both alone when nothing is
    // selected.
    std::size_t from = 0, to = text.size();
    const bool selected = editor->selection_offsets(from, to);
    const std::string_view piece = std::string_view(text).substr(from, to - from);
    // Offsets in the statements count from the start of `piece`. Without a selection `from` is 0,
    // so the cursor's offset can be compared with them directly.
    const std::vector<db::Statement> all = db::split_statements(piece, state.user_db->mode());
    // A selection: its one statement without the delimiter, else all of it.
    // No selection: the statement under the cursor.
    const db::Statement* statement = !selected ? db::statement_at(all, editor->cursor_offset())
                                     : all.size() == 1 ? &all.front()
                                                       : nullptr;
    std::size_t begin = from, end = to;
    if (statement) {
        // Back to offsets in the whole text: a selection from 40 whose statement spans 2 to 10
        // gives 42 to 50. A selection of several statements skips this and is sent as it stands.
        begin = from + statement->begin;
        end = from + statement->end;
    } else if (!selected || all.empty()) {
        state.run_status->setText(QStringLiteral("no statement at the cursor: nothing ran"));
        return;
    }
    editor->flash(begin, end);
    // The piece no longer shows where it came from, so the line it starts on goes with it.
    run_text(state, from_utf8(std::string_view(text).substr(begin, end - begin)),
             editor->line_of(begin));
}

void run_script(AppState& state) {
    // When settle_edits() returns false this call ends. The callback starts again from the top, so
    // the connection is checked and the text read afresh.
    if (!ready_to_run(state) || !settle_edits(state, [&state] { run_script(state); }))
        return;
    SqlEditor* editor = state.com;
    std::string text = editor->utf8_text();
    const db::SqlMode mode = state.user_db->mode();
    // Reading the first statement is enough to know whether there is anything to run.
    if (!db::StatementReader(text).next(mode)) {
        state.run_status->setText(QStringLiteral("no statements to run"));
        return;
    }
    const std::string charset = state.user_db->charset_name();
    const QString script = editor_text(editor);
    // Tries the script as a whole first and goes through the statements only if that fails. If
    // each of them can be encoded, the character lies outside them all and the run goes ahead.
    if (!encode_for_charset(script, charset)) {
        // Named by the first statement that cannot be sent; nothing is.
        db::StatementReader reader(text);
        std::size_t number = 0;
        while (std::optional<db::Statement> s = reader.next(mode)) {
            ++number;
            if (encode_for_charset(from_utf8(s->text(text)), charset))
                continue;
            state.dialogs->error(
                QStringLiteral("error"),
                QStringLiteral("statement %1 (line %2) holds characters that the connection's "
                               "character set (")
                        .arg(number)
                        .arg(s->line + 1) +
                    QString::fromStdString(charset) +
                    QStringLiteral(") cannot represent; nothing was sent"));
            return;
        }
    }
    // Every character set a connection may speak keeps ASCII as it is.
    auto encode = [charset](std::string_view utf8) -> std::optional<std::string> {
        // Plain ASCII is passed on unconverted, which spares most SQL the way through QString and
        // back.
        if (std::all_of(utf8.begin(), utf8.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return std::string(utf8);
        return encode_for_charset(from_utf8(utf8), charset);
    };
    // Comes before the call, so that the results are ready when the first rows stream in.
    state.results->begin_run();
    state.calls->run_script(
        state.user_db, std::move(text), std::move(encode),
        [&state, script, charset](ScriptOutcome outcome) {
            finish_script(state, script, charset, std::move(outcome));
        },
        state.table->width_table(),
        [&state](std::shared_ptr<const db::Rows> rows, const std::string& statement) {
            state.results->stream(std::move(rows), from_utf8(statement));
        });
}

} // namespace sqlpane::ui
