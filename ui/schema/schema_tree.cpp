/*
 * Shows a filter field above a tree of the server's names and turns clicks, keys and menu choices
 * into signals; running statements is left to whoever connects to them. Data goes from the
 * SchemaModel through the NameFilter proxy to the view, so an index from the view is mapped to the
 * source before the model is asked for its node, and one from the model is mapped the other way.
 * Typing filters the names already read at once and asks for a server search after a pause, and
 * matches that arrive later are opened in batches. Nodes belong to the model and can vanish on a
 * new read.
 */
#include "ui/schema/schema_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

namespace sqlpane::ui {
namespace {

using Node = SchemaModel::Node;
using Kind = SchemaModel::Kind;
using Load = SchemaModel::Load;

// Takes null, so current_node() can be passed unchecked. The node's kind is tested first because
// `object` defaults to table even on nodes that are no objects.
bool has_rows(const Node* n) {
    return n && n->kind == Kind::object &&
           (n->object == db::ObjectKind::table || n->object == db::ObjectKind::view);
}

} // namespace

// The members are built in the header's order, which matters for proxy_: it needs model_ to exist.
SchemaTree::SchemaTree(QWidget* parent)
    : QWidget(parent), model_(new SchemaModel(this)), proxy_(new NameFilter(model_, this)),
      filter_(new QLineEdit(this)), view_(new QTreeView(this)) {
    setObjectName(QStringLiteral("schema_tree"));
    filter_->setObjectName(QStringLiteral("schema_filter"));
    filter_->setAccessibleName(QStringLiteral("filter names"));
    filter_->setPlaceholderText(QStringLiteral("filter names"));
    filter_->setClearButtonEnabled(true);
    view_->setObjectName(QStringLiteral("schema"));
    view_->setAccessibleName(QStringLiteral("schema"));
    view_->setModel(proxy_);
    view_->setHeaderHidden(true);
    view_->setUniformRowHeights(true); // 100,000 rows lay out at once
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter see the view's key presses before the view handles them itself.
    view_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(filter_);
    layout->addWidget(view_, 1);

    // Starting a running timer begins its interval anew: keys at 0, 100 and 200 ms give one search
    // at 450 ms, with the text the field holds then.
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(250);
    connect(pause_, &QTimer::timeout, this, [this] { emit search_requested(filter_->text()); });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // At once on the names read; on the server for the rest once typing pauses.
        proxy_->set_text(text);
        // Clearing the field takes effect without the pause, and the timer is stopped so that no
        // second request follows.
        if (text.isEmpty()) {
            pause_->stop();
            emit search_requested(text);
            // What a search found alone is read whole when opened again.
            view_->collapseAll();
            // collapseAll closed the connected database too, so it is opened again.
            for (int r = 0; r < proxy_->rowCount(); ++r)
                if (model_->node(proxy_->mapToSource(proxy_->index(r, 0)))->current)
                    view_->expand(proxy_->index(r, 0));
            return;
        }
        pause_->start();
        show_matches();
    });
    // A search inserts its matches one by one: opened once they are in.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
        // The flag gathers a burst: 500 insertions before the event loop runs again lead to one
        // show_matches call. It is cleared before that call, so rows inserted by the expanding can
        // ask for another pass. The text is tested again because the field may have been cleared
        // in between.
        if (!filter_->text().isEmpty() && !matches_pending_) {
            matches_pending_ = true;
            QTimer::singleShot(0, this, [this] {
                matches_pending_ = false;
                if (!filter_->text().isEmpty())
                    show_matches();
            });
        }
    });
    connect(view_, &QTreeView::activated, this, &SchemaTree::open);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { show_menu(view_->viewport()->mapToGlobal(at)); });
    connect(model_, &SchemaModel::current_ready, this, [this](const QModelIndex& index) {
        const QModelIndex shown = proxy_->mapFromSource(index);
        view_->expand(shown);
        view_->setCurrentIndex(shown);
    });
}

void SchemaTree::show_matches() {
    // Databases and their kinds open where their names are in the tree
    // already; opening one not read would read it, and typing reads nothing
    // (the server's search fills what was not read). Never a table's columns.
    const QAbstractItemModel* shown = view_->model();
    // Takes a proxy index. Nodes that are unread, being read or failed stay as they are.
    const auto open = [&](const QModelIndex& at) {
        const Load load = model_->node(proxy_->mapToSource(at))->load;
        if ((load == Load::read || load == Load::partial) && !view_->isExpanded(at))
            view_->expand(at);
    };
    // Walks the two upper levels as the proxy shows them. A read database with one partial and one
    // unread group has itself and the first group opened; the second stays shut.
    for (int d = 0; d < shown->rowCount(); ++d) {
        const QModelIndex database = shown->index(d, 0);
        open(database);
        for (int g = 0; g < shown->rowCount(database); ++g)
            open(shown->index(g, 0, database));
    }
}

// The pointer is the model's and ends with the node; to keep it longer, watch Node::alive as
// show_menu does.
const Node* SchemaTree::current_node() const {
    const QModelIndex at = view_->currentIndex();
    return at.isValid() ? model_->node(proxy_->mapToSource(at)) : nullptr;
}

// Climbs from the node itself, so a database gives its own name and a column that of the database
// above its table. The loop ends at a parentless node before testing its kind, since a root with
// the default kind would pass for a database. Empty when none is found.
std::string SchemaTree::database_of(const Node& node) {
    for (const Node* n = &node; n && n->parent; n = n->parent)
        if (n->kind == Kind::database)
            return n->raw;
    return {};
}

void SchemaTree::open(const QModelIndex& index) {
    const Node* n = model_->node(proxy_->mapToSource(index));
    if (has_rows(n))
        emit select_rows(n);
    else
        view_->setExpanded(index, !view_->isExpanded(index));
}

bool SchemaTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Escape is taken only while something is being read; otherwise it goes on to its usual
        // handling.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
            model_->reading()) {
            emit stop_requested();
            return true;
        }
        if (key->key() == Qt::Key_F5) {
            if (!key->isAutoRepeat()) // held, it reads once
                model_->refresh();
            return true;
        }
        // The key has no pointer position, so the menu opens at the middle of the current row.
        if (key->key() == Qt::Key_Menu) {
            show_menu(
                view_->viewport()->mapToGlobal(view_->visualRect(view_->currentIndex()).center()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The entries depend on the current node; `at` just places the menu. With no current node the
// general entries remain.
void SchemaTree::show_menu(QPoint at) {
    const Node* n = current_node();
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The node may be read anew while the menu is open: an action on a node
    // gone by then does nothing.
    const auto on = [this, menu, n](const QString& text, void (SchemaTree::*signal)(const Node*)) {
        // The weak pointer expires with the node, so `n` is not touched after that. Making it
        // reads n->alive, hence `on` may be called only where n is known not to be null.
        menu->addAction(text, this, [this, n, signal, alive = std::weak_ptr<int>(n->alive)] {
            if (!alive.expired())
                emit(this->*signal)(n);
        });
    };
    if (has_rows(n)) {
        on(QStringLiteral("select rows"), &SchemaTree::select_rows);
        on(QStringLiteral("count rows"), &SchemaTree::count_rows);
    }
    if (n && n->kind == Kind::object)
        on(QStringLiteral("show create"), &SchemaTree::show_create);
    if (n && !n->raw.empty()) {
        // The name is copied into the action, so this one works even if the node is gone by then.
        menu->addAction(QStringLiteral("copy name"), this,
                        [name = n->name] { QApplication::clipboard()->setText(name); });
        on(QStringLiteral("insert name"), &SchemaTree::insert_name);
    }
    if (n && (n->kind == Kind::object || n->kind == Kind::database))
        on(QStringLiteral("drop\u2026"), &SchemaTree::drop);
    menu->addSeparator();
    // Text after the tab is only shown as a shortcut; Esc and F5 themselves are handled in
    // eventFilter, so change both together.
    if (model_->reading())
        menu->addAction(QStringLiteral("stop reading\tEsc"), this, &SchemaTree::stop_requested);
    menu->addAction(QStringLiteral("read again\tF5"), model_, &SchemaModel::refresh);
    menu->addAction(QStringLiteral("hide the schema\tF9"), this, &SchemaTree::hide_requested);
    menu->popup(at);
}

} // namespace sqlpane::ui
