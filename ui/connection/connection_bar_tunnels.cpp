/*
 * Turns the bar's fields into a login with an optional SSH tunnel, and replaces an ended tunnel
 * and its session with new ones. The work is split in two: place reads the fields, shows errors
 * and obtains a tunnel object, while come_through blocks on a worker until that tunnel is ready
 * and points the login through it. cancel_with lets the user cut that wait short. A null tunnel
 * means a direct connection. reconnect_tunnel takes its login from the current session, not the
 * fields, and changes the shared state only once the new session is open.
 */
#include "ui/connection/connection_bar.h"

#include "ui/app_state.h"
#include "ui/database_calls.h"
#include "ui/dialogs.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>

// The connection bar's calls through an SSH tunnel: where each goes, and a
// tunnel that ended started again.
namespace sqlpane::ui {
namespace {

// Long enough to type a passphrase or look at a fingerprint; Escape gives
// up sooner, and ssh's own ConnectTimeout on a host that never answers.
constexpr auto tunnel_wait = std::chrono::minutes(5);

} // namespace

std::optional<usernamesetting::Place> usernamesetting::place(const QString& title) {
    std::optional<db::Login> l = login(title);
    if (!l)
        return std::nullopt;
    std::string error;
    const std::optional<ssh::TunnelRoute> route =
        Tunnels::route(field(ssh_db_), QFile::encodeName(ssh_key_db_->text()).toStdString(),
                       field(host_db_), error);
    // No route has two meanings: with an error the SSH settings are unusable, and with an empty
    // error no tunnel is asked for and the login goes out directly.
    if (!route && !error.empty()) {
        state_.dialogs->error(title,
                              QString::fromStdString(error) + QStringLiteral("; nothing was sent"));
        return std::nullopt;
    }
    if (!route)
        return Place{std::move(*l), nullptr};
    if (!route->key_file.empty()) { // else ssh would go on to ask for a password instead
        const QFileInfo key(ssh_key_db_->text());
        // A directory fails isFile yet exists, so it is reported as "cannot be read" rather than
        // "does not exist".
        if (!key.isFile() || !key.isReadable()) {
            state_.dialogs->error(title, QStringLiteral("ssh: the key ") + ssh_key_db_->text() +
                                             (key.exists() ? QStringLiteral(" cannot be read")
                                                           : QStringLiteral(" does not exist")) +
                                             QStringLiteral("; nothing was sent"));
            return std::nullopt;
        }
    }
    std::shared_ptr<ssh::Tunnel> tunnel = tunnels_.to(*route, error);
    if (!tunnel) {
        state_.dialogs->error(title, QString::fromStdString(error));
        return std::nullopt;
    }
    return Place{std::move(*l), std::move(tunnel)};
}

void usernamesetting::cancel_with(const std::shared_ptr<ssh::Tunnel>& tunnel) {
    if (!tunnel || tunnel->ready())
        return;
    // The callback holds the tunnel weakly, so a cancel action left behind does not keep it alive.
    // Readiness is tested again when the callback runs, because the tunnel may have come up since;
    // it is then left running.
    state_.calls->on_cancel([weak = std::weak_ptr<ssh::Tunnel>(tunnel)] {
        if (const std::shared_ptr<ssh::Tunnel> t = weak.lock(); t && !t->ready())
            t->cancel();
    });
}

std::optional<db::Login> usernamesetting::come_through(const db::Login& login,
                                                       const std::shared_ptr<ssh::Tunnel>& tunnel,
                                                       std::string& error) {
    if (!tunnel)
        return login;
    // An empty string is success; anything else is the reason the tunnel did not come up.
    error = tunnel->wait_ready(tunnel_wait);
    if (!error.empty())
        return std::nullopt;
    return through(login, *tunnel);
}

void usernamesetting::reconnect_tunnel() {
    if (state_.calls->busy() || !state_.tunnel || !state_.user_db)
        return;
    // This reference of its own keeps the old tunnel valid while its route and a successor are
    // taken from it.
    const std::shared_ptr<ssh::Tunnel> dead = state_.tunnel;
    const QString where = QString::fromStdString(dead->route().destination);
    const QString not_sent = QStringLiteral("The statement was not sent.");
    std::string error;
    std::shared_ptr<ssh::Tunnel> tunnel = tunnels_.again(*dead, error);
    if (!tunnel) {
        state_.dialogs->error(QStringLiteral("error"),
                              QString::fromStdString(error) + QStringLiteral("\n\n") + not_sent);
        return;
    }
    cancel_with(tunnel);
    // The first lambda runs on a worker, so it captures copies and touches no member. The second
    // uses the dialogs and the shared state.
    state_.calls->run_connect(
        [l = state_.user_db->login(), database = state_.user_db->database(), tunnel] {
            std::string why;
            const std::optional<db::Login> again = come_through(l, tunnel, why);
            if (!again)
                return Connected{nullptr, why};
            return Connected{std::make_shared<db::User>(*again, database), {}};
        },
        [this, tunnel, where, not_sent](Connected connected) {
            if (!connected.user) {
                state_.dialogs->error(
                    QStringLiteral("error"),
                    QStringLiteral("the SSH tunnel through ") + where +
                        QStringLiteral(" had ended and could not be started again:\n\n") +
                        error_text(connected.error) + QStringLiteral("\n\n") + not_sent);
                return;
            }
            // Each exchange installs the new object and yields the old one, so the old session and
            // its tunnel are disposed of together.
            state_.calls->dispose(std::exchange(state_.user_db, std::move(connected.user)),
                                  std::exchange(state_.tunnel, tunnel));
            tunnels_.handed_over();
            state_.dialogs->info(
                QStringLiteral("reconnected"),
                QStringLiteral("The SSH tunnel through ") + where +
                    QStringLiteral(" had ended. It was started again and the session was "
                                   "reconnected: the temporary tables, session variables and "
                                   "open transaction of the old session are gone. ") +
                    not_sent + QStringLiteral(" Run it again."));
            // The lambda's parameter hides the signal of the same name, hence the explicit this.
            emit this->connected();
        });
}

} // namespace sqlpane::ui
