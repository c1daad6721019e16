/*
 * Keeps saved connections in one JSON file and presents the command-line client's option file as
 * one more entry. Loading parses the file's bytes into a ListFile and hands out its sorted list.
 * Saving, renaming and removing each pass a lambda to change(), which reads the file afresh, lets
 * the lambda edit the list, and has serialize() merge the result back into the document it came
 * from. Entries that cannot be used are carried through by their position. The option file takes a
 * separate path through option_groups() and is only ever read.
 */
#include "ui/connection/saved_connections.h"

#include "ui/editor/history_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>

namespace sqlpane::ui {
namespace {

// These keys overwrite those of an entry already in the file, so a new field of SavedConnection
// belongs both here and in from_json; written here alone, it would be reset to its default by the
// next change. read_only is left out, as it is never a property of a stored entry.
QJsonObject to_json(const SavedConnection& c) {
    return {{"id", c.id},
            {"name", c.name},
            {"user", c.user},
            {"host", c.host},
            {"charset", c.charset},
            {"database", c.database},
            {"tls_ca", c.tls_ca},
            {"tls_verify", c.tls_verify},
            {"tls_required", c.tls_required},
            {"ssh", c.ssh},
            {"ssh_key", c.ssh_key}};
}

// A key that is absent or of another type gives an empty string or false, so a file lacking some
// fields still loads.
SavedConnection from_json(const QJsonObject& o) {
    SavedConnection c;
    c.id = o.value("id").toString();
    c.name = o.value("name").toString();
    c.user = o.value("user").toString();
    c.host = o.value("host").toString();
    c.charset = o.value("charset").toString();
    c.database = o.value("database").toString();
    c.tls_ca = o.value("tls_ca").toString();
    c.tls_verify = o.value("tls_verify").toBool();
    c.tls_required = o.value("tls_required").toBool();
    c.ssh = o.value("ssh").toString();
    c.ssh_key = o.value("ssh_key").toString();
    return c;
}

// A file as it stands: its entries in their order (those the program does
// not use among them, kept as they are), and the ones it uses.
struct ListFile {
    // The whole top-level object, kept so that keys beside "connections" survive a rewrite.
    QJsonObject document;
    QJsonArray entries;
    // Sorted by name, so a position in here says nothing about a position in `entries`.
    std::vector<SavedConnection> list;
    QMap<QString, qsizetype> entry_of; // a used entry's id: where it stands in `entries`
    int skipped = 0;
};

// The entries of a file's bytes; nullopt when they are not a list of ours.
std::optional<ListFile> parse(const QByteArray& bytes) {
    ListFile file;
    // An empty file is an empty list rather than a parse error, so that a change can fill it.
    if (bytes.isEmpty())
        return file;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value("connections").isArray())
        return std::nullopt;
    file.document = document.object();
    file.entries = file.document.value("connections").toArray();
    QSet<QString> names;
    for (qsizetype i = 0; i < file.entries.size(); ++i) {
        const QJsonValue v = file.entries[i];
        const QJsonValue id = v.toObject().value("id"), name = v.toObject().value("name");
        // A list edited by hand may repeat a name or an id, or hold what is
        // no entry: the first of each is used, so that a name picks one entry
        // and an id one password, and the rest stay in the file as they are.
        if (!v.isObject() || !id.isString() || !name.isString()) {
            ++file.skipped;
            continue;
        }
        SavedConnection c = from_json(v.toObject());
        // Both tests come before either insert, so a skipped entry claims neither its id nor its
        // name. With (a, X), (a, Y), (b, X), (b, Z) in the file, the first and last are used and
        // `skipped` is 2.
        if (c.id.isEmpty() || c.name.isEmpty() || file.entry_of.contains(c.id) ||
            names.contains(c.name)) {
            ++file.skipped;
            continue;
        }
        file.entry_of.insert(c.id, i);
        names.insert(c.name);
        file.list.push_back(std::move(c));
    }
    // Sorting is left until last and touches only `list`; the positions in entry_of point into
    // `entries`, which keeps the file's order.
    std::sort(file.list.begin(), file.list.end(),
              [](const SavedConnection& a, const SavedConnection& b) {
                  return QString::localeAwareCompare(a.name, b.name) < 0;
              });
    return file;
}

// The file with `list` in place of the entries it used: each kept where it
// stood with the fields the program does not know, new ones at the end,
// and whatever it did not use left as it was.
QByteArray serialize(const ListFile& before, const std::vector<SavedConnection>& list) {
    // Holds pointers into `list`, which must not change while this map is in use.
    QMap<QString, const SavedConnection*> now;
    for (const SavedConnection& c : list)
        now.insert(c.id, &c);
    QSet<QString> written;
    QJsonArray array;
    for (qsizetype i = 0; i < before.entries.size(); ++i) {
        const QString id = before.entries[i].toObject().value("id").toString();
        // The position is compared, not just the id. If entries 0 and 2 both have id "a", entry_of
        // holds 0, so entry 2 is copied as it is even when "a" is edited or deleted. An id that
        // was never used gives -1, which matches no position.
        if (before.entry_of.value(id, -1) != i) {
            array.append(before.entries[i]);
            continue;
        }
        if (!now.contains(id))
            continue; // deleted
        // Starting from the old object keeps its unknown fields; only the keys of to_json are
        // replaced.
        QJsonObject entry = before.entries[i].toObject();
        const QJsonObject known = to_json(*now.value(id));
        for (auto it = known.begin(); it != known.end(); ++it)
            entry.insert(it.key(), it.value());
        array.append(entry);
        written.insert(id);
    }
    // What was not written in the loop above has no entry in the file yet.
    for (const SavedConnection& c : list)
        if (!written.contains(c.id))
            array.append(to_json(c));
    QJsonObject document = before.document;
    document.insert("connections", array);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

} // namespace

// A variable that is set but empty gives nullopt, not the default: load() then returns an empty
// list and every change fails with a message.
std::optional<QString> SavedConnections::default_path() {
    if (qEnvironmentVariableIsSet("SQLPANE_CONNECTIONS")) {
        const QString set = qEnvironmentVariable("SQLPANE_CONNECTIONS");
        return set.isEmpty() ? std::nullopt : std::optional(set);
    }
#ifdef _WIN32
    // The roaming profile, which follows the user from machine to machine.
    const QString folder = qEnvironmentVariable("APPDATA");
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
    // Without this test an unknown folder would turn into a path at the root of the file system.
    if (folder.isEmpty())
        return std::nullopt;
    return folder + QStringLiteral("/sqlpane/connections.json");
}

SavedConnections::SavedConnections(std::optional<QString> path) : path_(std::move(path)) {}

// Clears both messages first, so afterwards error() and notice() speak of this load alone.
std::vector<SavedConnection> SavedConnections::load() {
    error_.clear();
    notice_.clear();
    if (!path_)
        return {};
    bool missing = false;
    const history_store::File file = history_store::open_to_read(*path_, missing);
    // A missing file is the normal state before the first save, so it gives an empty list and no
    // error.
    if (!file.ok()) {
        if (!missing)
            error_ = *path_ + QStringLiteral(": ") + history_store::last_error();
        return {};
    }
    const std::optional<QByteArray> bytes = file.read_all();
    const auto parsed = bytes ? parse(*bytes) : std::nullopt;
    if (!parsed) {
        error_ = *path_ + QStringLiteral(": not a list of saved connections; it is left as it is");
        return {};
    }
    if (parsed->skipped)
        notice_ = *path_ +
                  QStringLiteral(": %1 entries repeat a name or an id, or are no entry: they are "
                                 "not shown, and kept in the file as they are")
                      .arg(parsed->skipped);
    return parsed->list;
}

// The frame of every edit: open, read, parse, let `change` edit a copy of the list, rewrite.
// `change` returns false to give up, and must then have set error_ itself; the file's content is
// left untouched. `file` stays open from the read to the rewrite, so the edit always applies to
// what was just read.
template <class Change> bool SavedConnections::change(Change change) {
    error_.clear();
    if (!path_) {
        error_ = QStringLiteral("connections are not kept (SQLPANE_CONNECTIONS is empty)");
        return false;
    }
    // The result is not checked, because the open below fails and reports the reason if the folder
    // is not there.
    QDir().mkpath(QFileInfo(*path_).absolutePath());
    // One resolved path serves both the open and the rewrite, while messages name the path as it
    // was given.
    const QString path = history_store::resolved(*path_);
    history_store::File file = history_store::open_to_append(path);
    if (!file.ok()) {
        error_ = *path_ + QStringLiteral(": ") + history_store::last_error();
        return false;
    }
    file.make_private();
    const std::optional<QByteArray> bytes = file.read_all();
    const std::optional<ListFile> parsed = bytes ? parse(*bytes) : std::nullopt;
    if (!parsed) {
        // Never written over: what the user had may still be read by hand.
        error_ = *path_ + QStringLiteral(": not a list of saved connections; it is left as it is");
        return false;
    }
    // A copy, since serialize() needs the parsed file as it was to tell deleted entries from new
    // ones.
    std::vector<SavedConnection> list = parsed->list;
    if (!change(list))
        return false;
    if (!file.rewrite(path, serialize(*parsed, list))) {
        error_ = *path_ + QStringLiteral(": ") + history_store::last_error();
        return false;
    }
    return true;
}

// Names are compared exactly once trimmed: with "prod" in the file, " prod " replaces it and keeps
// its id, while "Prod" becomes a second entry. The returned copy carries the id under which the
// caller stores the password.
std::optional<SavedConnection> SavedConnections::save(SavedConnection connection) {
    connection.name = connection.name.trimmed();
    if (connection.name.isEmpty()) {
        error_ = QStringLiteral("a saved connection needs a name");
        return std::nullopt;
    }
    // A connection filled in from the option file becomes an ordinary one when saved.
    connection.read_only = false;
    // `connection` is captured by reference, so the id set inside is in the value returned below.
    const bool saved = change([&](std::vector<SavedConnection>& list) {
        auto same = std::find_if(list.begin(), list.end(), [&](const SavedConnection& c) {
            return c.name == connection.name;
        });
        if (same != list.end()) {
            // The id is taken over before the assignment, which would otherwise overwrite it and
            // cut the entry off from its password in the keyring.
            connection.id = same->id;
            *same = connection;
        } else {
            // Any id that came in is dropped, so saving under a new name makes a separate
            // connection.
            connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            list.push_back(connection);
        }
        return true;
    });
    return saved ? std::optional(connection) : std::nullopt;
}

bool SavedConnections::rename(const QString& id, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        error_ = QStringLiteral("a saved connection needs a name");
        return false;
    }
    return change([&](std::vector<SavedConnection>& list) {
        const bool taken = std::any_of(list.begin(), list.end(), [&](const SavedConnection& c) {
            // The entry itself does not count as a rival, so it may be given the name it already
            // has.
            return c.name == trimmed && c.id != id;
        });
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const SavedConnection& c) { return c.id == id; });
        // Another window may have deleted the entry since the caller listed it.
        if (taken || it == list.end()) {
            error_ = taken ? QStringLiteral("a saved connection is already named ") + trimmed
                           : QStringLiteral("that saved connection is no longer there");
            return false;
        }
        it->name = trimmed;
        return true;
    });
}

bool SavedConnections::remove(const QString& id) {
    return change([&](std::vector<SavedConnection>& list) {
        const auto before = list.size();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const SavedConnection& c) { return c.id == id; }),
                   list.end());
        // Refusing here spares a rewrite that would change nothing, and tells the caller that the
        // entry had already gone.
        if (list.size() == before) {
            error_ = QStringLiteral("that saved connection is no longer there");
            return false;
        }
        return true;
    });
}

namespace {

// The [client], [mysql] and [mariadb] groups' settings, later over earlier,
// keys with '-' for '_'; nullopt when the file cannot be read.
std::optional<QMap<QString, QString>> option_groups(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    QMap<QString, QString> settings;
    // Settings before the first group header belong to no group and are ignored.
    bool ours = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // For "[client]" the bracket is at 7, so 6 characters from position 1 give "client".
            const QString group = line.mid(1, line.indexOf(']') - 1).trimmed().toLower();
            ours = group == "client" || group == "mysql" || group == "mariadb";
            continue;
        }
        if (!ours)
            continue;
        // The split is at the first '=', so a value may contain more of them.
        // "default_character_set = utf8mb4" gives the key "default-character-set"; a line without
        // '=' is all key, with an empty value.
        const qsizetype equals = line.indexOf('=');
        QString key = (equals < 0 ? line : line.left(equals)).trimmed().toLower();
        key.replace('_', '-');
        QString value = equals < 0 ? QString() : line.mid(equals + 1).trimmed();
        // Quotes go only as a matching pair: "a b" in quotes has 5 characters, of which the middle
        // 3 stay. The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        settings.insert(key, value);
    }
    return settings;
}

} // namespace

// Settings the file does not have stay empty. The fixed id is no keyring key: SavedPicker takes
// this entry's password from the file.
std::optional<SavedConnection> option_file_entry(const QString& path) {
    const std::optional<QMap<QString, QString>> settings = option_groups(path);
    if (!settings)
        return std::nullopt;
    SavedConnection entry;
    entry.id = QStringLiteral("option-file");
    entry.name = QStringLiteral("~/") + QFileInfo(path).fileName();
    entry.read_only = true;
    entry.user = settings->value("user");
    entry.host = settings->value("host");
    entry.charset = settings->value("default-character-set");
    entry.database = settings->value("database");
    // A socket counts only for a local host, and a port only when a host is named. With port 3307,
    // "db1" becomes "db1:3307" and "::1" becomes "[::1]:3307", the brackets keeping the address's
    // colons apart from the port's.
    const QString socket = settings->value("socket"), port = settings->value("port");
    // The bar's host holds a socket's path, or host:port.
    if (!socket.isEmpty() && (entry.host.isEmpty() || entry.host == "localhost"))
        entry.host = socket;
    else if (!port.isEmpty() && !entry.host.isEmpty())
        entry.host = (entry.host.contains(':') ? '[' + entry.host + ']' : entry.host) + ':' + port;
    return entry;
}

// nullopt means an unreadable file or no password line; a line with an empty value gives an empty
// string instead.
std::optional<QString> option_file_password(const QString& path) {
    const std::optional<QMap<QString, QString>> settings = option_groups(path);
    if (!settings || !settings->contains("password"))
        return std::nullopt;
    return settings->value("password");
}

} // namespace sqlpane::ui
