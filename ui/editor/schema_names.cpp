#include "ui/editor/schema_names.h"

#include "ui/database_calls.h"
#include "ui/editor/sql_editor.h"

#include <QPointer>
#include <QRegularExpression>

namespace sqlpane::ui {

void refresh_names(AppState& state) {
    if (!state.user_db || !state.com)
        return;
    QPointer<SqlEditor> editor = state.com;
    state.calls->run_background(
        state.user_db,
        "select table_name, column_name from information_schema.columns "
        "where table_schema = database() order by table_name, ordinal_position",
        [editor](db::Outcome names) {
            if (editor && names.status)
                editor->completion().set_names(names.rows());
        });
}

void refresh_words(AppState& state) {
    if (!state.user_db || !state.com)
        return;
    QPointer<SqlEditor> editor = state.com;
    state.calls->run_background(
        state.user_db,
        "select lower(word), 0 from information_schema.keywords "
        "where word regexp '^[a-z_][a-z0-9_]*$' union all "
        "select lower(function), 1 from information_schema.sql_functions "
        "where function regexp '^[a-z_][a-z0-9_]*$'",
        [editor](db::Outcome words) {
            if (!editor || !words.status)
                return;
            const db::Rows& rows = words.rows();
            QStringList keywords, functions;
            for (std::size_t r = rows.has_header() ? 1 : 0; r < rows.row_count(); ++r) {
                const std::string_view word = rows.cell(r, 0);
                const QString text = QString::fromUtf8(word.data(), qsizetype(word.size()));
                (rows.cell(r, 1) == "0" ? keywords : functions) << text;
            }
            functions.removeIf([&](const QString& f) { return keywords.contains(f); });
            editor->set_server_words(keywords, functions);
        });
}

bool may_change_names(const QString& sql) {
    static const QRegularExpression ddl(QStringLiteral("(^|;)\\s*(create|alter|drop|rename)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

} // namespace sqlpane::ui
