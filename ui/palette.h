#pragma once

#include <QColor>

// The colours the window's regions use beyond the theme's own.
namespace sqlpane::ui::colours {

inline const QColor window_background{"#252933"};
inline const QColor control{"#233b7a"};
inline const QColor accent{"#1f538d"};
inline const QColor text{"#dce4ee"};
inline const QColor row_even{"#2f3441"};
inline const QColor row_odd{"#3b4253"};
inline const QColor null_text{"#7f8899"};

} // namespace sqlpane::ui::colours
