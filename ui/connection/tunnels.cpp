#include "ui/connection/tunnels.h"

#include "db/endpoint.h"
#include "ui/connection/askpass_relay.h"

#include <QFile>

namespace sqlpane::ui {

std::optional<ssh::TunnelSpec> Tunnels::spec(const std::string& ssh, const std::string& key,
                                             const std::string& host_field, std::string& error) {
    if (ssh.empty())
        return std::nullopt;
    ssh::TunnelSpec spec;
    spec.destination = ssh;
    spec.key_file = key;
    // In place of ~/.ssh/config, as ssh -F.
    spec.config_file = QFile::encodeName(qEnvironmentVariable("SQLPANE_SSH_CONFIG")).toStdString();
    // The server as the SSH host sees it: a socket's path, or host[:port].
    if (host_field.starts_with('/')) {
        spec.db_socket = host_field;
        return spec;
    }
    const std::optional<db::Endpoint> at = db::parse_endpoint(host_field, error);
    if (!at)
        return std::nullopt;
    if (!at->host.empty())
        spec.db_host = at->host;
    if (at->port != 0)
        spec.db_port = at->port;
    return spec;
}

std::shared_ptr<ssh::Tunnel> Tunnels::start(const ssh::TunnelSpec& spec, unsigned port,
                                            std::string& error) {
    ssh::Askpass askpass;
    if (relay_) {
        askpass.program = QFile::encodeName(relay_->program()).toStdString();
        askpass.environment = relay_->environment();
    }
    std::shared_ptr<ssh::Tunnel> tunnel = ssh::Tunnel::start(spec, askpass, error, port);
    if (tunnel) {
        last_ = tunnel;
        held_ = tunnel;
    }
    return tunnel;
}

std::shared_ptr<ssh::Tunnel> Tunnels::to(const ssh::TunnelSpec& spec, std::string& error) {
    if (std::shared_ptr<ssh::Tunnel> last = last_.lock();
        last && last->spec() == spec && last->alive())
        return last;
    return start(spec, 0, error);
}

std::shared_ptr<ssh::Tunnel> Tunnels::again(const ssh::Tunnel& dead, std::string& error) {
    return start(dead.spec(), dead.local_port(), error);
}

db::Login through(db::Login login, const ssh::Tunnel& tunnel) {
    login.host = "127.0.0.1";
    login.port = tunnel.local_port();
    login.socket.clear();
    login.pipe = false;
    return login;
}

} // namespace sqlpane::ui
