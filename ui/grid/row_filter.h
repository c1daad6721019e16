#pragma once

#include "db/rows.h"
#include "db/value_order.h"
#include "ui/grid/cell_match.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sqlpane::ui {

// What one column's filter field asks of its values: text the shown value
// holds (ignoring case), a comparison (`=v`, `!=v`, `<v`, `>v`, `<=v`,
// `>=v`: numeric for numbers, chronological for dates and times, else by the
// column's collation), `null` or `!null`. NULL passes only `null`, `!null`
// never, and a shown "NULL" holds text as find sees it.
struct FieldTest {
    enum class Op {
        contains,
        equal,
        not_equal,
        less,
        greater,
        less_equal,
        greater_equal,
        null,
        not_null
    };
    std::size_t column = 0;
    Op op = Op::contains;
    QString text;        // for contains
    std::string operand; // for a comparison, in the values' character set
};

// The test a field's text makes, or why it cannot be read ("amount: "abc"
// is not a number"). Empty text (or only spaces) makes none.
struct ParsedField {
    std::optional<FieldTest> test;
    QString error;
};
ParsedField parse_field(const db::Column& column, std::size_t index, const QString& text);

// Whether a text column's comparisons need its collation.
bool needs_collation(const FieldTest& test);

// All the tests together, for one thread: true when data row `row` passes
// every one. `orders[c]` orders column c's values.
class RowTest {
  public:
    RowTest(const db::Rows& rows, std::vector<FieldTest> tests, std::vector<db::ValueOrder> orders);
    bool operator()(std::size_t row) const;

  private:
    bool passes(const FieldTest& test, std::size_t row) const;

    const db::Rows& rows_;
    std::vector<FieldTest> tests_;
    std::vector<db::ValueOrder> orders_;
    std::vector<std::unique_ptr<CellMatch>> matches_; // per test, for contains
    std::size_t header_;
};

} // namespace sqlpane::ui
