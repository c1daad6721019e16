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
            if (editor && outcome.status)
                take(*editor, outcome.rows());
        });
}

} // namespace

void refresh_names(AppState& state) {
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
                       for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r) {
                           const std::string_view word = rows.cell(r, 0);
                           const QString text =
                               QString::fromUtf8(word.data(), qsizetype(word.size()));
                           (rows.cell(r, 1) == "0" ? keywords : functions) << text;
                       }
                       functions.removeIf([&](const QString& f) { return keywords.contains(f); });
                       editor.set_server_words(keywords, functions);
                   });
}

void look_up_collations(AppState& state, const std::vector<db::Column>& columns,
                        std::function<void(std::vector<std::string>)> done) {
    if (!state.user_db) {
        done(std::vector<std::string>(columns.size()));
        return;
    }
    // The names come in the connection's character set; utf8 of any kind
    // is read as utf8mb4.
    std::string charset = state.user_db->charset_name();
    if (charset.rfind("utf8", 0) == 0 || charset.empty())
        charset = "utf8mb4";
    std::string where;
    for (const db::Column& c : columns) {
        if (c.table.empty() || c.origin.empty())
            continue;
        where += std::string(where.empty() ? "" : " or ") +
                 "(table_schema = " + db::hex_text_literal(c.database, charset) +
                 " and table_name = " + db::hex_text_literal(c.table, charset) +
                 " and column_name = " + db::hex_text_literal(c.origin, charset) + ")";
    }
    if (where.empty()) {
        done(std::vector<std::string>(columns.size()));
        return;
    }
    state.calls->run_background(state.user_db->login(), state.user_db->database(),
                                "select table_schema, table_name, column_name, collation_name "
                                "from information_schema.columns where " +
                                    where,
                                [columns, done = std::move(done)](db::Outcome outcome) {
                                    std::vector<std::string> names(columns.size());
                                    if (outcome.status) {
                                        const db::Rows& rows = outcome.rows();
                                        for (std::size_t r = 1; r < rows.row_count(); ++r)
                                            for (std::size_t c = 0; c < columns.size(); ++c)
                                                if (rows.cell(r, 0) == columns[c].database &&
                                                    rows.cell(r, 1) == columns[c].table &&
                                                    rows.cell(r, 2) == columns[c].origin &&
                                                    !rows.is_null(r, 3))
                                                    names[c] = std::string(rows.cell(r, 3));
                                    }
                                    done(std::move(names));
                                });
}

bool may_change_names(const QString& sql) {
    static const QRegularExpression ddl(QStringLiteral("(^|;)\\s*(create|alter|drop|rename)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

} // namespace sqlpane::ui
