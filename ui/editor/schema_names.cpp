/*
 * Fetches what the editor's completion and colouring need from the server: table and column names,
 * and the server's own words. Both queries go through ask_for_editor, which runs them in the
 * background with the session's login and database, so they neither wait for nor disturb the
 * user's statement. The answer reaches the editor in a callback; may_change_names tells the query
 * runner when the names are worth asking for again.
 */
#include "ui/editor/schema_names.h"

#include "db/charset.h"
#include "db/sql_literals.h"
#include "ui/database_calls.h"
#include "ui/editor/sql_editor.h"

#include <QPointer>
#include <QRegularExpression>

namespace sqlpane::ui {
namespace {

// Runs `sql` on a connection of its own and hands its rows to the editor,
// if the statement succeeded and the editor is still there.
void ask_for_editor(AppState& state, std::string sql,
                    std::function<void(SqlEditor&, const db::Rows&)> take) {
    if (!state.user_db || !state.com)
        return;
    state.calls->run_background(
        state.user_db->login(), state.user_db->database(), std::move(sql),
        [editor = QPointer<SqlEditor>(state.com), take = std::move(take)](db::Outcome outcome) {
            // The QPointer turns null when the editor is destroyed before the answer comes. A
            // failed query is dropped silently, which leaves the editor the words it had.
            if (editor && outcome.status)
                take(*editor, outcome.rows());
        });
}

} // namespace

void refresh_names(AppState& state) {
    // Called before the query is started, so listeners hear of the change even when there is no
    // session or editor to ask for.
    if (state.names_changed)
        state.names_changed();
    ask_for_editor(
        state,
        "select table_name, column_name from information_schema.columns "
        "where table_schema = database() order by table_name, ordinal_position",
        [](SqlEditor& editor, const db::Rows& names) { editor.completion().set_names(names); });
}

void refresh_words(AppState& state) {
    ask_for_editor(state,
                   "select lower(word), 0 from information_schema.keywords "
                   "where word regexp '^[a-z_][a-z0-9_]*$' union all "
                   "select lower(function), 1 from information_schema.sql_functions "
                   "where function regexp '^[a-z_][a-z0-9_]*$'",
                   [](SqlEditor& editor, const db::Rows& rows) {
                       QStringList keywords, functions;
                       // Row 0 is skipped when it holds the column headings. The second column
                       // tells the two halves of the union apart: "0" for keywords, "1" for
                       // functions.
                       for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r) {
                           const std::string_view word = rows.cell(r, 0);
                           const QString text =
                               QString::fromUtf8(word.data(), qsizetype(word.size()));
                           (rows.cell(r, 1) == "0" ? keywords : functions) << text;
                       }
                       // A word in both lists stays a keyword only.
                       functions.removeIf([&](const QString& f) { return keywords.contains(f); });
                       editor.set_server_words(keywords, functions);
                   });
}

bool may_change_names(const QString& sql) {
    // Looks at the text alone: "select 1; drop table t" matches, and so does a string holding ";
    // drop ", which costs one needless refresh. The word boundary keeps out "created".
    static const QRegularExpression ddl(QStringLiteral("(^|;)\\s*(create|alter|drop|rename)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

} // namespace sqlpane::ui
