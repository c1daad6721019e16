#pragma once

#include "ui/result_grid.h"

#include <QFrame>

namespace sqlpane::ui {

// The result area: a frame of fixed size holding the scrolling result table.
class Result_frame : public QFrame {
    Q_OBJECT
  public:
    static constexpr int frame_width = 1400;
    static constexpr int frame_height = 500;

    explicit Result_frame(QWidget* parent = nullptr);
    ResultGrid* table() const { return table_; }

  private:
    ResultGrid* table_;
};

} // namespace sqlpane::ui
