/*
 * Joins the schema tree to the session: it gives the model its means to run, stop and decode
 * reads, and answers the tree's signals. Reads go to run_background on the schema lane with the
 * session's login and database, while select, count and drop go through run_text as the user's own
 * statements and do nothing when a call is busy. Names stay in the connection's bytes until they
 * are quoted, and are decoded when they become text. The callbacks hold a reference to the
 * AppState and look up user_db when they run, so a new session needs no new wiring, but the state
 * must outlive them.
 */
#include "ui/schema_calls.h"

#include "db/sql_literals.h"
#include "ui/database_calls.h"
#include "ui/dialogs.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/sql_editor.h"
#include "ui/schema/schema_tree.h"
#include "ui/text_codec.h"

#include <QRegularExpression>

#include <algorithm>

namespace sqlpane::ui {
namespace {

using Node = SchemaModel::Node;

// `db`.`name` in the connection's character set, as text to run; nullopt
// when a name cannot be written safely there.
std::optional<QString> qualified(const AppState& state, const Node& node) {
    // Reads user_db unchecked, so callers test for a session first. Both names are quoted as bytes
    // in the connection's character set, joined, and decoded once; if either fails, there is no
    // result at all.
    const std::string charset = state.user_db->charset_name();
    const std::optional<std::string> database =
        db::quote_name(SchemaTree::database_of(node), charset);
    const std::optional<std::string> name = db::quote_name(node.raw, charset);
    if (!database || !name)
        return std::nullopt;
    return decode_from_charset(*database + "." + *name, charset);
}

// The word that follows "drop" in a statement. The switch has no default, so a compiler can warn
// when a kind is added; the last return serves values outside the list.
const char* keyword(db::ObjectKind kind) {
    switch (kind) {
    case db::ObjectKind::table:
        return "table";
    case db::ObjectKind::view:
        return "view";
    case db::ObjectKind::procedure:
        return "procedure";
    case db::ObjectKind::function:
        return "function";
    case db::ObjectKind::trigger:
        return "trigger";
    case db::ObjectKind::event:
        return "event";
    }
    return "table";
}

} // namespace

// A name as one would type it in a statement: orders stays bare, while 2024 and my table do not
// fit the pattern and get backquotes. A backquote inside is doubled, so a`b becomes `a``b`.
QString typed_name(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (plain.match(name).hasMatch())
        return name;
    return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QStringLiteral("``")) +
           QLatin1Char('`');
}

// Sets the model's callbacks first, then connects the signals. The lambdas run long after this
// returns, so they copy local helpers and pointers and take only `state` by reference.
void wire_schema(AppState& state, SchemaTree* tree) {
    SchemaModel* model = tree->model();
    model->set_run([&state](std::function<void(db::User*, const std::string&)> work,
                            std::function<void()> done) {
        // Without a session both functions run right here: `work` learns the reason through its
        // null user, and `done` is still called, so that the model's count of reads under way
        // comes down again.
        if (!state.user_db) {
            work(nullptr, "not connected");
            return done();
        }
        state.calls->run_background(state.user_db->login(), state.user_db->database(),
                                    std::move(work), std::move(done), DatabaseCalls::Lane::schema);
    });
    model->set_stop([&state] { state.calls->stop_schema_reads(); });
    // Two steps are needed: the calls stop the work itself, and the model drops answers still to
    // come and marks the nodes that were waiting.
    QObject::connect(tree, &SchemaTree::stop_requested, tree, [&state, model] {
        state.calls->stop_schema_reads();
        model->stop_reads();
    });
    model->set_decoder([&state](const std::string& raw) {
        // Most names are ASCII, which every connection's character set keeps
        // as it is: 100,000 of them need no converter each.
        if (std::all_of(raw.begin(), raw.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
        // With no session there is no character set to ask for, so the bytes are taken as UTF-8.
        return state.user_db ? decode_from_charset(raw, state.user_db->charset_name())
                             : QString::fromUtf8(raw);
    });
    model->clear(QStringLiteral("connect to see the server's databases"));
    // Reads user_db untested, so it may be called only while a session is open; names_changed
    // below does its own test.
    state.session_moved = [&state, model] { model->set_current(state.user_db->database()); };
    state.names_changed = [&state, model] {
        if (state.user_db)
            model->refresh_database(state.user_db->database());
    };

    // A text that cannot be encoded becomes the empty string, which ends the model's search
    // instead of starting one.
    QObject::connect(
        tree, &SchemaTree::search_requested, tree, [&state, model](const QString& text) {
            if (!state.user_db)
                return;
            // A text the connection cannot carry matches no name it could send.
            model->search(
                encode_for_charset(text, state.user_db->charset_name()).value_or(std::string()));
        });
    const auto cannot = [&state](const Node& node) {
        state.dialogs->error(QStringLiteral("error"),
                             QStringLiteral("the name ") + node.name +
                                 QStringLiteral(" cannot be written safely in the connection's "
                                                "character set; nothing was sent"));
    };
    // `select <what> from db.t` run as the user's own statement; false when
    // nothing was started.
    const auto run_select = [&state, cannot](const Node& node, const QString& what) {
        // A statement of the user's own is not started on top of another; the request is dropped
        // without a message.
        if (!state.user_db || state.calls->busy())
            return false;
        const std::optional<QString> name = qualified(state, node);
        if (!name) {
            cannot(node);
            return false;
        }
        run_text(state, QStringLiteral("select ") + what + QStringLiteral(" from ") + *name, 0);
        // run_text's outcome is read from the calls: busy now means that the statement is under
        // way, as nothing was busy before.
        return state.calls->busy();
    };
    QObject::connect(tree, &SchemaTree::select_rows, tree,
                     [run_select](const Node* at) { run_select(*at, QStringLiteral("*")); });
    // Exact, and stoppable with Escape like any statement.
    QObject::connect(tree, &SchemaTree::count_rows, tree, [&state, run_select](const Node* at) {
        const Node& node = *at;
        // No estimate is asked for when the count itself did not start.
        if (!run_select(node, QStringLiteral("count(*)")))
            return;
        // Meanwhile the engine's estimate, from the tree's connection.
        auto estimate = std::make_shared<db::Read<std::optional<std::uint64_t>>>();
        // Database and table are copied because the node may be replaced before the work runs off
        // the window's thread. The shared `estimate` carries the answer from there to the second
        // function.
        state.calls->run_background(
            state.user_db->login(), state.user_db->database(),
            [estimate, database = SchemaTree::database_of(node),
             table = node.raw](db::User* user, const std::string& why) {
                *estimate = user ? db::estimate_rows(*user, database, table)
                                 : db::Read<std::optional<std::uint64_t>>::failure(why);
            },
            [&state, estimate] {
                // Once nothing is busy the count is over and an estimate would only cover its
                // result. The value is tested twice: the read may have failed, or it succeeded and
                // the engine had no figure.
                if (state.calls->busy() && estimate->value && *estimate->value)
                    state.run_status->setText(
                        QStringLiteral("counting\u2026 about %1 rows, as the engine estimates")
                            .arg(**estimate->value));
            },
            DatabaseCalls::Lane::schema);
    });
    // Inserts the decoded name without its database, then moves the focus so that typing goes on
    // in the editor.
    QObject::connect(tree, &SchemaTree::insert_name, tree, [&state](const Node* at) {
        const Node& node = *at;
        state.com->insert(typed_name(node.name));
        state.com->setFocus();
    });
    QObject::connect(tree, &SchemaTree::show_create, tree, [&state](const Node* at) {
        const Node& node = *at;
        if (!state.user_db)
            return;
        auto text = std::make_shared<db::Read<std::string>>();
        // Everything the read needs is copied out of the node here, since the node may be gone by
        // the time the work runs.
        const std::string database = SchemaTree::database_of(node);
        const std::string name = node.raw;
        const db::ObjectKind kind = node.object;
        state.calls->run_background(
            state.user_db->login(), state.user_db->database(),
            [text, database, name, kind](db::User* user, const std::string& why) {
                *text = user ? db::show_create(*user, database, name, kind)
                             : db::Read<std::string>::failure(why);
            },
            [&state, text] {
                // The session may have ended while the read was out, so it is tested again. A read
                // that was stopped ends without an error box.
                if (!state.user_db || (!text->value && text->error == "stopped"))
                    return; // (with the tree's other reads)
                const std::string charset = state.user_db->charset_name();
                if (!text->value) {
                    state.dialogs->error(QStringLiteral("error"),
                                         decode_from_charset(text->error, charset));
                    return;
                }
                // After what the editor holds, as one step the user can undo.
                state.com->move_to_end();
                state.com->beginUndoAction();
                // The line break is added only after existing text: an editor holding select 1
                // gets the new statement on the next line, an empty one starts with it. The
                // closing semicolon and line break leave room for the next statement.
                state.com->insert((state.com->text().isEmpty() ? QString() : QStringLiteral("\n")) +
                                  decode_from_charset(*text->value, charset) +
                                  QStringLiteral(";\n"));
                state.com->endUndoAction();
                state.com->move_to_end();
            },
            DatabaseCalls::Lane::schema);
    });
    QObject::connect(tree, &SchemaTree::drop, tree, [&state, cannot](const Node* at) {
        const Node& node = *at;
        if (!state.user_db || state.calls->busy())
            return;
        QString statement;
        // A database is named alone. qualified() would put its name twice, as in `shop`.`shop`,
        // because database_of gives a database its own name.
        if (node.kind == SchemaModel::Kind::database) {
            const std::optional<std::string> name =
                db::quote_name(node.raw, state.user_db->charset_name());
            if (!name)
                return cannot(node);
            statement = QStringLiteral("drop database ") +
                        decode_from_charset(*name, state.user_db->charset_name());
        } else {
            const std::optional<QString> name = qualified(state, node);
            if (!name)
                return cannot(node);
            // For a view v in shop this gives drop view `shop`.`v`.
            statement = QStringLiteral("drop ") + QLatin1String(keyword(node.object)) +
                        QLatin1Char(' ') + *name;
        }
        // The text shown is the very text that runs. The node is not used from here on, so it does
        // not matter if the tree is read anew while the question is open.
        if (!state.dialogs->confirm_statements(
                QStringLiteral("drop"),
                QStringLiteral("this statement runs on your connection and cannot be undone"),
                {statement}, QStringLiteral("drop")))
            return;
        run_text(state, statement, 0);
    });
}

} // namespace sqlpane::ui
