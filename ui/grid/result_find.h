#pragma once

#include "ui/grid/result_grid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace sqlpane::ui {

// Finding text in the cells of the result in view: a field at the result
// area's top edge. Matches (the cells' shown text holding the field's
// text, ignoring case) are marked; Enter or F3 goes to the next one and
// Shift+Enter or Shift+F3 to the one before, wrapping, in slices that never
// hold the window's thread for long; "12 of 3,456 matches" is counted on a
// thread of its own, started again at each keystroke. Escape closes it.
class ResultFind : public QWidget {
    Q_OBJECT
  public:
    static constexpr int slice_ms = 8; // the most one slice of a search takes

    explicit ResultFind(QWidget* parent = nullptr);
    ~ResultFind() override;

    void open();
    void close_find();
    // The table in view; a new one (or new rows in it) starts the count again.
    void set_grid(ResultGrid* grid);
    void next(bool backwards);
    // The rows in view were sorted or filtered, or more passed the filter:
    // counted again (and found again from the current cell when sorted).
    void view_changed();

    QLineEdit* field() const { return field_; }
    QLabel* count_line() const { return count_; }
    // Whether a search or a count is still going.
    bool busy() const { return searching_ || counting_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Place {
        std::size_t row = 0, column = 0;
        bool operator==(const Place&) const = default;
    };
    void text_changed();
    void step();
    void found(Place at);
    void start_count(std::optional<Place> current);
    void stop_count();
    void show_count();
    std::size_t first_data_row() const;
    // The rows searched: those of the grid whose values are in hand.
    std::size_t searched_rows() const;
    // The next cell in reading order (the one before, searching backwards),
    // wrapping past the last row to the first data row.
    void advance(Place& p, std::size_t rows, std::size_t columns);

    QLineEdit* field_;
    QLabel* count_;
    QPointer<ResultGrid> grid_;
    QTimer slices_;
    std::unique_ptr<CellMatch> match_; // over the grid's values, for the search
    std::shared_ptr<const db::Rows> rows_;
    std::shared_ptr<const db::RowOrder> order_; // the grid's, when the rows are sorted or filtered
    std::size_t counted_ = 0;                   // the rows the last count went through
    // The row of rows_ a grid row shows.
    std::size_t source(std::size_t row) const {
        return order_ && row > 0 ? (*order_)[row - 1] + 1 : row;
    }
    // The search under way: where it is, where it began, which way.
    bool searching_ = false, backwards_ = false, wrapped_ = false;
    Place at_, from_;
    std::optional<Place> current_; // the match shown
    // The count: the thread, its stop, and what it found.
    std::thread counter_;
    std::shared_ptr<std::atomic<bool>> stop_;
    bool counting_ = false;
    std::optional<std::uint64_t> total_, index_; // index_: the current match's, from 1
    quint64 generation_ = 0;
};

} // namespace sqlpane::ui
