#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace sqlpane::ui {

// A connection kept by name: what the connection bar holds, never its
// password (which lives in the desktop's keyring under `id`, so renaming it
// or changing its host keeps it).
struct SavedConnection {
    QString id; // made once, when first saved
    QString name;
    QString user, host, charset, database;
    QString tls_ca;
    bool tls_verify = false, tls_required = false;
    QString ssh, ssh_key;
    bool read_only = false; // the command-line client's option file
    bool operator==(const SavedConnection&) const = default;
};

// The saved connections: one JSON file that only its owner can read.
// Every change reads the file again under an exclusive lock, so that two
// windows never drop each other's entries, and writes it whole to a new
// file renamed over the old: a crash leaves the old list or the new one.
class SavedConnections {
  public:
    // SQLPANE_CONNECTIONS when set (empty: nowhere), else connections.json in
    // the user's configuration folder's "sqlpane".
    static std::optional<QString> default_path();

    explicit SavedConnections(std::optional<QString> path = default_path());

    // The list as the file holds it now, by name; empty when there is none.
    // A file that cannot be read gives what error() then says.
    std::vector<SavedConnection> load();
    // Saves `connection` under its name: an entry of that name keeps its id
    // and is replaced, else a new one is added with an id of its own. The
    // entry as saved, or nullopt (see error()).
    std::optional<SavedConnection> save(SavedConnection connection);
    bool rename(const QString& id, const QString& name);
    bool remove(const QString& id);
    // Why the last call failed; empty when it did not.
    const QString& error() const { return error_; }
    // What the last load has to say of a list it read: the entries it left
    // out (a repeated name or id, no entry at all), which stay in the file.
    const QString& notice() const { return notice_; }

  private:
    template <class Change> bool change(Change change);

    std::optional<QString> path_;
    QString error_, notice_;
};

// The [client], [mysql] and [mariadb] groups of the command-line client's
// option file (~/.my.cnf), later groups over earlier ones, as one read-only
// entry named after the file; its password is not read here.
std::optional<SavedConnection> option_file_entry(const QString& path);
// The password those groups hold, read when the entry is picked and never
// kept anywhere else.
std::optional<QString> option_file_password(const QString& path);

} // namespace sqlpane::ui
