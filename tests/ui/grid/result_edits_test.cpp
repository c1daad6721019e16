// Whether a result can be edited, in the real window against the real
// server: the table and its key are looked up once the result is in, and
// the result area says in one line why it is read-only.
#include "tests/support/window.h"
#include "ui/grid/result_frame.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace sqlpane;
using test::Window;

namespace {

class ResultEditsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("redits");
        auto user = test::connect(scratch->name());
        for (const char* sql : {"create table orders (id int primary key, total int)",
                                "insert into orders values (1, 10), (2, 20)",
                                "create view big_orders as select * from orders where total > 15"})
            ASSERT_TRUE(user->execute(sql).status) << sql;
        w.connect_to(scratch->name());
    }
    ui::Result_frame* area() { return w.app().result_area(); }
    std::unique_ptr<test::ScratchDatabase> scratch;
    Window w;
};

} // namespace

TEST_F(ResultEditsTest, TheResultAreaSaysWhyAResultIsReadOnly) {
    struct Case {
        const char* sql;
        bool editable;
        std::string line;
    };
    const std::string db = scratch->name();
    const Case cases[] = {
        {"select * from orders", true, ""},
        {"select total from orders", false,
         "read-only: the result does not hold the primary key of " + db + ".orders"},
        {"select * from big_orders", false, "read-only: " + db + ".big_orders is a view"},
        {"select id, total * 2 as twice from orders", false,
         "read-only: twice is not a column of a table"},
        {"select total, id from orders where id = 2", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        w.run(QString::fromUtf8(c.sql));
        ASSERT_TRUE(QTest::qWaitFor([&] { return area()->edits()->target().has_value(); }, 10000));
        EXPECT_EQ(area()->edits()->target()->editable(), c.editable);
        EXPECT_EQ(area()->edit_line()->text().toStdString(), c.line);
        EXPECT_EQ(area()->edit_line()->isVisibleTo(area()), !c.line.empty());
    }
    // A statement without rows: nothing is looked up, and nothing is said.
    w.run("update orders set total = total + 1 where id = 1");
    QTest::qWait(100);
    EXPECT_FALSE(area()->edits()->target().has_value());
    EXPECT_TRUE(area()->edit_line()->text().isEmpty());
}
