#pragma once

#include "ui/schema/name_match.h"
#include "ui/schema/schema_model.h"

#include <QSortFilterProxyModel>

namespace sqlpane::ui {

// Keeps the nodes whose names contain the filter's text, in any case, and
// the nodes above them. It reads the name from the node itself: a pass over
// 100,000 tables is then a few milliseconds, where a pattern matched against
// each row's data takes tens.
class NameFilter : public QSortFilterProxyModel {
  public:
    NameFilter(SchemaModel* model, QObject* parent);
    void set_text(const QString& text);

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    const SchemaModel* model_;
    NameMatch match_;
};

} // namespace sqlpane::ui
