/*
 * Gives a Qt item view the server's databases, their groups of objects and the tables' columns,
 * indexes and keys as a tree that is read piece by piece as nodes are opened. Opening a node goes
 * from fetchMore() to read(), which hands the queries to launch(); the rows come later through
 * fill(), or an error through fail(). Nodes own their children and point back at the parent; a
 * model index carries the node's address. Answers can arrive late, so three guards drop stale
 * ones: round_ after a stop, a node's alive token for that node, and search_ for a search.
 */
#include "ui/schema/schema_model.h"

#include "db/user.h"

#include <QFont>

#include <QMimeData>
#include <algorithm>

namespace sqlpane::ui {
namespace {

// The groups under a database stand in this order, and search() finds a group by its kind's enum
// value, so the order must match the enum's.
constexpr db::ObjectKind kinds[] = {db::ObjectKind::table,     db::ObjectKind::view,
                                    db::ObjectKind::procedure, db::ObjectKind::function,
                                    db::ObjectKind::trigger,   db::ObjectKind::event};

using Node = SchemaModel::Node;
using Kind = SchemaModel::Kind;

// The parent is left unset: fill() sets it for the children it is given, and code that nests nodes
// deeper sets it by hand.
std::unique_ptr<Node> make(Kind kind, std::string raw, QString name, QString detail = {}) {
    auto node = std::make_unique<Node>();
    node->kind = kind;
    node->raw = std::move(raw);
    node->name = std::move(name);
    node->detail = std::move(detail);
    return node;
}

// Where a node sits, by names from its database down: enough to run its read.
struct Place {
    std::string database, object;
};

// Climbs the parent links and copies the raw names met: a column of table t in database d gives
// {d, t}. The root gives an empty database name, by which read() knows it.
Place place_of(const Node& node) {
    Place p;
    for (const Node* n = &node; n && n->parent; n = n->parent) { // the root names nothing
        if (n->kind == Kind::database)
            p.database = n->raw;
        else if (n->kind == Kind::object)
            p.object = n->raw;
    }
    return p;
}

} // namespace

bool Node::expandable() const {
    switch (kind) {
    case Kind::database:
    case Kind::group:
    case Kind::section:
        return true;
    case Kind::object:
        return object == db::ObjectKind::table || object == db::ObjectKind::view;
    default:
        return false;
    }
}

QString kind_name(db::ObjectKind kind, bool plural) {
    switch (kind) {
    case db::ObjectKind::table:
        return plural ? QStringLiteral("Tables") : QStringLiteral("table");
    case db::ObjectKind::view:
        return plural ? QStringLiteral("Views") : QStringLiteral("view");
    case db::ObjectKind::procedure:
        return plural ? QStringLiteral("Procedures") : QStringLiteral("procedure");
    case db::ObjectKind::function:
        return plural ? QStringLiteral("Functions") : QStringLiteral("function");
    case db::ObjectKind::trigger:
        return plural ? QStringLiteral("Triggers") : QStringLiteral("trigger");
    case db::ObjectKind::event:
        return plural ? QStringLiteral("Events") : QStringLiteral("event");
    }
    return {};
}

SchemaModel::SchemaModel(QObject* parent) : QAbstractItemModel(parent) {
    root_.load = Load::read;
}

QString SchemaModel::decode(const std::string& raw) const {
    return decode_ ? decode_(raw) : QString::fromUtf8(raw);
}

// Empties the tree, leaving at most one line that says why. Destroying the nodes expires their
// alive tokens, but the root outlives them, so its token is replaced by hand; an answer still on
// its way to the old tree is then dropped.
void SchemaModel::clear(const QString& why) {
    beginResetModel();
    root_.children.clear();
    root_.alive = std::make_shared<int>(0);
    if (!why.isEmpty()) {
        auto line = make(Kind::message, {}, why);
        line->parent = &root_;
        root_.children.push_back(std::move(line));
    }
    root_.load = Load::read;
    endResetModel();
}

void SchemaModel::reset(const std::string& current) {
    current_ = current;
    // What the old tree still reads is of no use: stopped, so that F5
    // pressed twice reads 100,000 names once, not twice in a row.
    if (outstanding_ > 0) {
        if (stop_)
            stop_();
        // Answers of the old round return early in launch() and never count down, so the counter
        // is zeroed together with the change of round.
        ++round_;
        outstanding_ = 0;
    }
    clear({});
    root_.load = Load::unread;
    read(root_);
}

// The inverse of createIndex() in index() and index_of(): the pointer in an index is the node
// itself, valid as long as the node lives; an invalid index stands for the root.
const Node* SchemaModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const Node*>(index.internalPointer()) : &root_;
}

Node* SchemaModel::mutable_node(const QModelIndex& index) const {
    return const_cast<Node*>(node(index));
}

// The row is not stored but looked up among the siblings, so it holds after rows come and go; the
// cost grows with their number. The root has no index.
QModelIndex SchemaModel::index_of(const Node* n) const {
    if (!n || n == &root_ || !n->parent)
        return {};
    const auto& siblings = n->parent->children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == n)
            return createIndex(static_cast<int>(i), 0, const_cast<Node*>(n));
    return {};
}

QModelIndex SchemaModel::index(int row, int column, const QModelIndex& parent) const {
    const Node* p = node(parent);
    if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex SchemaModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return index_of(node(child)->parent);
}

int SchemaModel::rowCount(const QModelIndex& parent) const {
    return static_cast<int>(node(parent)->children.size());
}

int SchemaModel::columnCount(const QModelIndex&) const {
    return 1;
}

// A node not yet read claims children when it may be opened, so that the view offers to open it
// and then calls fetchMore(). Once it is read, or while a search shows its matches, the children
// really there decide.
bool SchemaModel::hasChildren(const QModelIndex& parent) const {
    const Node* n = node(parent);
    if (n == &root_ || n->load == Load::read || (n->load == Load::partial && searching_))
        return !n->children.empty();
    return n->expandable();
}

// A node that is being read, is read or has failed is refused, so a failed read is not repeated
// each time a view asks.
bool SchemaModel::canFetchMore(const QModelIndex& parent) const {
    const Node* n = node(parent);
    // While a search shows its matches, opening a node keeps them.
    return n->expandable() &&
           (n->load == Load::unread || (n->load == Load::partial && !searching_));
}

void SchemaModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent))
        read(*mutable_node(parent));
}

Qt::ItemFlags SchemaModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    const Node* n = node(index);
    if (n->kind == Kind::database || n->kind == Kind::object || n->kind == Kind::column)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList SchemaModel::mimeTypes() const {
    return {QStringLiteral("text/plain")};
}

// Carries bare names, without the counts and details data() adds: dragging the columns id and name
// gives "id, name". The caller owns the returned object.
QMimeData* SchemaModel::mimeData(const QModelIndexList& indexes) const {
    QStringList names;
    for (const QModelIndex& i : indexes)
        names << node(i)->name;
    auto* data = new QMimeData;
    data->setText(names.join(QStringLiteral(", ")));
    return data;
}

// Builds one line from the node's state, for display, tooltip and screen readers alike: a group of
// 12 tables gives "Tables (12)", and a failed node ends in its error.
QVariant SchemaModel::data(const QModelIndex& index, int role) const {
    const Node* n = node(index);
    if (n == &root_)
        return {};
    QString text = n->name;
    // Tests that a count is known, not that it is above zero: an empty group shows (0).
    if (n->count)
        text += QStringLiteral(" (%1)").arg(*n->count);
    if (!n->detail.isEmpty())
        text += QStringLiteral("  ") + n->detail;
    if (n->load == Load::reading)
        text += QStringLiteral("  \u2026 reading");
    // A partial group whose total is known shows that total instead of this note.
    if (n->load == Load::partial && n->kind == Kind::group && !n->count)
        text += QStringLiteral("  (found by name)");
    if (n->load == Load::failed)
        text += QStringLiteral("  \u2014 ") + n->error;
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::ToolTipRole:
        return n->load == Load::failed ? n->error : text;
    case Qt::AccessibleTextRole: { // read with its kind
        QString kind;
        switch (n->kind) {
        case Kind::database:
            kind = n->current ? QStringLiteral("current database") : QStringLiteral("database");
            break;
        case Kind::object:
            kind = kind_name(n->object, false);
            break;
        case Kind::column:
            kind = QStringLiteral("column");
            break;
        case Kind::index:
            kind = QStringLiteral("index");
            break;
        case Kind::foreign_key:
            kind = QStringLiteral("foreign key");
            break;
        default:
            break;
        }
        return kind.isEmpty() ? text : kind + QLatin1Char(' ') + text;
    }
    case Qt::FontRole:
        if (n->current) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

void SchemaModel::mark(Node& node, Load load) {
    node.load = load;
    const QModelIndex at = index_of(&node);
    if (at.isValid())
        emit dataChanged(at, at);
}

void SchemaModel::fail(Node& node, const QString& error) {
    node.error = error;
    mark(node, Load::failed);
}

// Swaps a node's children for new ones and marks it read. Qt wants a change of rows between its
// begin and end calls, and a range needs at least one row, hence the two tests for empty. The
// node's own index stays good throughout, as only rows below it change.
void SchemaModel::fill(Node& node, std::vector<std::unique_ptr<Node>> children) {
    const QModelIndex at = index_of(&node);
    if (!node.children.empty()) {
        beginRemoveRows(at, 0, static_cast<int>(node.children.size()) - 1);
        node.children.clear();
        endRemoveRows();
    }
    // Set before the rows are announced, since a view may ask for a new row's parent at once.
    for (auto& c : children)
        c->parent = &node;
    if (!children.empty()) {
        beginInsertRows(at, 0, static_cast<int>(children.size()) - 1);
        node.children = std::move(children);
        endInsertRows();
    }
    node.error.clear();
    mark(node, Load::read);
}

// Reads a node in two halves. The first runs the queries and builds detached nodes from copies of
// what it needs, without touching the model; the second puts them into the tree. Which query runs
// depends on place and kind: databases for the root, table and view names for a database, one
// kind's names for a group, columns and keys for a table.
void SchemaModel::read(Node& node) {
    if (!run_ || node.load == Load::reading)
        return;
    // Marked before the launch, so that a second request meanwhile returns above.
    mark(node, Load::reading);
    const Place at = place_of(node);
    const Kind kind = node.kind;
    const db::ObjectKind object = node.object;
    // What the work found, handed to the window's thread.
    struct Found {
        std::string error;
        std::vector<std::unique_ptr<Node>> children;
    };
    auto found = std::make_shared<Found>();
    auto decode = decode_;
    auto text = [decode](const std::string& raw) {
        return decode ? decode(raw) : QString::fromUtf8(raw);
    };
    launch(
        [found, at, kind, object, text](db::User* user, const std::string& why) {
            if (!user) {
                found->error = why;
                return;
            }
            auto& out = found->children;
            if (at.database.empty()) { // the root: the databases
                auto read = db::read_databases(*user);
                if (!read.value)
                    found->error = read.error;
                else
                    for (const std::string& name : *read.value)
                        out.push_back(make(Kind::database, name, text(name)));
            } else if (kind == Kind::database) {
                // Its tables' and views' names first, which give their counts;
                // the other kinds' counts follow (read_counts_of()).
                auto read = db::read_tables_and_views(*user, at.database);
                if (!read.value) {
                    found->error = read.error;
                    return;
                }
                for (const db::ObjectKind k : kinds) {
                    auto group = make(Kind::group, {}, kind_name(k, true));
                    group->object = k;
                    if (k == db::ObjectKind::table || k == db::ObjectKind::view) {
                        auto& objects =
                            k == db::ObjectKind::table ? read.value->tables : read.value->views;
                        group->count = objects.size();
                        group->children.reserve(objects.size());
                        for (db::SchemaObject& o : objects) {
                            // The raw name is moved first and decoded from its new place: as two
                            // arguments of one call, the move could come before the decoding and
                            // leave it a moved-from name.
                            auto n = make(Kind::object, std::move(o.name), {});
                            n->name = text(n->raw);
                            n->object = o.kind;
                            // fill() links only the groups to the database; the level below is
                            // linked here. The group's address stays the same when its owner is
                            // moved.
                            n->parent = group.get();
                            group->children.push_back(std::move(n));
                        }
                        group->load = Load::read;
                    }
                    out.push_back(std::move(group));
                }
            } else if (kind == Kind::group) {
                auto read = db::read_objects(*user, at.database, object);
                if (!read.value) {
                    found->error = read.error;
                    return;
                }
                for (db::SchemaObject& o : *read.value) {
                    auto n = make(Kind::object, o.name, text(o.name));
                    n->object = o.kind;
                    out.push_back(std::move(n));
                }
            } else if (kind == Kind::object) {
                auto read = db::read_table(*user, at.database, at.object);
                if (!read.value) {
                    found->error = read.error;
                    return;
                }
                // The detail grows in a fixed order: an int column that is not null, with key PRI
                // and default 0, gives "int not null PRI default 0".
                for (const db::ColumnInfo& c : read.value->columns) {
                    QString detail = text(c.type);
                    if (!c.nullable)
                        detail += QStringLiteral(" not null");
                    if (!c.key.empty())
                        detail += QLatin1Char(' ') + text(c.key);
                    if (c.default_value)
                        detail += QStringLiteral(" default ") + text(*c.default_value);
                    if (!c.comment.empty())
                        detail += QStringLiteral(" \u2014 ") + text(c.comment);
                    out.push_back(make(Kind::column, c.name, text(c.name), detail));
                }
                if (object == db::ObjectKind::table) {
                    auto indexes = make(Kind::section, {}, QStringLiteral("Indexes"));
                    for (const db::IndexInfo& i : read.value->indexes) {
                        QStringList columns;
                        for (const std::string& c : i.columns)
                            columns << text(c);
                        indexes->children.push_back(
                            make(Kind::index, i.name, text(i.name),
                                 (i.unique ? QStringLiteral("unique (") : QStringLiteral("(")) +
                                     columns.join(QStringLiteral(", ")) + QLatin1Char(')')));
                    }
                    indexes->count = indexes->children.size();
                    indexes->load = Load::read;
                    auto keys = make(Kind::section, {}, QStringLiteral("Foreign keys"));
                    for (const db::ForeignKeyInfo& k : read.value->foreign_keys) {
                        QStringList from, to;
                        for (const std::string& c : k.columns)
                            from << text(c);
                        for (const std::string& c : k.referenced_columns)
                            to << text(c);
                        keys->children.push_back(make(
                            Kind::foreign_key, k.name, text(k.name),
                            QLatin1Char('(') + from.join(QStringLiteral(", ")) +
                                QStringLiteral(") \u2192 ") + text(k.referenced_schema) +
                                QLatin1Char('.') + text(k.referenced_table) + QLatin1Char('(') +
                                to.join(QStringLiteral(", ")) + QLatin1Char(')')));
                    }
                    keys->count = keys->children.size();
                    keys->load = Load::read;
                    for (auto* section : {indexes.get(), keys.get()})
                        for (auto& child : section->children)
                            child->parent = section;
                    out.push_back(std::move(indexes));
                    out.push_back(std::move(keys));
                }
            }
        },
        [this, found, target = std::weak_ptr<int>(node.alive), n = &node] {
            // The plain pointer n may be used only while the token taken at launch lives: it
            // expires when the node is destroyed or given a new token. So this test comes before
            // any use of n.
            if (target.expired())
                return; // emptied or read again meanwhile
            if (!found->error.empty()) {
                fail(*n, this->decode(found->error));
                return;
            }
            fill(*n, std::move(found->children));
            // Only now, as the counts go into the groups that fill() has just put in place.
            if (n->kind == Kind::database && n != &root_)
                read_counts_of(*n);
            // The current database can be marked only after fill(), when its node has an index to
            // send; an empty current_ marks none.
            if (n == &root_)
                for (auto& d : n->children)
                    if (d->raw == current_ && !current_.empty()) {
                        d->current = true;
                        emit current_ready(index_of(d.get()));
                    }
        });
}

// Counts the routines, triggers and events of a database in a second read, so its groups are on
// view before the counting ends. The names under them are not read here but when a group is
// opened.
void SchemaModel::read_counts_of(Node& database) {
    auto counts = std::make_shared<db::Read<db::KindCounts>>();
    launch(
        [counts, name = database.raw](db::User* user, const std::string& why) {
            *counts =
                user ? db::read_counts(*user, name, false) : db::Read<db::KindCounts>::failure(why);
        },
        [this, counts, n = &database, target = std::weak_ptr<int>(database.alive)] {
            if (target.expired())
                return;
            if (!counts->value) { // a database the user may not see: said in its node
                // Marks the whole database failed; the groups already in place stay.
                fail(*n, decode(counts->error));
                return;
            }
            for (auto& group : n->children)
                if (group->kind == Kind::group && group->object != db::ObjectKind::table &&
                    group->object != db::ObjectKind::view) {
                    group->count = (*counts->value)[static_cast<std::size_t>(group->object)];
                    const QModelIndex at = index_of(group.get());
                    emit dataChanged(at, at);
                }
        });
}

// Hands the work and its follow-up to run_, which has to be set: read() and search() test it, and
// read_counts_of() starts only from a finished read. The round is copied at launch and compared
// when the answer comes: after a stop the two differ, and done never runs.
void SchemaModel::launch(std::function<void(db::User*, const std::string&)> work,
                         std::function<void()> done) {
    ++outstanding_;
    run_(std::move(work), [this, done = std::move(done), round = round_] {
        if (round != round_)
            return; // stopped: what it read is dropped
        --outstanding_;
        done();
    });
}

// Gives up the reads under way. New values of round_ and search_ make late answers drop, and nodes
// caught reading turn failed, so none is left saying it is being read.
void SchemaModel::stop_reads() {
    ++round_;
    outstanding_ = 0;
    ++search_;
    // Every node still being read says so; opened again after F5.
    std::vector<Node*> pending{&root_};
    while (!pending.empty()) {
        Node* n = pending.back();
        pending.pop_back();
        if (n->load == Load::reading) {
            n->alive = std::make_shared<int>(0);
            fail(*n, QStringLiteral("stopped"));
        }
        // Goes down only where something can be found: a leaf that is not being read is passed
        // over, which keeps 100,000 tables off the stack.
        for (auto& c : n->children)
            if (!c->children.empty() || c->load == Load::reading)
                pending.push_back(c.get());
    }
}

// Moves the current mark, signalling only the nodes whose mark changes. Before the databases are
// read the name is just kept; read() marks the node when the root's answer comes.
void SchemaModel::set_current(const std::string& database) {
    if (database == current_)
        return;
    current_ = database;
    for (auto& d : root_.children) {
        const bool current = d->kind == Kind::database && d->raw == database;
        if (d->current != current) {
            d->current = current;
            const QModelIndex at = index_of(d.get());
            emit dataChanged(at, at);
        }
    }
}

void SchemaModel::refresh() {
    // The whole tree again from the databases down, as after a connect
    // (or after reading them failed or was stopped).
    if (root_.load == Load::failed ||
        (!root_.children.empty() && root_.children.front()->kind == Kind::database))
        reset(current_);
}

// Reads one database again if it was read or failed before. An unread one is read when first
// opened, and one being read is left to finish. The old children stay on view until fill()
// replaces them.
void SchemaModel::refresh_database(const std::string& database) {
    for (auto& d : root_.children)
        if (d->kind == Kind::database && d->raw == database &&
            (d->load == Load::read || d->load == Load::failed)) {
            d->alive = std::make_shared<int>(0); // answers for its old reads are dropped
            read(*d);
        }
}

// Asks the server for objects by name and adds the matches to the tree, so that they can be shown
// without reading whole databases. An empty text ends the search: it starts no read, yet the new
// number in search_ drops the answer of a search still running. Matches already added stay in the
// tree.
void SchemaModel::search(const std::string& text) {
    ++search_;
    searching_ = !text.empty();
    if (!searching_ || !run_ || root_.children.empty() ||
        root_.children.front()->kind != Kind::database)
        return;
    auto found = std::make_shared<db::Read<std::vector<db::FoundObject>>>();
    launch(
        [found, text](db::User* user, const std::string& why) {
            *found = user ? db::find_objects(*user, text)
                          : db::Read<std::vector<db::FoundObject>>::failure(why);
        },
        [this, found, search = search_, tree = std::weak_ptr<int>(root_.alive)] {
            if (search != search_ || tree.expired() || !found->value)
                return; // a later search, or a tree emptied since; a failure hides nothing read
            for (const db::FoundObject& f : *found->value) {
                auto d = std::find_if(root_.children.begin(), root_.children.end(),
                                      [&](const auto& n) { return n->raw == f.database; });
                if (d == root_.children.end())
                    continue;
                Node& database = **d;
                if (database.load == Load::unread || database.load == Load::failed) {
                    // Its kinds, empty, so that the match has a place.
                    std::vector<std::unique_ptr<Node>> groups;
                    for (const db::ObjectKind k : kinds) {
                        auto group = make(Kind::group, {}, kind_name(k, true));
                        group->object = k;
                        group->load = Load::partial;
                        groups.push_back(std::move(group));
                    }
                    fill(database, std::move(groups));
                    // Set after fill(), which marks a node read: as partial, the database can
                    // still be read in full when opened after the search.
                    mark(database, Load::partial);
                }
                // A database whose first read is under way has no groups yet to index below.
                if (database.children.size() != std::size(kinds))
                    continue;
                Node& group = *database.children[static_cast<std::size_t>(f.object.kind)];
                if (group.load == Load::read || group.load == Load::reading)
                    continue; // holds every name already
                // An earlier search may have added the same name.
                if (std::any_of(group.children.begin(), group.children.end(),
                                [&](const auto& n) { return n->raw == f.object.name; }))
                    continue;
                auto object = make(Kind::object, f.object.name, decode(f.object.name));
                object->object = f.object.kind;
                object->parent = &group;
                const int row = static_cast<int>(group.children.size());
                beginInsertRows(index_of(&group), row, row);
                group.children.push_back(std::move(object));
                endInsertRows();
                // Partial keeps the group open to a full read: once the search ends,
                // canFetchMore() allows it and fill() replaces the matches.
                if (group.load == Load::unread)
                    mark(group, Load::partial);
            }
        });
}

} // namespace sqlpane::ui
