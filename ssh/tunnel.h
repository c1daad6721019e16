#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A database reached through an SSH tunnel: the system's OpenSSH client
// forwarding a local port to where the server listens on the SSH host.
namespace sqlpane::ssh {

// Where the database is as the SSH host sees it, and how to reach that host.
struct TunnelRoute {
    std::string destination; // user@host[:port] or a host alias of ~/.ssh/config
    std::string key_file;    // empty: the agent and ~/.ssh/config decide
    std::string db_host = "127.0.0.1";
    unsigned db_port = 3306;
    std::string db_socket;   // not empty: forward to this unix socket instead of host:port
    std::string config_file; // empty: the user's ~/.ssh/config
    bool operator==(const TunnelRoute&) const = default;
};

// How ssh asks for a passphrase, a password or a host key's trust: the
// program it runs as SSH_ASKPASS (with SSH_ASKPASS_REQUIRE=force) and extra
// environment for ssh and that program. An empty program: ssh asks nobody.
struct Askpass {
    std::string program;
    std::vector<std::pair<std::string, std::string>> environment;
};

// "user@host:port" (or "[v6]:port") -> ssh's arguments ("-p", port, then
// "user@host"); a host alias passes through. nullopt, with `error`, for a
// value ssh would misread (empty, an option, a bad port, spaces).
std::optional<std::vector<std::string>> destination_arguments(std::string_view destination,
                                                              std::string& error);

// The line ssh prints on stdout once every forward listens.
inline constexpr const char* ready_marker = "sqlpane-tunnel-ready";

// Everything after the program's name for a tunnel at `local_port`;
// nullopt, with `error`, when the destination is malformed.
std::optional<std::vector<std::string>> ssh_arguments(const TunnelRoute& route, unsigned local_port,
                                                      std::string& error);

class Tunnel {
  public:
    // Starts ssh forwarding 127.0.0.1 at a free local port (`preferred_port`
    // when it is free, so a restarted tunnel keeps its port) and returns at
    // once, never waiting on the network. nullptr and `error` ("ssh: ...")
    // when it cannot start.
    static std::unique_ptr<Tunnel> start(const TunnelRoute& route, const Askpass& askpass,
                                         std::string& error, unsigned preferred_port = 0);

    // Blocks (on a worker thread) until the forward listens, ssh exits,
    // cancel() is called or `timeout` passes. Empty on success; else
    // "ssh: " and what OpenSSH said. A timeout ends ssh. When another
    // program took the chosen port first, ssh is started again on another
    // one (local_port() changes).
    std::string wait_ready(std::chrono::milliseconds timeout);

    // From any thread: ends ssh; a waiting wait_ready returns "ssh: cancelled".
    void cancel();

    // ssh is still running and not cancelled (never blocks).
    bool alive() const;
    // The forward listens and ssh is still running (never blocks).
    bool ready() const;
    // Once ssh has ended: why, as wait_ready would have said it.
    std::string failure() const;

    unsigned local_port() const;
    const TunnelRoute& route() const;
    // ssh's process id, which also names its process group on POSIX systems.
    long process_id() const;

    // Ends ssh and whatever it started (TERM, then KILL after a short grace).
    ~Tunnel();
    Tunnel(const Tunnel&) = delete;
    Tunnel& operator=(const Tunnel&) = delete;

    struct State;

  private:
    explicit Tunnel(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace sqlpane::ssh
