#pragma once

#include <QAccessibleWidget>
#include <QHash>

namespace sqlpane::ui {

class ResultGrid;

// The result table as assistive technology reads it: a table whose rows are
// the result's rows and whose column headers are the column names. Cells
// are made on demand, only those asked about, and kept until the next
// result, never one object per cell of a million rows.
class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit GridAccessible(ResultGrid* grid);
    ~GridAccessible() override;

    // Makes the grid answer through this class; once per program.
    static void install();

    void* interface_cast(QAccessible::InterfaceType type) override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    int columnCount() const override;
    int selectedColumnCount() const override;
    QList<int> selectedColumns() const override;
    QString rowDescription(int row) const override;
    int rowCount() const override;
    int selectedRowCount() const override;
    QList<int> selectedRows() const override;
    bool isColumnSelected(int column) const override;
    bool isRowSelected(int row) const override;
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // Row -1 is the column's header.
    QAccessibleInterface* cell(int row, int column) const;
    ResultGrid* grid() const;
    // How many cell objects exist now: what was asked about, not the result's size.
    qsizetype cells_made() const { return cells_.size(); }
    // A reset or a new result: every cell made so far goes.
    void forget_cells();
    // The grid's own row of a table row (past the row of names, if any).
    std::size_t grid_row(int row) const;

  private:
    bool has_names() const;
    mutable QHash<quint64, QAccessible::Id> cells_;
};

} // namespace sqlpane::ui
