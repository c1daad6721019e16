// The schema tree in the real window against the sandbox server: each node
// read as it is opened, the filter, a table's rows on Enter, a drop asked
// first and followed by the tree, and the tree hidden across a restart.
#include "tests/support/window.h"
#include "ui/schema/schema_tree.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using Node = ui::SchemaModel::Node;

namespace {

struct SchemaWindow : ::testing::Test {
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("schema_tree");
        const std::string db = scratch->name();
        test::admin("create table " + db +
                    ".`odd name` (id int primary key, v varchar(10) not null comment 'the value', "
                    "key by_v (v))");
        test::admin("create table " + db +
                    ".child (id int, parent int, foreign key fk_parent (parent) references " + db +
                    ".`odd name` (id))");
        test::admin("create view " + db + ".shown as select id from " + db + ".`odd name`");
        test::admin("create procedure " + db + ".p() select 1");
    }
    ui::SchemaTree* tree() { return w->app().schema(); }
    ui::SchemaModel* model() { return tree()->model(); }
    // The node under `parent` whose name is `name`, once read; none under none.
    const Node* child(const Node* parent, const QString& name) {
        const Node* found = nullptr;
        if (!parent)
            return found;
        [[maybe_unused]] const bool seen = QTest::qWaitFor(
            [&] {
                for (const auto& c : parent->children)
                    if (c->name == name)
                        found = c.get();
                return found != nullptr;
            },
            20000);
        return found;
    }
    const Node* current_database() {
        const Node* root = model()->node({});
        return child(root, QString::fromStdString(scratch->name()));
    }
    // Opens a node as a click on its arrow does.
    void open(const Node* node) {
        ui::SchemaModel* m = model();
        if (m->canFetchMore(m->index_of(node)))
            m->fetchMore(m->index_of(node));
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<test::Window> w = std::make_unique<test::Window>();
};

} // namespace

TEST_F(SchemaWindow, EachNodeIsReadAsItIsOpenedWithKindsAndCounts) {
    // Before a connection it says so.
    ASSERT_EQ(model()->rowCount(), 1);
    EXPECT_EQ(model()->node(model()->index(0, 0))->name, "connect to see the server's databases");
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    const Node* db = current_database();
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->current);
    // The connected database is opened by itself: its kinds, with counts.
    const Node* tables = child(db, "Tables");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->count, 2u);
    EXPECT_EQ(child(db, "Views")->count, 1u);
    // The other kinds' counts follow the names.
    EXPECT_TRUE(QTest::qWaitFor([&] { return child(db, "Events")->count.has_value(); }, 20000));
    EXPECT_EQ(child(db, "Procedures")->count, 1u);
    EXPECT_EQ(child(db, "Events")->count, 0u);
    // Tables and views come with their database; the other kinds when opened.
    const Node* procedures = child(db, "Procedures");
    EXPECT_TRUE(procedures->children.empty());
    open(procedures);
    EXPECT_NE(child(procedures, "p"), nullptr);
    const Node* odd = child(tables, "odd name");
    ASSERT_NE(odd, nullptr);
    open(odd);
    const Node* v = child(odd, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->detail, "varchar(10) not null MUL \u2014 the value");
    const Node* indexes = child(odd, "Indexes");
    ASSERT_NE(indexes, nullptr);
    EXPECT_NE(child(indexes, "by_v"), nullptr);
    const Node* child_table = child(tables, "child");
    open(child_table);
    const Node* keys = child(child_table, "Foreign keys");
    ASSERT_NE(keys, nullptr);
    const Node* fk = child(keys, "fk_parent");
    ASSERT_NE(fk, nullptr);
    EXPECT_EQ(fk->detail,
              "(parent) \u2192 " + QString::fromStdString(scratch->name()) + ".odd name(id)");
    // A screen reader hears the kind with the name.
    EXPECT_EQ(model()->data(model()->index_of(odd), Qt::AccessibleTextRole).toString(),
              "table odd name");

    // The filter narrows what was read; a match keeps the nodes above it.
    tree()->filter()->setText("odd");
    QAbstractItemModel* shown = tree()->view()->model();
    QStringList names;
    for (QModelIndex at = shown->index(0, 0); at.isValid(); at = tree()->view()->indexBelow(at))
        names << at.data().toString().section(QLatin1Char(' '), 0, 0);
    EXPECT_TRUE(names.contains("odd")) << names.join(',').toStdString();
    EXPECT_FALSE(names.contains("child")) << names.join(',').toStdString();
    tree()->filter()->clear();
}

TEST_F(SchemaWindow, TheFilterFindsNamesInWhatWasNeverOpened) {
    test::ScratchDatabase other("schema_other");
    test::admin("create table " + other.name() + ".`needle_1%` (a int)");
    test::admin("create table " + other.name() + ".needlex1 (a int)");
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    ASSERT_NE(child(current_database(), "Tables"), nullptr);
    const Node* root = model()->node({});
    const Node* unopened = child(root, QString::fromStdString(other.name()));
    ASSERT_NE(unopened, nullptr);
    ASSERT_TRUE(unopened->children.empty());
    // A database whose name matches is shown and stays unread: typing reads
    // nothing by itself. A kind's label ("Tables") is no name and never matches.
    const auto shown_names = [&] {
        QStringList names;
        for (QModelIndex at = tree()->view()->model()->index(0, 0); at.isValid();
             at = tree()->view()->indexBelow(at))
            names << at.data().toString();
        return names;
    };
    tree()->filter()->setText(QString::fromStdString(other.name()));
    EXPECT_EQ(shown_names(), QStringList{QString::fromStdString(other.name())});
    EXPECT_EQ(unopened->load, ui::SchemaModel::Load::unread);
    tree()->filter()->setText("ables");
    EXPECT_FALSE(shown_names().join(',').contains("Tables"))
        << shown_names().join(',').toStdString();
    tree()->filter()->clear();
    // Typed: % and _ stand for themselves, on the server as in the tree.
    QTest::keyClicks(tree()->filter(), "needle_1%");
    const Node* tables = child(unopened, "Tables");
    ASSERT_NE(tables, nullptr);
    ASSERT_NE(child(tables, "needle_1%"), nullptr);
    EXPECT_EQ(tables->children.size(), 1u); // needlex1 is no match
    // Shown without a click: its database and kind opened for it.
    QAbstractItemModel* shown = tree()->view()->model();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QModelIndex at = shown->index(0, 0); at.isValid(); at = tree()->view()->indexBelow(at))
            if (at.data().toString().startsWith("needle_1%"))
                return true;
        return false;
    }));
    // Cleared: the group is read whole when opened again.
    tree()->filter()->clear();
    model()->fetchMore(model()->index_of(tables));
    EXPECT_NE(child(tables, "needlex1"), nullptr);
}

TEST_F(SchemaWindow, EscapeStopsASlowReadWhileTheWindowAnswers) {
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    const Node* db = current_database();
    ASSERT_NE(child(db, "Tables"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return child(db, "Events")->count.has_value(); }, 20000));
    // Routines are read from a table that another session holds locked.
    std::unique_ptr<db::User> locker = test::connect();
    ASSERT_TRUE(locker->execute("lock tables mysql.proc write").status);
    const Node* procedures = child(db, "Procedures");
    open(procedures);
    EXPECT_EQ(procedures->load, ui::SchemaModel::Load::reading);
    // The user's own statements run meanwhile.
    w->run("select 42");
    EXPECT_EQ(test::table_text(w->table()), (std::vector<std::string>{"42", "42"}));
    EXPECT_EQ(procedures->load, ui::SchemaModel::Load::reading);

    tree()->view()->setFocus();
    QTest::keyClick(tree()->view(), Qt::Key_Escape);
    EXPECT_EQ(procedures->load, ui::SchemaModel::Load::failed);
    EXPECT_EQ(procedures->error, "stopped");
    EXPECT_FALSE(model()->reading());
    // The server was told: nothing of the tree's waits on the lock any more
    // (other test processes' reads of routines may, while it is held).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const db::Outcome waiting =
                test::admin("select count(*) from information_schema.processlist where info like "
                            "'%information_schema.routines%' and info like '%" +
                            scratch->name() + "%' and id <> connection_id()");
            return waiting.status && waiting.rows().cell(1, 0) == "0";
        },
        20000));
    // And the tree reads on while the lock is still held.
    const Node* odd = child(child(db, "Tables"), "odd name");
    ASSERT_NE(odd, nullptr);
    open(odd);
    EXPECT_NE(child(odd, "v"), nullptr);
    ASSERT_TRUE(locker->execute("unlock tables").status);
    // F5 reads the tree again, the stopped node with it.
    QTest::keyClick(tree()->view(), Qt::Key_F5);
    const Node* again =
        child(child(model()->node({}), QString::fromStdString(scratch->name())), "Procedures");
    ASSERT_NE(again, nullptr);
    open(again);
    EXPECT_NE(child(again, "p"), nullptr);
}

TEST_F(SchemaWindow, EnterOnATableRunsItsSelectAndADropIsAskedFirst) {
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    const Node* tables = child(current_database(), "Tables");
    ASSERT_NE(tables, nullptr);
    open(tables);
    const Node* odd = child(tables, "odd name");
    ASSERT_NE(odd, nullptr);
    emit tree()->select_rows(odd);
    w->wait_idle();
    EXPECT_EQ(test::table_text(w->table()).at(0), "id|v");
    const QString select =
        "select * from `" + QString::fromStdString(scratch->name()) + "`.`odd name`";
    EXPECT_EQ(w->state().history.prev_commands_list().back(), select);

    emit tree()->count_rows(odd); // exact, as a statement of the user's
    w->wait_idle();
    EXPECT_EQ(test::table_text(w->table()), (std::vector<std::string>{"count(*)", "0"}));

    const Node* child_table = child(tables, "child");
    w->dialogs.answers = {false}; // cancelled: nothing runs
    emit tree()->drop(child_table);
    w->wait_idle();
    ASSERT_FALSE(w->dialogs.shown.empty());
    EXPECT_EQ(w->dialogs.shown.back().kind, "confirm");
    EXPECT_NE(w->dialogs.shown.back().message.find("drop table `" + scratch->name() + "`.`child`"),
              std::string::npos);
    EXPECT_EQ(tables->count, 2u);
    w->dialogs.answers = {true};
    emit tree()->drop(child_table);
    w->wait_idle();
    // The statement ran as the user's own, and the tree read the database again.
    const Node* db = current_database();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& c : db->children) // the groups are made anew
                if (c->name == "Tables" && c->count == 1u)
                    return true;
            return false;
        },
        20000));
}

TEST_F(SchemaWindow, ShowCreateGoesAfterTheEditorsTextAndUseMovesTheCurrentMark) {
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    const Node* db = current_database();
    const Node* views = child(db, "Views");
    ASSERT_NE(views, nullptr);
    const Node* shown = child(views, "shown");
    ASSERT_NE(shown, nullptr);
    w->editor()->setPlainText("select 1;");
    emit tree()->show_create(shown);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w->editor()->toPlainText().contains("CREATE ALGORITHM"); }, 20000));
    EXPECT_TRUE(w->editor()->toPlainText().startsWith("select 1;\nCREATE ALGORITHM"));
    w->editor()->undo(); // one step, as the user would take it back
    EXPECT_EQ(w->editor()->toPlainText(), "select 1;");

    w->run("use mysql");
    EXPECT_FALSE(db->current);
    EXPECT_TRUE(child(model()->node({}), "mysql")->current);
}

TEST_F(SchemaWindow, WhatTheUserMayNotSeeIsAbsent) {
    const test::ScratchUser limited("schema_limited", "pw1");
    limited.grant("select on `" + scratch->name() + "`.`odd name`");
    w->edit("username_db")->setText(QString::fromStdString(limited.login().user));
    w->edit("password_db")->setText("pw1");
    ASSERT_NO_FATAL_FAILURE(w->connect_to(scratch->name()));
    const Node* database = current_database();
    ASSERT_NE(database, nullptr);
    const Node* tables = child(database, "Tables");
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->count, 1u);
    EXPECT_NE(child(tables, "odd name"), nullptr);
}

TEST_F(SchemaWindow, HiddenStaysHiddenAfterARestart) {
    ASSERT_TRUE(tree()->isVisible()); // the 1920-pixel screen has room beside the result
    QTest::keyClick(&w->app(), Qt::Key_F9);
    EXPECT_FALSE(tree()->isVisible());
    w.reset();
    w = std::make_unique<test::Window>();
    QTest::qWait(50);
    EXPECT_FALSE(tree()->isVisible());
    w->app().show_schema(true);
    EXPECT_TRUE(tree()->isVisible());
}
