/*
 * Describes the SSH route from the bar's fields, starts or reuses a tunnel for it, and points a
 * login at the tunnel's local end. Both to() and again() go through start(), which records the
 * tunnel in held_, to keep it alive, and in last_, which still finds it after handed_over() as
 * long as something else holds it.
 */
#include "ui/connection/tunnels.h"

#include "db/endpoint.h"
#include "ui/connection/askpass_relay.h"

#include <QFile>

namespace sqlpane::ui {

std::optional<ssh::TunnelRoute> Tunnels::route(const std::string& ssh, const std::string& key,
                                               const std::string& host_field, std::string& error) {
    // This nullopt leaves error untouched, which tells a direct connection from a host field that
    // failed to parse.
    if (ssh.empty())
        return std::nullopt;
    ssh::TunnelRoute route;
    route.destination = ssh;
    route.key_file = key;
    // In place of ~/.ssh/config, as ssh -F.
    route.config_file = QFile::encodeName(qEnvironmentVariable("SQLPANE_SSH_CONFIG")).toStdString();
    // The server as the SSH host sees it: a socket's path, or host[:port].
    if (host_field.starts_with('/')) {
        route.db_socket = host_field;
        return route;
    }
    const std::optional<db::Endpoint> at = db::parse_endpoint(host_field, error);
    if (!at)
        return std::nullopt;
    if (!at->host.empty())
        route.db_host = at->host;
    // Port 0 counts as not given, and db_port keeps its default.
    if (at->port != 0)
        route.db_port = at->port;
    return route;
}

std::shared_ptr<ssh::Tunnel> Tunnels::start(const ssh::TunnelRoute& route, unsigned port,
                                            std::string& error) {
    ssh::Askpass askpass;
    if (relay_) {
        askpass.program = QFile::encodeName(relay_->program()).toStdString();
        askpass.environment = relay_->environment();
    }
    std::shared_ptr<ssh::Tunnel> tunnel = ssh::Tunnel::start(route, askpass, error, port);
    if (tunnel) {
        last_ = tunnel;
        held_ = tunnel;
    }
    return tunnel;
}

std::shared_ptr<ssh::Tunnel> Tunnels::to(const ssh::TunnelRoute& route, std::string& error) {
    // lock() takes a share in the tunnel, so it cannot be destroyed between these checks and the
    // return.
    if (std::shared_ptr<ssh::Tunnel> last = last_.lock();
        last && last->route() == route && last->alive())
        return last;
    return start(route, 0, error);
}

std::shared_ptr<ssh::Tunnel> Tunnels::again(const ssh::Tunnel& dead, std::string& error) {
    return start(dead.route(), dead.local_port(), error);
}

db::Login through(db::Login login, const ssh::Tunnel& tunnel) {
    login.host = "127.0.0.1";
    login.port = tunnel.local_port();
    // Cleared along with the pipe, so that the login names only the tunnel's TCP end.
    login.socket.clear();
    login.pipe = false;
    return login;
}

} // namespace sqlpane::ui
