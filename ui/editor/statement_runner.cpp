#include "ui/editor/statement_runner.h"

#include "db/statements.h"
#include "ui/database_calls.h"
#include "ui/dialogs.h"
#include "ui/editor/prompt.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/schema_names.h"
#include "ui/editor/sql_editor.h"
#include "ui/grid/result_grid.h"
#include "ui/text_codec.h"

#include <QLabel>

namespace sqlpane::ui {
namespace {

QString from_utf8(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A script's statement as the editor holds it, for the dialog and the cursor.
struct Placed {
    std::size_t begin;
    int line;
    QString first_line;
};

void finish_script(AppState& state, const QString& script, const std::vector<Placed>& placed,
                   const std::string& charset, ScriptOutcome outcome) {
    const std::size_t total = placed.size();
    const QString figures = QStringLiteral(" \u00b7 %1 rows affected \u00b7 %2 s")
                                .arg(outcome.affected)
                                .arg(outcome.seconds, 0, 'f', 3);
    if (outcome.last)
        show_result(state, *outcome.last, charset);
    else
        show_warnings(state, {}, charset);
    if (outcome.ran > 0 && may_change_names(script))
        refresh_names(state);
    if (outcome.error.empty() && !outcome.stopped) {
        state.com->clear_error();
        state.run_status->setText(QStringLiteral("%1 statements ran").arg(outcome.ran) + figures);
        remember(state, script);
        return;
    }
    state.run_status->setText((outcome.stopped ? QStringLiteral("stopped: %1 of %2 statements ran")
                                               : QStringLiteral("%1 of %2 statements ran"))
                                  .arg(outcome.ran)
                                  .arg(total) +
                              figures);
    if (outcome.error.empty())
        return; // stopped between two statements: nothing failed
    const std::size_t failed = std::min(outcome.ran, total - 1);
    const Placed& where = placed[failed];
    const QString error = run_error_text(outcome.error, charset);
    state.dialogs->error(
        QStringLiteral("error"),
        QStringLiteral("statement %1 (line %2): ").arg(failed + 1).arg(where.line + 1) +
            where.first_line + QStringLiteral("\n\n") + error);
    state.com->SendScintilla(QsciScintillaBase::SCI_GOTOPOS,
                             static_cast<unsigned long>(where.begin));
    mark_error_place(state.com, error, where.line);
}

} // namespace

void run_current_statement(AppState& state) {
    if (!ready_to_run(state))
        return;
    SqlEditor* editor = state.com;
    const std::string text = editor->utf8_text();
    std::size_t from = 0, to = text.size();
    const bool selected = editor->selection_offsets(from, to);
    const std::string_view piece = std::string_view(text).substr(from, to - from);
    const std::vector<db::Statement> all = db::split_statements(piece);
    // A selection: its one statement without the delimiter, else all of it.
    // No selection: the statement under the cursor.
    const db::Statement* statement = !selected ? db::statement_at(all, editor->cursor_offset())
                                     : all.size() == 1 ? &all.front()
                                                       : nullptr;
    std::size_t begin = from, end = to;
    if (statement) {
        begin = from + statement->begin;
        end = from + statement->end;
    } else if (!selected || all.empty()) {
        state.run_status->setText(QStringLiteral("no statement at the cursor: nothing ran"));
        return;
    }
    editor->flash(begin, end);
    run_text(state, from_utf8(std::string_view(text).substr(begin, end - begin)),
             editor->line_of(begin));
}

void run_script(AppState& state) {
    if (!ready_to_run(state))
        return;
    SqlEditor* editor = state.com;
    const std::string text = editor->utf8_text();
    const std::vector<db::Statement> all = db::split_statements(text);
    if (all.empty()) {
        state.run_status->setText(QStringLiteral("no statements to run"));
        return;
    }
    const std::string charset = state.user_db->charset_name();
    std::vector<std::string> encoded;
    std::vector<Placed> placed;
    encoded.reserve(all.size());
    placed.reserve(all.size());
    for (const db::Statement& s : all) {
        const QString statement = from_utf8(s.text(text));
        std::optional<std::string> bytes = encode_for_charset(statement, charset);
        if (!bytes) {
            state.dialogs->error(
                QStringLiteral("error"),
                QStringLiteral("statement %1 (line %2) holds characters that the connection's "
                               "character set (")
                        .arg(placed.size() + 1)
                        .arg(s.line + 1) +
                    QString::fromStdString(charset) +
                    QStringLiteral(") cannot represent; nothing was sent"));
            return;
        }
        encoded.push_back(std::move(*bytes));
        placed.push_back(
            {s.begin, static_cast<int>(s.line), statement.section(QLatin1Char('\n'), 0, 0)});
    }
    state.calls->run_script(
        state.user_db, std::move(encoded),
        [&state, script = editor_text(editor), placed = std::move(placed),
         charset](ScriptOutcome outcome) {
            finish_script(state, script, placed, charset, std::move(outcome));
        },
        state.table->width_table());
}

} // namespace sqlpane::ui
