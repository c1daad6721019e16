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

bool may_change_names(const QString& sql) {
    static const QRegularExpression ddl(QStringLiteral("(^|;)\\s*(create|alter|drop|rename)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ddl.match(sql).hasMatch();
}

} // namespace sqlpane::ui
