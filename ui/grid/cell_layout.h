#pragma once

#include <QFont>
#include <QString>
#include <QTextLayout>

#include <memory>

namespace sqlpane::ui {

// The one routine that lays out a cell's text, used both to measure a row
// and to paint it, so the two always agree: the text on its own lines at its
// line breaks, wrapped past `wrap_width` at word boundaries or, inside a
// word, anywhere; every line centred.
std::unique_ptr<QTextLayout> lay_out(const QString& text, const QFont& font, int wrap_width);

// The laid-out text's height and its widest line.
int laid_out_height(const QTextLayout& layout);
int laid_out_width(const QTextLayout& layout);

} // namespace sqlpane::ui
