#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace sqlpane::db {
class Rows;
}

namespace sqlpane::ui {

// What the editor offers to complete a word with: the server's keywords
// and functions, the current database's tables and views, and their
// columns. Matching is by prefix in any case; shorter names come first.
class Completion {
  public:
    Completion();

    // The tables and their columns, from rows of (table, column) as
    // information_schema.COLUMNS gives them.
    void set_names(const db::Rows& rows);
    std::size_t table_count() const { return tables_.size(); }
    // The server's own keywords and functions in place of the built-in ones.
    void set_keywords(const QStringList& words);

    // What fits `prefix`. With a `qualifier` (the name before a dot: a
    // table, or an alias that `aliases` maps to one), only that table's
    // columns; else keywords, functions, tables and every column.
    QStringList candidates(const QString& prefix, const QString& qualifier = {},
                           const QHash<QString, QString>& aliases = {}) const;

    // Aliases written in a statement: "from orders o", "join items as i".
    static QHash<QString, QString> aliases_in(const QString& statement);

    // A name as it can be written in a statement: as it is when it is one
    // word of letters, digits, _ and $ (not digits alone), else in
    // backquotes, each backquote inside doubled; always in backquotes when
    // `quoted` (the user opened one).
    static QString as_written(const QString& name, bool quoted = false);

  private:
    struct Word {
        QString lower, shown;
        bool keyword = false; // takes the case the user typed
        bool operator<(const Word& other) const { return lower < other.lower; }
    };
    static void add_matches(const std::vector<Word>& sorted, const QString& prefix,
                            QStringList& out, bool upper);
    std::vector<Word> words_;                  // keywords, functions, tables and columns, sorted
    QHash<QString, std::vector<Word>> tables_; // lower table name -> its columns, sorted
};

} // namespace sqlpane::ui
