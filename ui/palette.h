#pragma once

#include <QColor>

class QWidget;

// The colours the window's regions use beyond the theme's own.
namespace sqlpane::ui::colours {

inline const QColor window_background{"#252933"};
inline const QColor control{"#233b7a"};
inline const QColor accent{"#1f538d"};
inline const QColor text{"#dce4ee"};
inline const QColor row_even{"#2f3441"};
inline const QColor row_odd{"#3b4253"};
inline const QColor null_text{"#7f8899"};
// Laid over selected cells: light enough that the row colours show through.
inline const QColor selection{74, 144, 226, 96};
// Cells that hold the text being found.
inline const QColor found{214, 160, 40, 110};
// Cells changed and rows deleted or added, not yet applied; each also
// carries a mark at its left edge, so colour is not all that tells.
inline const QColor changed{90, 200, 120, 80};
inline const QColor deleted{220, 80, 80, 90};
inline const QColor edit_mark{"#e8c547"};
// The row an apply stopped at: nothing was applied.
inline const QColor failed{230, 60, 60, 120};
inline const QColor failed_mark{"#ff5a5a"};

} // namespace sqlpane::ui::colours

namespace sqlpane::ui {

// Gives a button or drop-down the window's control colour.
void paint_control(QWidget* widget);
// Gives the window or a region of it the window's background.
void paint_background(QWidget* widget);

} // namespace sqlpane::ui
