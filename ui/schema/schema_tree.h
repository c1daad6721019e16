#pragma once

#include "ui/schema/name_filter.h"
#include "ui/schema/schema_model.h"

#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

namespace sqlpane::ui {

// The schema tree and its filter field. It knows nothing of connections or
// runs: the window reads nodes through the model and acts on the signals.
class SchemaTree : public QWidget {
    Q_OBJECT
  public:
    explicit SchemaTree(QWidget* parent = nullptr);

    SchemaModel* model() const { return model_; }
    QTreeView* view() const { return view_; }
    QLineEdit* filter() const { return filter_; }
    // The node the user is on (nullptr: none).
    const SchemaModel::Node* current_node() const;
    // The database a node is in, as the server sent its name.
    static std::string database_of(const SchemaModel::Node& node);

  signals:
    // Enter or a double click on a table or a view, or "select rows".
    void select_rows(const sqlpane::ui::SchemaModel::Node* object);
    void show_create(const sqlpane::ui::SchemaModel::Node* object);
    void count_rows(const sqlpane::ui::SchemaModel::Node* object);
    void insert_name(const sqlpane::ui::SchemaModel::Node* node);
    void drop(const sqlpane::ui::SchemaModel::Node* object);
    void hide_requested();
    // Escape, or "stop reading", while nodes are read.
    void stop_requested();
    // The filter's text, once typing pauses, to be looked for on the server.
    void search_requested(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void open(const QModelIndex& index);
    void show_matches();
    void show_menu(QPoint at);

    SchemaModel* model_;
    NameFilter* proxy_;
    QLineEdit* filter_;
    QTreeView* view_;
    QTimer* pause_;
    bool matches_pending_ = false;
};

} // namespace sqlpane::ui
