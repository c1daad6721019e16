/*
 * Turns the text typed in a column's filter field into a test, then runs such tests on a result's
 * rows. parse_field yields a FieldTest or an error to show, with a comparison's operand already in
 * the column's character set, so cells can be compared as they are stored. RowTest takes the tests
 * with one order per column and judges a row at a time, stopping at the first test that fails.
 */
#include "ui/grid/row_filter.h"

#include "db/charset.h"
#include "db/date_literal.h"
#include "ui/text_codec.h"

#include <cstring>

namespace sqlpane::ui {
namespace {

// The operand as the column's values arrive: latin1 is the server's
// Windows-1252, so a typed € or Š is the byte the server would send.
std::optional<std::string> in_charset(const QString& text, unsigned charset) {
    return encode_for_charset(text, db::codec_of_charset(charset).name);
}

QString column_name(const db::Column& column) {
    return QString::fromUtf8(column.name.data(), qsizetype(column.name.size()));
}

} // namespace

ParsedField parse_field(const db::Column& column, std::size_t index, const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    FieldTest test;
    test.column = index;
    // The null words are looked for before signs and plain text, so a field holding just "null",
    // in any letter case, tests for NULL and never searches for the word.
    if (trimmed.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
        test.op = FieldTest::Op::null;
        return {test, {}};
    }
    if (trimmed.compare(QLatin1String("!null"), Qt::CaseInsensitive) == 0) {
        test.op = FieldTest::Op::not_null;
        return {test, {}};
    }
    // Tried in this order, so the two-character signs must stay ahead of the one-character ones:
    // with "<" first, "<=5" would read as less than "=5".
    static const struct {
        const char* sign;
        FieldTest::Op op;
    } signs[] = {{"!=", FieldTest::Op::not_equal},     {"<=", FieldTest::Op::less_equal},
                 {">=", FieldTest::Op::greater_equal}, {"=", FieldTest::Op::equal},
                 {"<", FieldTest::Op::less},           {">", FieldTest::Op::greater}};
    for (const auto& s : signs) {
        if (!trimmed.startsWith(QLatin1String(s.sign)))
            continue;
        const QString operand = trimmed.mid(qsizetype(std::strlen(s.sign))).trimmed();
        test.op = s.op;
        const std::optional<std::string> bytes = in_charset(operand, column.charset);
        if (!bytes)
            return {{},
                    column_name(column) + QStringLiteral(": \"") + operand +
                        QStringLiteral("\" has a character the connection's character set (") +
                        QString::fromStdString(db::codec_of_charset(column.charset).name) +
                        QStringLiteral(") does not have")};
        // A date, time or year as the server reads one: 2024-1-5 is 2024-01-05.
        const std::optional<std::string> value = db::comparable_operand(column, *bytes);
        test.operand = value.value_or(std::string());
        // This order only judges whether the operand can be read and words the error, so a default
        // collation will do; rows are compared with the orders given to RowTest.
        const db::ValueOrder order(column, db::Collation{});
        if (!value || !order.accepts(test.operand)) {
            const QString what = order.numeric() ? QStringLiteral("a number")
                                 : order.kind() == db::ValueOrder::Kind::time
                                     ? QStringLiteral("a time (h:mm:ss)")
                                     : QStringLiteral("a date or time");
            return {{},
                    column_name(column) + QStringLiteral(": \"") + operand +
                        QStringLiteral("\" is not ") + what};
        }
        return {test, {}};
    }
    test.text = text; // as typed: a trailing space is part of what is looked for
    return {test, {}};
}

bool needs_collation(const FieldTest& test) {
    return test.op != FieldTest::Op::contains && test.op != FieldTest::Op::null &&
           test.op != FieldTest::Op::not_null;
}

RowTest::RowTest(const db::Rows& rows, std::vector<FieldTest> tests,
                 std::vector<db::ValueOrder> orders)
    : rows_(rows), tests_(std::move(tests)), orders_(std::move(orders)),
      header_(rows.has_header() ? 1 : 0) {
    // Reads the member, as the parameter has been moved from. Tests other than a text search get a
    // null entry, so one index serves both vectors.
    for (const FieldTest& test : tests_)
        matches_.push_back(test.op == FieldTest::Op::contains
                               ? std::make_unique<CellMatch>(rows_, test.text)
                               : nullptr);
}

// `row` counts data rows: with a header, data row 0 is stored row 1. With no tests, every row
// passes.
bool RowTest::operator()(std::size_t row) const {
    for (std::size_t i = 0; i < tests_.size(); ++i) {
        const FieldTest& test = tests_[i];
        if (test.op == FieldTest::Op::contains) {
            if (!(*matches_[i])(row + header_, test.column))
                return false;
        } else if (!passes(test, row + header_)) {
            return false;
        }
    }
    return true;
}

bool RowTest::passes(const FieldTest& test, std::size_t row) const {
    const bool null = rows_.is_null(row, test.column);
    if (test.op == FieldTest::Op::null)
        return null;
    // Settled before any comparison, so a NULL cell fails != as well as =.
    if (null)
        return false;
    if (test.op == FieldTest::Op::not_null)
        return true;
    // Orders are found by column, not by the test's place in the list.
    const int c = orders_[test.column].compare(rows_.cell(row, test.column), test.operand);
    switch (test.op) {
    case FieldTest::Op::equal:
        return c == 0;
    case FieldTest::Op::not_equal:
        return c != 0;
    case FieldTest::Op::less:
        return c < 0;
    case FieldTest::Op::greater:
        return c > 0;
    case FieldTest::Op::less_equal:
        return c <= 0;
    // Only greater_equal is left: operator() handles contains, and both null tests have returned
    // above.
    default:
        return c >= 0;
    }
}

} // namespace sqlpane::ui
