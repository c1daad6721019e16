/*
 * Keeps sorted word lists and answers prefix lookups from them by binary search. words_ mixes
 * keywords, tables and columns, while tables_ holds the columns of each table for names after a
 * dot. set_keywords and set_names each replace their own share of words_, told apart by the
 * keyword flag, and sort again because add_matches depends on the order. The static helpers read
 * aliases from a statement and quote names without touching the lists.
 */
#include "ui/editor/completion.h"

#include "db/rows.h"
#include "ui/editor/sql_words.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace sqlpane::ui {
namespace {

QString from_bytes(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

Completion::Completion() {
    // The words are stored without lowering them, so the built-in lists must be in lower case for
    // add_matches to find them.
    for (const char* list : {builtin_keywords(), builtin_functions()})
        for (const QString& w :
             QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            words_.push_back({w, w, true});
    std::sort(words_.begin(), words_.end());
}

void Completion::set_keywords(const QStringList& words) {
    // Only keywords go; table and column names stay, so the two setters can be called in either
    // order.
    std::erase_if(words_, [](const Word& w) { return w.keyword; });
    for (const QString& w : words)
        words_.push_back({w.toLower(), w.toLower(), true});
    std::sort(words_.begin(), words_.end());
}

void Completion::set_names(const db::Rows& rows) {
    std::erase_if(words_, [](const Word& w) { return !w.keyword; });
    tables_.clear();
    // Row 0 is skipped when it holds the headings. Rows with fewer than two columns add nothing,
    // which leaves just the keywords.
    const std::size_t first = rows.has_header() ? 1 : 0;
    QSet<QString> columns_seen;
    for (std::size_t r = first; r < rows.row_count() && rows.column_count() >= 2; ++r) {
        const QString table = from_bytes(rows.cell(r, 0)), column = from_bytes(rows.cell(r, 1));
        const QString key = table.toLower();
        // Must be tested before tables_[key] below creates the entry. Tables that differ only in
        // case share one entry, shown in the first spelling met.
        if (!tables_.contains(key))
            words_.push_back({key, table, false});
        tables_[key].push_back({column.toLower(), column, false});
        // A column such as id may be in many tables but is offered once. The comparison is exact,
        // so Id and id are both kept.
        if (!columns_seen.contains(column)) {
            columns_seen.insert(column);
            words_.push_back({column.toLower(), column, false});
        }
    }
    std::sort(words_.begin(), words_.end());
    for (auto& columns : tables_)
        std::sort(columns.begin(), columns.end());
}

void Completion::add_matches(const std::vector<Word>& sorted, const QString& prefix,
                             QStringList& out, bool upper) {
    const QString lower = prefix.toLower();
    // All matches stand together from the first word not below the prefix: in scan, select, set,
    // show, the prefix "se" starts at select and stops at show. An empty prefix matches every
    // word.
    auto it = std::lower_bound(sorted.begin(), sorted.end(), Word{lower, {}, false});
    for (; it != sorted.end() && it->lower.startsWith(lower); ++it)
        out << (it->keyword && upper ? it->shown.toUpper() : it->shown);
}

// A qualifier that names no known table gives an empty list, not all words. The upper-case test
// also needs a letter in the prefix: "_1" equals its own upper case but leaves keywords lower.
QStringList Completion::candidates(const QString& prefix, const QString& qualifier,
                                   const QHash<QString, QString>& aliases) const {
    QStringList out;
    // A keyword takes the case of what was typed: SEL offers SELECT.
    const bool upper =
        !prefix.isEmpty() && prefix == prefix.toUpper() && prefix != prefix.toLower();
    if (!qualifier.isEmpty()) {
        QString table = qualifier.toLower();
        // Aliases are tried before table names, so an alias wins over a table of the same name.
        // The map's keys must be in lower case, as aliases_in makes them.
        if (const auto alias = aliases.constFind(table); alias != aliases.constEnd())
            table = alias->toLower();
        if (const auto found = tables_.constFind(table); found != tables_.constEnd())
            add_matches(*found, prefix, out, false);
    } else {
        add_matches(words_, prefix, out, upper);
    }
    // A name can be in the list twice, for instance as a table and as a column.
    out.removeDuplicates();
    // Stable, so names of equal length stay alphabetical: select, server, set becomes set, select,
    // server.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    return out;
}

QString Completion::as_written(const QString& name, bool quoted) {
    // order_2 stays as it is, 2024 becomes `2024`, and a`b becomes `a``b`. Characters from 0x80 up
    // count as letters, except those that need a surrogate pair.
    bool plain = !name.isEmpty(), digits_only = true;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool digit = u >= '0' && u <= '9';
        digits_only = digits_only && digit;
        plain = plain && (digit || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
                          u == '$' || (u >= 0x80 && !c.isSurrogate()));
    }
    if (plain && !digits_only && !quoted)
        return name;
    QString written = QStringLiteral("`");
    for (const QChar c : name) {
        written += c;
        if (c == QLatin1Char('`'))
            written += c;
    }
    return written + QLatin1Char('`');
}

QHash<QString, QString> Completion::aliases_in(const QString& statement) {
    static const QRegularExpression pattern(
        QStringLiteral(
            "\\b(?:from|join|update|into)\\s+`?([\\w$]+)`?(?:\\s+(?:as\\s+)?`?([\\w$]+)`?)?"),
        QRegularExpression::CaseInsensitiveOption);
    // The pattern takes whatever word follows the table as its alias: "from orders where id = 1"
    // captures "where", which this set rejects.
    static const QSet<QString> not_aliases = {
        QStringLiteral("where"),   QStringLiteral("join"),          QStringLiteral("on"),
        QStringLiteral("inner"),   QStringLiteral("left"),          QStringLiteral("right"),
        QStringLiteral("cross"),   QStringLiteral("group"),         QStringLiteral("order"),
        QStringLiteral("limit"),   QStringLiteral("set"),           QStringLiteral("values"),
        QStringLiteral("natural"), QStringLiteral("straight_join"), QStringLiteral("having"),
        QStringLiteral("union"),   QStringLiteral("window"),        QStringLiteral("using")};
    QHash<QString, QString> aliases;
    auto it = pattern.globalMatch(statement);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString alias = m.captured(2).toLower();
        if (!alias.isEmpty() && !not_aliases.contains(alias))
            aliases[alias] = m.captured(1);
    }
    return aliases;
}

} // namespace sqlpane::ui
