#include "ui/schema/name_filter.h"

namespace sqlpane::ui {

NameFilter::NameFilter(SchemaModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), model_(model) {
    setSourceModel(model);
}

void NameFilter::set_text(const QString& text) {
    if (text == match_.text())
        return;
    // A match deep down keeps the nodes above it; only while a text is
    // typed, else each row added would be looked at with every row below it.
    // (switched before the text changes: the pass it makes is then cheap)
    if (!text.isEmpty())
        setRecursiveFilteringEnabled(true);
    match_ = NameMatch(text);
    invalidateFilter();
    if (text.isEmpty())
        setRecursiveFilteringEnabled(false);
}

bool NameFilter::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
    if (match_.text().isEmpty())
        return true;
    const SchemaModel::Node* parent = model_->node(source_parent);
    const auto row = static_cast<std::size_t>(source_row);
    // Only names match: a kind's label ("Tables") or a message never does.
    return row < parent->children.size() && !parent->children[row]->raw.empty() &&
           match_(parent->children[row]->name);
}

} // namespace sqlpane::ui
