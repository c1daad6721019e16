#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace sqlpane::ui {

struct KeyringRead {
    std::optional<QString> password; // nullopt: the keyring holds none for the id
    bool keyring = true;             // false: no keyring answered (none, locked, refused)
    QString error;                   // why, when one did not
};

// Saved connections' passwords in the desktop's keyring (the Secret Service
// on Linux, the Credential Manager on Windows), under service "sqlpane" and a
// connection's id. Every call returns at once and calls `done` later on this
// object's thread; never after this object is gone. Never a plain-file store
// in place of a keyring: without one, the answer says so.
class Keyring : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(bool ok, QString error)>;

    explicit Keyring(QObject* parent = nullptr);

    void read(const QString& id, std::function<void(KeyringRead)> done);
    void write(const QString& id, const QString& password, Done done);
    // A missing entry is no failure: what is asked for is that none be left.
    void remove(const QString& id, Done done);
};

} // namespace sqlpane::ui
