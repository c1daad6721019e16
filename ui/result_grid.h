#pragma once

#include "db/rows.h"
#include "ui/cell_text.h"
#include "ui/grid_geometry.h"

#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QWidget>

#include <memory>

namespace sqlpane::ui {

// The result table: one widget that paints only the cells in view and
// scrolls both ways. The table sits `margin` pixels inside its scrollable
// content; the viewing area leaves `inset` pixels at the left and top, and a
// scrollbar shows only while the content overflows in its direction.
class ResultGrid : public QWidget {
    Q_OBJECT
  public:
    static constexpr int margin = 20;
    static constexpr int inset = 7;
    static constexpr int bar_space = 5;
    static constexpr int corner_radius = 25;

    explicit ResultGrid(QWidget* parent = nullptr);

    // A grid of exactly rows x columns: cell (i, j) shows value j of row i,
    // blank where there is none. The old result is freed here.
    void reset(db::Rows values, std::size_t rows, std::size_t columns);
    // What the fetch of a result to be shown here bounds its values with.
    db::WidthTable width_table() const { return GridGeometry::width_table(font()); }
    // Scrolls by whole units (negative: toward the top or the left).
    void scroll_units(int horizontal, int vertical);

    std::size_t row_count() const { return geometry_.row_count(); }
    std::size_t column_count() const { return geometry_.column_count(); }
    QString cell_text(std::size_t row, std::size_t column) const;
    bool cell_is_null(std::size_t row, std::size_t column) const;
    const GridGeometry& geometry() const { return geometry_; }

    QScrollBar* horizontal_bar() const { return horizontal_; }
    QScrollBar* vertical_bar() const { return vertical_; }
    QRect viewport_rect() const { return viewport_; }
    // Size of the scrollable content: the table and its margin on every side.
    QSize content_size() const;
    // One wheel unit: three lines.
    int scroll_unit() const { return 3 * geometry_.line_height(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void relayout();
    void paint_cells(const QRect& area);
    struct CellPainter {
        QPainter& painter;
        QFont font;
        QFont italic_font;
    };
    void paint_cell(CellPainter& cells, std::size_t row, std::size_t column, const QRect& rect);
    // The laid-out text of a cell, kept for the cells painted lately; null
    // for a blank cell.
    const QTextLayout* cell_layout(std::size_t row, std::size_t column, const QFont& font);
    static constexpr qsizetype max_cached_layouts = 4096;

    std::unique_ptr<db::Rows> values_; // held apart so CellText's reference survives a reset
    std::unique_ptr<CellText> text_;
    GridGeometry geometry_;
    QScrollBar* horizontal_;
    QScrollBar* vertical_;
    QRect viewport_;
    QHash<quint64, std::shared_ptr<QTextLayout>> layouts_;
};

} // namespace sqlpane::ui
