#pragma once

#include "db/schema.h"

#include <QAbstractItemModel>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlpane::db {
class User;
}

namespace sqlpane::ui {

// What the server holds, as far as it has been read: databases, their kinds
// of objects with counts, the objects, and a table's columns, indexes and
// foreign keys. Each node is read when it is first opened, off the window's
// thread on a connection of its own (`run`); names arrive as the
// connection's bytes and are shown decoded.
class SchemaModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum class Kind { database, group, object, column, index, foreign_key, section, message };
    // partial: holds only what a search by name found, until opened without one.
    enum class Load { unread, partial, reading, read, failed };
    struct Node {
        Kind kind = Kind::database;
        db::ObjectKind object = db::ObjectKind::table; // for groups and objects
        std::string raw;                               // the name as the server sent it
        QString name, detail;                          // shown: the name, then what it is
        std::optional<std::uint64_t> count;
        Load load = Load::unread;
        QString error;
        bool current = false; // the connected database
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
        std::shared_ptr<int> alive = std::make_shared<int>(0); // gone with the node
        bool expandable() const;
    };

    // Runs `work` with the tree's own connection (null, and why, when it
    // could not be opened), off the window's thread; then `done` on it.
    using Run = std::function<void(std::function<void(db::User*, const std::string& why)> work,
                                   std::function<void()> done)>;
    explicit SchemaModel(QObject* parent = nullptr);
    void set_run(Run run) { run_ = std::move(run); }
    // Stops on the server whatever `run` still has under way or queued.
    void set_stop(std::function<void()> stop) { stop_ = std::move(stop); }
    // Text from the connection's bytes.
    void set_decoder(std::function<QString(const std::string&)> decode) {
        decode_ = std::move(decode);
    }

    // The databases read anew; `current` marked and opened once read.
    void reset(const std::string& current);
    // Empty, with a line saying why.
    void clear(const QString& why);
    // Reads again every node that had been read.
    void refresh();
    // Marks the session's database after a USE (nothing is read).
    void set_current(const std::string& database);
    // Reads one database again (after a statement that changed it).
    void refresh_database(const std::string& database);
    // Names containing `text` (the connection's bytes), asked of the server
    // across every database and put into the nodes not read whole, so that
    // the filter hides no match; empty: the search ends, and such nodes read
    // whole when next opened.
    void search(const std::string& text);
    // Whether a read is on its way; stop_reads() drops every answer still
    // to come and marks the nodes being read "stopped" (the window stops
    // the work itself, see DatabaseCalls::stop_schema_reads).
    bool reading() const { return outstanding_ > 0; }
    void stop_reads();

    const Node* node(const QModelIndex& index) const;
    QModelIndex index_of(const Node* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

  signals:
    // The connected database's node has been read into the tree.
    void current_ready(const QModelIndex& index);

  private:
    Node* mutable_node(const QModelIndex& index) const;
    // Runs `work` through run_, counted while it is out.
    void launch(std::function<void(db::User*, const std::string&)> work,
                std::function<void()> done);
    void read(Node& node);
    void read_counts_of(Node& database);
    void fill(Node& node, std::vector<std::unique_ptr<Node>> children);
    void fail(Node& node, const QString& error);
    void mark(Node& node, Load load);
    QString decode(const std::string& raw) const;

    Node root_;
    Run run_;
    std::function<void()> stop_;
    std::function<QString(const std::string&)> decode_;
    std::string current_;
    bool searching_ = false;
    quint64 search_ = 0; // the answer to an earlier search is dropped
    int outstanding_ = 0;
    quint64 round_ = 0; // answers to reads asked before a stop are dropped
};

// The word for a kind of object, plural for its group.
QString kind_name(db::ObjectKind kind, bool plural);

} // namespace sqlpane::ui
