#pragma once

#include "db/login.h"
#include "ssh/tunnel.h"

#include <memory>
#include <optional>
#include <string>

namespace sqlpane::ui {

class AskpassRelay;

// The SSH tunnels of the connection bar: one for the place the bar names,
// kept while a lookup or a connection goes through it and started again
// when it has died; every tunnel has a local port of its own.
class Tunnels {
  public:
    explicit Tunnels(const AskpassRelay* relay) : relay_(relay) {}

    // The SSH host and the database behind it as the bar gives them; nullopt
    // when `ssh` is empty (a direct connection) or, with `error`, when the
    // host field names no place.
    static std::optional<ssh::TunnelRoute> route(const std::string& ssh, const std::string& key,
                                                 const std::string& host_field, std::string& error);
    // A live tunnel to `route`, started here when there is none; nullptr and
    // `error` when ssh cannot be started. Never waits on the network.
    std::shared_ptr<ssh::Tunnel> to(const ssh::TunnelRoute& route, std::string& error);
    // The same place again, on the same local port where it is free.
    std::shared_ptr<ssh::Tunnel> again(const ssh::Tunnel& dead, std::string& error);
    // A connection now holds the tunnel: it ends when that connection closes.
    void handed_over() { held_.reset(); }

  private:
    std::shared_ptr<ssh::Tunnel> start(const ssh::TunnelRoute& route, unsigned port,
                                       std::string& error);

    const AskpassRelay* relay_;
    // The last one started, kept from "find dbs" to "connect" so that a
    // passphrase is asked once, and let go once a connection holds it.
    std::shared_ptr<ssh::Tunnel> held_;
    std::weak_ptr<ssh::Tunnel> last_;
};

// `login` with the tunnel's local end for its host and port (on the worker,
// once the tunnel is ready: a port taken meanwhile moves it).
db::Login through(db::Login login, const ssh::Tunnel& tunnel);

} // namespace sqlpane::ui
