#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/types.h>

namespace sqlpane::test {

// A D-Bus session bus of the test process's own, in a temporary folder, with
// or without a keyring on it; the process's session bus, HOME and XDG folders
// point into that folder from then on, so no test reaches the user's keyring
// or leaves files in the user's home. One per process: GLib and Qt keep their
// first session connection for the process's life (ctest runs every test in
// a process of its own).
class PrivateKeyring {
  public:
    enum class Kind {
        Served,         // gnome-keyring-daemon, its login keyring unlocked
        Absent,         // nobody offers the Secret Service
        FailingToStart, // the bus would start one, which exits at once
        Locked,         // gnome-keyring-daemon with its login keyring locked, no
                        // prompt to unlock it, and an entry for `seeded_id`
    };
    static constexpr const char* seeded_id = "seeded";

    explicit PrivateKeyring(Kind kind);
    // Stops the keyring daemon. The bus ends with the process: GLib's session
    // connection ends its process (SIGTERM) when the bus goes away under it.
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Empty once everything answers; else what failed.
    const QString& failure() const { return failure_; }
    // The home, configuration, data and cache folders the process now has,
    // where a stray password file would land (the daemon keeps its own apart).
    QStringList user_folders() const;
    // What the keyring daemon gives for `attributes` (name, value, ...) to
    // secret-tool; nullopt when it gives nothing.
    std::optional<QString> lookup(const QStringList& attributes) const;

  private:
    QString start_bus(Kind kind);
    QString start_keyring(bool unlocked);
    void stop_keyring();
    QString seed();

    QTemporaryDir dir_;
    QString failure_;
    pid_t keyring_ = -1;
};

} // namespace sqlpane::test
