/*
 * Takes the editor's text through three gates, a connection, its character set and the server's
 * answer; a failure at any of them shows one error dialog and leaves history and table as they
 * were.
 */
#include "ui/query_runner.h"

#include "ui/caption_combo.h"
#include "ui/diagnostics.h"
#include "ui/dialogs.h"
#include "ui/result_grid.h"
#include "ui/text_codec.h"

namespace sqlpane::ui {

void run_mi_code(AppState& state) {
    if (!state.user_db_check) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("connect to a database or create new one"));
        return;
    }
    const QString command = editor_text(state.com);
    const std::string charset = state.user_db->charset_name();
    const std::optional<std::string> encoded = encode_for_charset(command, charset);
    if (!encoded) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("the command holds characters that the connection's "
                                            "character set (") +
                                 QString::fromStdString(charset) +
                                 QStringLiteral(") cannot represent; nothing was sent"));
        return;
    }
    db::Outcome outcome = state.user_db->execute(*encoded);
    if (!outcome.status) {
        state.dialogs->error(QStringLiteral("error"), QString::fromStdString(outcome.error()));
        return;
    }
    // Back to 0, so that the next step up recalls the command just added.
    state.tracker = 0;
    state.prev_commands_list.append(command);
    state.prev_commands->set_choices(state.prev_commands_list);
    db::Rows& rows = outcome.rows();
    state.diagnostics->line(describe_rows(rows));
    if (!rows.empty()) {
        // Counted before the move below: arguments are evaluated in no fixed order, so the counts
        // could otherwise come from moved-from rows.
        const std::size_t count = rows.row_count(), columns = rows.column_count();
        state.table->reset(std::move(rows), count, columns);
    } else {
        // An empty result still gives the grid one cell, holding the message.
        state.table->reset(db::Rows::from_texts({{no_result_message}}), 1, 1);
    }
}

} // namespace sqlpane::ui
