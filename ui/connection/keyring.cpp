#include "ui/connection/keyring.h"

#include "ui/connection/keyring_lock.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

namespace sqlpane::ui {

namespace {

const QString service = QStringLiteral("sqlpane");

QString locked_text() {
    return QStringLiteral("the keyring is locked");
}

// A job of no parent that deletes itself once finished: QtKeychain's
// backends call back into a job until it finishes, so one must never be
// deleted early (as a child of a Keyring going away would be). A call made
// thus always reaches the keyring; only its answer may find nobody.
template <class Job> Job* job(const QString& id) {
    auto* j = new Job(service);
    j->setKey(id);
    j->setAutoDelete(true);
    // QtKeychain can keep what no keyring takes in a plain settings file; a
    // password is never written there.
    j->setInsecureFallback(false);
    return j;
}

template <class Job, class Finished> void run(Job* job, Finished finished) {
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [finished = std::move(finished)](QKeychain::Job* done) {
                         finished(*static_cast<Job*>(done));
                     });
    job->start();
}

} // namespace

Keyring::Keyring(QObject* parent) : QObject(parent) {}

void Keyring::read(const QString& id, std::function<void(KeyringRead)> done) {
    run(job<QKeychain::ReadPasswordJob>(id), [self = QPointer(this), done](const auto& j) {
        if (!self)
            return;
        if (j.error() == QKeychain::EntryNotFound) {
            keyring_locked(self, [done](bool locked) {
                done(locked ? KeyringRead{std::nullopt, false, locked_text()} : KeyringRead{});
            });
            return;
        }
        KeyringRead r;
        if (j.error() == QKeychain::NoError)
            r.password = j.textData();
        else {
            r.keyring = false;
            r.error = j.errorString();
        }
        done(std::move(r));
    });
}

void Keyring::write(const QString& id, const QString& password, Done done) {
    auto* j = job<QKeychain::WritePasswordJob>(id);
    j->setTextData(password);
    run(j, [self = QPointer(this), done](const auto& finished) {
        const bool ok = finished.error() == QKeychain::NoError;
        if (self)
            done(ok, ok ? QString() : finished.errorString());
    });
}

void Keyring::remove(const QString& id, Done done) {
    run(job<QKeychain::DeletePasswordJob>(id), [self = QPointer(this), done](const auto& j) {
        if (!self)
            return;
        if (j.error() == QKeychain::NoError || j.error() == QKeychain::EntryNotFound) {
            keyring_locked(
                self, [done](bool locked) { done(!locked, locked ? locked_text() : QString()); });
            return;
        }
        done(false, j.errorString());
    });
}

} // namespace sqlpane::ui
