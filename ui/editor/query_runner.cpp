/*
 * Carries a command from the editor to the server and brings its outcome back to the window.
 * run_text passes its checks in a fixed order (ready_to_run, settle_edits, the encoding) before
 * anything is sent. While the statement runs, rows can stream into state.results; at the end
 * finish_run takes either the failure path, which keeps what arrived, or the success path through
 * remember and show_result. The callbacks hold AppState by reference, so it has to outlive a call
 * in progress.
 */
#include "ui/editor/query_runner.h"

#include "ui/edit_apply.h"

#include "ui/caption_combo.h"
#include "ui/database_calls.h"
#include "ui/diagnostics.h"
#include "ui/dialogs.h"
#include "ui/editor/prompt.h"
#include "ui/editor/schema_names.h"
#include "ui/editor/sql_editor.h"
#include "ui/grid/result_frame.h"
#include "ui/grid/result_grid.h"
#include "ui/text_codec.h"

#include <QLocale>
#include <QRegularExpression>

namespace sqlpane::ui {
namespace {

// What the runner does once the statement has come back. `first_line`:
// the editor line the statement starts on, for marking an error's place.
void finish_run(AppState& state, const QString& command, const std::string& charset,
                db::Outcome outcome, int first_line) {
    // Done for failures too: statements ahead of the failing one may already have changed the
    // session.
    session_changed(state);
    if (!outcome.status) {
        // The empty list clears the count and tooltip that an earlier run left.
        show_warnings(state, {}, charset);
        state.run_status->clear();
        const QString error = run_error_text(outcome.error(), charset, tunnel_ended(state));
        // Results before the failure stay; rows that arrived stay, marked as incomplete.
        write_results(state, outcome.results);
        state.results->interrupt(outcome.results, error, command, dialog_error(state));
        state.dialogs->error(QStringLiteral("error"), error);
        mark_error_place(state.com, error, first_line);
        return;
    }
    state.com->clear_error();
    state.run_status->setText(run_status_text(command, outcome));
    if (may_change_names(command))
        refresh_names(state);
    // The failure branch has returned by now, so a failed command does not enter the history.
    remember(state, command);
    show_result(state, outcome, charset);
}

} // namespace

ResultGrid* message_table(AppState& state) {
    return state.results->single();
}

Result_frame::ShowError dialog_error(AppState& state) {
    return [&state](const QString& text) { state.dialogs->error(QStringLiteral("error"), text); };
}

void write_results(AppState& state, const std::vector<std::shared_ptr<db::Rows>>& results) {
    for (const auto& rows : results) {
        // The try sits inside the loop, so one result that cannot be described does not keep the
        // later ones from being written.
        try {
            state.diagnostics->line(describe_rows(*rows));
        } catch (const std::exception& e) {
            state.diagnostics->line(std::string("(the result could not be written out: ") +
                                    e.what() + ")");
        }
    }
}

void session_changed(AppState& state) {
    // The mode needs both a session and an editor; the session_moved callback below needs only the
    // session.
    if (state.user_db && state.com)
        state.com->set_sql_mode(state.user_db->mode());
    if (state.user_db && state.session_moved)
        state.session_moved();
}

void mark_error_place(SqlEditor* editor, const QString& error, int first_line) {
    // "… near 'the text' at line 3", counting from the statement's first line.
    static const QRegularExpression place(QStringLiteral("near '(.*)' at line (\\d+)"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = place.match(error);
    if (!m.hasMatch())
        return;
    const int line = first_line + m.captured(2).toInt() - 1;
    // The text may have been edited during the run, so the line named need not exist any more.
    if (line < 0 || line >= editor->lines())
        return;
    // The quoted text can run over several lines, but it is searched for in a single editor line,
    // so only its first line is used.
    const QString near = m.captured(1).section(QLatin1Char('\n'), 0, 0);
    const QString text = editor->text(line);
    const qsizetype at = near.isEmpty() ? -1 : text.indexOf(near);
    // mark_error adds the column to a byte position, so characters are converted to UTF-8 bytes:
    // with "é, x" and the error near "x", at is 3 and column is 4. Text that is empty or not found
    // gives column 0, the line's start.
    const int column = at < 0 ? 0 : static_cast<int>(text.left(at).toUtf8().size());
    editor->mark_error(line, column);
}

QString run_status_text(const QString& command, const db::Outcome& outcome) {
    // Matches only a command that is a rollback and nothing else: "ROLLBACK WORK;" does, "rollback
    // to a" does not.
    static const QRegularExpression rollback(QStringLiteral("^\\s*rollback\\s*(work\\s*)?;?\\s*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (rollback.match(command).hasMatch())
        return QStringLiteral(
            "nothing to roll back: every statement is committed when it succeeds");
    const QString took = QStringLiteral(" (%1 s)").arg(outcome.seconds, 0, 'f', 3);
    auto counted = [](std::uint64_t n, const char* one, const char* many) {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    if (outcome.affected_rows) {
        QString text = QStringLiteral("Query OK, ") +
                       counted(*outcome.affected_rows, "row", "rows") +
                       QStringLiteral(" affected") + took;
        // simplified() folds line breaks and runs of spaces in the server's note, which keeps the
        // status on one line.
        if (!outcome.info.empty())
            text +=
                QStringLiteral(" \u00b7 ") +
                QString::fromUtf8(outcome.info.data(), qsizetype(outcome.info.size())).simplified();
        return text;
    }
    // Tested ahead of the case of several results, so a cut result reports its full total: 500
    // rows of which 100 were kept read "500 rows in set", the time, then "100 kept".
    if (const auto& kept = outcome.kept_only)
        return counted(kept->total, "row", "rows") + QStringLiteral(" in set") + took +
               QStringLiteral(" \u00b7 %1 kept").arg(kept->kept);
    // Several results share one line: two results of 3 and 4 rows give "2 results" and "7 rows in
    // set".
    if (outcome.results.size() > 1) {
        std::uint64_t rows = 0;
        for (const auto& result : outcome.results)
            rows += result->data_row_count();
        return QStringLiteral("%1 results · ").arg(outcome.results.size()) +
               counted(rows, "row", "rows") + QStringLiteral(" in set") + took;
    }
    return counted(outcome.rows().data_row_count(), "row", "rows") + QStringLiteral(" in set") +
           took;
}

QString run_error_text(const std::string& error, const std::string& charset, bool ended_tunnel) {
    QString text = decode_from_charset(error, charset);
    // These two codes mean the connection is gone. The space after the number keeps a longer code
    // with the same first digits from matching.
    if (!error.starts_with("ERROR 2006 ") && !error.starts_with("ERROR 2013 "))
        return text;
    if (ended_tunnel) // the next run starts it again, and says so
        return text + QStringLiteral("\n\nthe SSH tunnel has ended: the statement may have run "
                                     "on the server before it did; the next run starts the "
                                     "tunnel again on a new session");
    // Nothing reconnects by itself: every later run would fail the same way.
    return text + QStringLiteral("\n\npress connect to open a new connection");
}

bool tunnel_ended(const AppState& state) {
    // A connection without a tunnel counts as not ended.
    return state.tunnel && !state.tunnel->alive();
}

bool show_in_table(AppState& state, db::Rows rows, std::size_t row_count,
                   std::size_t column_count) {
    try {
        message_table(state)->reset(std::move(rows), row_count, column_count);
        return true;
    } catch (const std::exception& e) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("the result cannot be shown: ") +
                                 QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void show_warnings(AppState& state, const std::vector<std::string>& warnings,
                   const std::string& charset) {
    QStringList texts;
    for (const std::string& w : warnings) {
        // The diagnostic line gets the bytes as they came; the tooltip needs them decoded from the
        // connection's character set.
        state.diagnostics->line(w);
        texts << decode_from_charset(w, charset);
    }
    const auto n = texts.size();
    state.warnings->setText(n == 0   ? QString()
                            : n == 1 ? QStringLiteral("1 warning")
                                     : QStringLiteral("%1 warnings").arg(n));
    state.warnings->setToolTip(texts.join(QLatin1Char('\n')));
}

// The busy test comes first, so that a press during a run neither closes an open completion list
// nor raises a dialog.
bool ready_to_run(AppState& state) {
    if (state.calls->busy())
        return false; // one call at a time: a press during a run starts nothing
    if (state.com && state.com->isListActive())
        state.com->cancelList(); // the run, not a completion, is what the key asked for
    if (!state.user_db_check) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("connect to a database or create new one"));
        return false;
    }
    if (tunnel_ended(state)) {
        // Noticed before anything is sent on a connection that has no way through.
        state.run_status->setText(QStringLiteral("not sent: the SSH tunnel had ended"));
        // This is the new start that run_error_text promises. The present run ends here whether or
        // not the callback is set.
        if (state.reconnect_tunnel)
            state.reconnect_tunnel();
        return false;
    }
    return true;
}

void remember(AppState& state, const QString& command) {
    // The drop-down is filled from the history, so the command has to be recorded before the
    // choices are read.
    state.history.record(command);
    state.history_file.append(command);
    state.prev_commands->set_choices(state.history.prev_commands_list());
}

void show_result(AppState& state, db::Outcome& outcome, const std::string& charset) {
    if (outcome.results.empty() && !outcome.rows().empty())
        outcome.results.push_back(outcome.shared_rows()); // rows made by hand, not fetched
    // A statement without any result still gets one line, describing its empty row set.
    write_results(state,
                  outcome.results.empty() ? std::vector{outcome.shared_rows()} : outcome.results);
    show_warnings(state, outcome.warnings, charset);
    // With nothing to show, the fixed message goes in as a table of one row and one column. The
    // false that show_in_table may return is dropped, since it has already raised its dialog.
    if (!outcome.results.empty())
        state.results->finish(outcome.results, dialog_error(state));
    else
        show_in_table(state, db::Rows::from_texts({{no_result_message}}), 1, 1);
    // Comes last because the note belongs over the results just put in place.
    show_kept_only(state, outcome.kept_only);
}

void show_kept_only(AppState& state, const std::optional<db::Outcome::KeptOnly>& kept) {
    if (kept) {
        // Done on the server and committed: only the showing fell short.
        const QLocale english(QLocale::English);
        // Grouped the English way whatever the system's locale, to match the English sentence:
        // 12500 becomes "12,500".
        const QString first = english.toString(qulonglong(kept->kept)),
                      total = english.toString(qulonglong(kept->total));
        state.table->set_note(
            QStringLiteral("only the first %1 of %2 rows are kept").arg(first, total));
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("the statement completed and was committed; only the "
                                            "first %1 of its %2 rows could be kept: ")
                                     .arg(first, total) +
                                 QString::fromLocal8Bit(kept->why.c_str()));
    }
}

void run_mi_code(AppState& state) {
    // Asked here so that a press during a run does not copy the whole text; ready_to_run asks
    // again for callers that enter at run_text.
    if (state.calls->busy())
        return; // one call at a time: a press during a run starts nothing
    run_text(state, editor_text(state.com), 0);
}

void run_text(AppState& state, const QString& command, int first_line) {
    // The continuation given to settle_edits below enters this function from the top, so the
    // checks are made afresh then: the connection may have changed in the meantime.
    if (!ready_to_run(state))
        return;
    // A new result takes the place of every result shown, and of their edits.
    if (!settle_edits(state,
                      [&state, command, first_line] { run_text(state, command, first_line); }))
        return;
    // Copied and handed to the callback, so the outcome is decoded with the same character set the
    // command was encoded in, even if the statement changes the session's.
    const std::string charset = state.user_db->charset_name();
    std::optional<std::string> encoded = encode_for_charset(command, charset);
    if (!encoded) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("the command holds characters that the connection's "
                                            "character set (") +
                                 QString::fromStdString(charset) +
                                 QStringLiteral(") cannot represent; nothing was sent"));
        return;
    }
    // Reached only when every check has passed, and placed ahead of the call because rows may
    // stream into these results before the outcome arrives.
    state.results->begin_run();
    // The first callback takes the finished outcome, the last one takes rows while the statement
    // still runs. Both own a copy of the command, as the editor's text may change meanwhile.
    state.calls->run_statement(
        state.user_db, std::move(*encoded),
        [&state, command, charset, first_line](db::Outcome outcome) {
            finish_run(state, command, charset, std::move(outcome), first_line);
        },
        state.table->width_table(),
        [&state, command](std::shared_ptr<const db::Rows> rows) {
            state.results->stream(std::move(rows), command);
        });
}

} // namespace sqlpane::ui
