/*
 * Turns the pending edits of a result into statements, shows them for confirmation, runs them on
 * the worker and brings the outcome back to the grid. apply_edits handles one result and hands
 * run_edits two callbacks: the first works on the database, the second updates the result, history
 * and status with what came back. settle_edits asks about results with pending edits and, on
 * apply, passes them to apply_each, which chains them through the `then` callback. The edits are
 * frozen before the question, and every later way out has to unfreeze them if the object still
 * lives.
 */
#include "ui/edit_apply.h"

#include "ui/database_calls.h"
#include "ui/dialogs.h"
#include "ui/editor/query_runner.h"
#include "ui/grid/result_edits.h"
#include "ui/grid/result_frame.h"
#include "ui/text_codec.h"

#include <QPointer>

namespace sqlpane::ui {
namespace {

// For messages only, so nothing is quoted: database shop and table orders give shop.orders.
QString table_name(const db::EditTarget& target) {
    return QString::fromStdString(target.database + "." + target.table);
}

// The pending edits of each result in turn, then `then`; a failure or a
// cancel ends the chain.
void apply_each(AppState& state, std::vector<QPointer<ResultEdits>> edits, std::size_t next,
                std::function<void()> then) {
    // Results that were destroyed or have nothing pending are stepped over here, because
    // apply_edits would return on them without calling `then` and the chain would stop.
    while (next < edits.size() && (!edits[next] || !edits[next]->has_pending()))
        ++next;
    if (next == edits.size()) {
        if (then)
            then();
        return;
    }
    // Taken before the list is moved into the lambda below.
    ResultEdits* current = edits[next];
    // With two results, the commit of the first calls apply_each with next = 1, and the commit of
    // the second calls it with next = 2, which runs the caller's `then`. Each result has its own
    // transaction, so a failure in the second leaves the first committed.
    apply_edits(state, current, [&state, edits = std::move(edits), next, then = std::move(then)] {
        apply_each(state, edits, next + 1, then);
    });
}

} // namespace

void apply_edits(AppState& state, ResultEdits* edits, std::function<void()> then) {
    // None of the early returns calls `then`: it stands for a commit, and nothing has run yet.
    if (!edits || !edits->has_pending() || !edits->target() || edits->frozen() ||
        state.calls->busy())
        return; // a second press while an apply runs starts nothing
    if (!state.user_db) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("connect to apply the changes; they are kept"));
        return;
    }
    if (state.tunnel && !state.tunnel->alive()) { // the edits wait for the new session
        if (state.reconnect_tunnel)
            state.reconnect_tunnel();
        return;
    }
    // The shared pointer goes into the worker's callback too, so the rows outlive the result if
    // that is closed meanwhile.
    const std::shared_ptr<const db::Rows> rows = edits->values();
    if (!rows)
        return;
    // Written, shown and run as the rows were read, whatever the session
    // has become since.
    const db::ReadWith read = rows->read_with();
    const db::LiteralStyle style = db::literal_style(read);
    const std::string& charset = style.charset;
    std::vector<db::EditStatement> statements = edits->statements(style);
    if (statements.empty())
        return;
    // Decoded for the dialog and the history only; the worker runs the undecoded `statements`.
    QStringList shown;
    for (const db::EditStatement& s : statements)
        shown << decode_from_charset(s.sql, charset);
    const db::EditTarget target = *edits->target();
    const QString summary = edits->summary();
    // The result may be destroyed while the question is open. The QPointer then reads null, where
    // `edits` would dangle.
    QPointer<ResultEdits> self(edits);
    // Frozen from the question on: a second press (a double click queues
    // two) asks nothing and runs nothing, and nothing changes the edits
    // while their statements are shown.
    edits->set_frozen(true);
    const bool confirmed = state.dialogs->confirm_statements(
        QStringLiteral("apply changes"),
        summary + QStringLiteral(" in ") + table_name(target) +
            QStringLiteral(": these statements run in one transaction, and nothing is applied "
                           "unless each finds the row as it was read"),
        shown, QStringLiteral("apply"));
    if (!self)
        return;
    if (!confirmed) {
        self->set_frozen(false);
        return;
    }
    // Drops the mark of an earlier failed try before the new one starts.
    edits->mark_failed(std::nullopt);
    // The worker's callback gets copies of all it needs, with pending() and read_again() evaluated
    // here, so it never touches `edits` itself.
    const bool started = state.calls->run_edits(
        state.user_db,
        [statements, target, rows, read, pending = edits->pending(), again = edits->read_again(),
         style](db::User& user, db::Stop& stop) {
            db::Applied applied;
            // The user's session may hide the table behind a temporary one;
            // the apply's own session never sees it.
            applied.message = db::temporary_table_hides(user, target, read);
            if (!applied.message.empty())
                return applied;
            std::string why;
            std::shared_ptr<db::User> own = db::open_apply_session(user.login(), read, why);
            if (!own) {
                applied.message = why + ": nothing was applied";
                return applied;
            }
            // The stop refers to this session only while it is in use; it is reset below, before
            // `own` goes out of scope.
            stop.run_on(own);
            applied = db::apply_edits(*own, statements, &stop);
            if (applied.committed) {
                applied.again = db::read_again(*own, target, *rows, pending, style, &again);
                // The inserts come last: their ids are the last ones.
                const std::size_t added = pending.added.size();
                // With five ids and two added rows this takes the ids at index 3 and 4. It relies
                // on there being at least as many ids as added rows.
                const std::vector<std::uint64_t> ids(
                    applied.insert_ids.end() - std::ptrdiff_t(added), applied.insert_ids.end());
                applied.inserted = db::read_inserted(*own, target, *rows, pending, ids, style);
            }
            stop.run_on(nullptr);
            return applied;
        },
        [&state, self, statements, shown, summary, target, charset,
         then = std::move(then)](db::Applied applied) {
            // The result may be gone by now; the history entry, the status and `then` don't depend
            // on it.
            if (self)
                self->set_frozen(false);
            if (applied.committed) {
                if (self)
                    self->applied(applied.again, applied.inserted);
                // One entry, unless it is too long to be worth keeping.
                constexpr qsizetype most_kept = 8 * 1024 * 1024;
                // Counted in UTF-16 units, with 2 for the separator after each statement. The
                // limit is 8,388,608 units, about 16 MiB in memory.
                qsizetype length = 0;
                for (const QString& s : shown)
                    length += s.size() + 2;
                QString status = QStringLiteral("applied to ") + table_name(target) +
                                 QStringLiteral(": ") + summary;
                if (length <= most_kept)
                    remember(state, QStringLiteral("START TRANSACTION;\n") +
                                        shown.join(QStringLiteral(";\n")) +
                                        QStringLiteral(";\nCOMMIT;"));
                else
                    status += QStringLiteral(" (the statements are too long for the history)");
                state.run_status->setText(status);
                if (then)
                    then();
                return;
            }
            // An index at or past the end names no statement, so no row is marked and only the
            // dialog tells of the failure. An insert numbers its row among the added ones, which
            // added_row() translates; other statements carry a row that can be marked directly.
            if (self && applied.failed < statements.size()) {
                const db::EditStatement& failed = statements[applied.failed];
                self->mark_failed(failed.kind == db::EditStatement::Kind::insert
                                      ? self->added_row(failed.row)
                                      : failed.row);
            }
            state.dialogs->error(QStringLiteral("error"),
                                 decode_from_charset(applied.message, charset));
        });
    // Nothing was started, so the callback that unfreezes won't come. Left frozen, the edits would
    // be turned away by the first check of the next apply.
    if (!started)
        edits->set_frozen(false);
}

bool settle_edits(AppState& state, std::function<void()> then) {
    const std::vector<ResultEdits*> pending = state.results->pending_edits();
    if (pending.empty())
        return true;
    QStringList what;
    for (const ResultEdits* e : pending)
        what << e->summary() + QStringLiteral(" in ") + table_name(*e->target());
    // The order matters: the indexes 0 and 1 are tested below, and cancel is last because that is
    // what Escape gives.
    const int choice = state.dialogs->choose(
        QStringLiteral("changes not applied"),
        what.join(QStringLiteral("; ")) +
            QStringLiteral(": not applied yet. Apply them, discard them, or cancel?"),
        {QStringLiteral("apply"), QStringLiteral("discard"), QStringLiteral("cancel")});
    // False although the user agreed, since the apply is only started here; `then` carries on
    // after the last commit.
    if (choice == 0) {
        apply_each(state, {pending.begin(), pending.end()}, 0, std::move(then));
        return false;
    }
    if (choice == 1) {
        for (ResultEdits* e : pending)
            e->discard();
        return true;
    }
    return false;
}

} // namespace sqlpane::ui
