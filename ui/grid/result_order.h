#pragma once

#include "db/row_order.h"
#include "ui/grid/result_grid.h"
#include "ui/grid/row_filter.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sqlpane::ui {

// Sorting and filtering the rows of the result a grid shows, on threads of
// their own: the grid shows a sort once it is done (its progress meanwhile
// in the grid's note line, Escape stopping it with the view as it was), and
// a filter's rows as they are found. The sort's keys are the columns' names
// clicked; the filter is one text per column, all of them together.
class ResultOrder : public QObject {
    Q_OBJECT
  public:
    static constexpr int tick_ms = 100; // how often progress and found rows are shown

    // How one text column orders, as a lookup found it: its collation, and
    // a line for the user where that is not the server's exact order
    // ("ordered as utf8mb4_general_ci: the server's utf8mb4_danish_ci
    // weights could not be read").
    struct ColumnCollation {
        std::size_t column = 0;
        db::Collation collation;
        QString note;
        std::optional<db::ValueOrder> sort; // where a sort orders otherwise (ENUM, SET)
    };
    using Collations = std::vector<ColumnCollation>;
    // Finds how the columns named order (their table's collation, the
    // server's weights for it), answering on the window's thread.
    using CollationLookup =
        std::function<void(std::shared_ptr<const db::Rows>, std::vector<std::size_t>,
                           std::function<void(Collations)>)>;

    explicit ResultOrder(ResultGrid* grid);
    ~ResultOrder() override;

    void set_collation_lookup(CollationLookup lookup) { lookup_ = std::move(lookup); }
    // Where a sort's or filter's index goes past the threshold (the
    // environment's, as for results, unless set).
    void set_spill(db::SpillPolicy spill) { spill_ = std::move(spill); }
    // A column's name clicked: sorted ascending, then descending, then as
    // fetched. `add`: the column becomes (or cycles as) a further key.
    void sort_by(std::size_t column, bool add);
    // One text per column; the message for a field that cannot be read
    // (the rows then stay as they are), empty when every one can.
    QString set_filters(const QStringList& texts);
    QStringList filters() const { return texts_; }
    // Stops a sort (the view stays as it was) or a filter (the rows found
    // so far stay, with a note).
    void stop();
    bool busy() const { return job_ != Job::none; }

    bool sorted() const { return !keys_.empty(); }
    bool filtered() const { return !tests_.empty(); }
    // The rows shown and in all, and a line saying so: "1,234 of 10,000,000
    // rows, sorted by total".
    std::size_t shown_rows() const;
    std::size_t total_rows() const;
    QString summary() const;

    // The grid has new rows: every sort key, filter and job is dropped.
    void reset();

  signals:
    void changed();                      // the rows shown, their count or the keys changed
    void failed(const QString& message); // a sort or filter that could not be done

  private:
    enum class Job { none, collations, sorting, filtering };
    struct Key {
        std::size_t column;
        bool descending;
        bool operator==(const Key&) const = default;
    };
    // Forgets all when the grid no longer shows the rows ordered.
    void follow_grid();
    void stop_job();
    // Sorts, then filters, as the keys and tests now are.
    void start(bool resort);
    void start_sort();
    void start_filter();
    // Runs `work` on the job's thread, then `done` here if no later job came.
    void launch(Job job, std::function<void(db::OrderProgress&)> work, std::function<void()> done);
    void tick();
    // The order of each column, with its collation when known; `sorting`:
    // as a sort orders it (an ENUM by its members' numbers), else as a
    // filter's comparison does.
    std::vector<db::ValueOrder> orders(bool sorting = false) const;
    void show_marks();
    void filter_finished(bool stopped);
    QString rows_text(std::size_t n) const;

    QPointer<ResultGrid> grid_;
    std::shared_ptr<const db::Rows> rows_;
    CollationLookup lookup_;
    std::map<std::size_t, ColumnCollation> collations_; // found so far, by column
    std::vector<Key> keys_, shown_keys_;
    QStringList texts_;
    std::vector<FieldTest> tests_;
    std::shared_ptr<const db::RowOrder> sorted_; // every row by the keys; null: as fetched
    std::shared_ptr<db::RowOrder> filtered_;     // the rows passing the tests
    std::optional<std::pair<int, int>> unfiltered_scroll_;
    Job job_ = Job::none;
    std::thread worker_;
    std::shared_ptr<db::OrderProgress> progress_;
    quint64 generation_ = 0;
    QTimer ticks_;
    std::optional<db::SpillPolicy> spill_; // looked up at the first sort or filter
    const db::SpillPolicy& spill();
};

} // namespace sqlpane::ui
