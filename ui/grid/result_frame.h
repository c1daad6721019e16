#pragma once

#include "ui/grid/result_grid.h"

#include <QFrame>
#include <QLabel>
#include <QStackedLayout>

namespace sqlpane::ui {

// The result area: a frame of fixed size (smaller on a small screen) holding the scrolling result
// table, or, while a statement runs, a line saying how far it has come.
class Result_frame : public QFrame {
    Q_OBJECT
  public:
    static constexpr int frame_width = 1400;
    static constexpr int frame_height = 500;

    explicit Result_frame(QWidget* parent = nullptr);
    // Its fixed size: frame_width by frame_height where the screen has room.
    void set_size(QSize size) { setFixedSize(size); }
    ResultGrid* table() const { return table_; }
    QLabel* progress_line() const { return progress_; }

    // The progress line in place of the table, which keeps its result; over
    // the table while its rows arrive.
    void show_progress(const QString& text);
    void show_table();

  private:
    ResultGrid* table_;
    QLabel* progress_;
    QStackedLayout* pages_;
};

} // namespace sqlpane::ui
