#pragma once

#include "ui/grid/result_grid.h"
#include "ui/grid/result_order.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace sqlpane::ui {

// A row of filter fields over the result in view, one over each column's
// name, and the count of the rows that pass ("1,234 of 10,000,000 rows").
// A field that cannot be read says why in place of the count, and the rows
// stay as they were. Closing the row clears the filter.
class FilterRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int typing_ms = 150; // a pause in typing that filters

    explicit FilterRow(QWidget* parent = nullptr);
    void set_target(ResultGrid* grid, ResultOrder* order);
    void open();
    void close_row();

    std::size_t field_count() const { return fields_.size(); }
    QLineEdit* field(std::size_t column) const { return fields_[column]; }
    QLabel* count_line() const { return count_; }
    // Keeps the right `pixels` of the row clear (the frame's toggle, and
    // the result's read-only line or apply and discard beside it).
    void keep_clear_right(int pixels);

  signals:
    void shown_changed(bool shown);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // One field per column of the result shown, holding the filter's texts.
    void build();
    // Each field over its column, as the grid is scrolled.
    void place();
    void apply();
    void show_count();

    QWidget* area_;
    QLabel* count_;
    std::vector<QLineEdit*> fields_;
    QPointer<ResultGrid> grid_;
    QPointer<ResultOrder> order_;
    std::shared_ptr<const db::Rows> built_for_;
    QString error_;
    QTimer due_;
};

} // namespace sqlpane::ui
