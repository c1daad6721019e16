// Linux: QtKeychain keeps entries through libsecret in the Secret Service
// (org.freedesktop.secrets) on the session bus.
#include "ui/connection/keyring_lock.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace sqlpane::ui {

void keyring_locked(QObject* context, std::function<void(bool locked)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         // No default collection: nothing is locked away.
                         const QDBusPendingReply<QDBusVariant> reply = *watcher;
                         done(reply.isValid() && reply.value().variant().toBool());
                     });
}

} // namespace sqlpane::ui
