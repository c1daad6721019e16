#pragma once

#include "ssh/tunnel.h"

#include <string>
#include <vector>

// Throwaway OpenSSH servers and clients for the tunnel's tests (POSIX): each
// in a folder of its own, so tests run in parallel and the user's ~/.ssh is
// never read or written.
namespace sqlpane::test {

// A new empty folder under the temporary folder, removed by its owner.
std::string make_folder(const std::string& stem);

// A TCP port on 127.0.0.1 that nothing listens on now.
unsigned free_port();

// Runs a shell command; its stdout, or nothing when it fails.
std::string shell_output(const std::string& command);

// Makes an ed25519 key pair at `path` (and path.pub), with a passphrase or none.
void make_key(const std::string& path, const std::string& passphrase = "");

// "SHA256:..." as ssh-keygen -l prints it for a public key file.
std::string fingerprint_of(const std::string& public_key_file);

// sshd -D on 127.0.0.1 at a free port, as the current user, with its own
// host key and authorized_keys (holding client_key()'s public half).
class Sshd {
  public:
    Sshd();
    ~Sshd();
    Sshd(const Sshd&) = delete;
    Sshd& operator=(const Sshd&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& failure() const { return failure_; }
    unsigned port() const { return port_; }
    const std::string& folder() const { return folder_; }
    // user@127.0.0.1:port
    std::string destination() const;
    std::string client_key() const { return folder_ + "/client_key"; }
    std::string host_public_key_file() const { return folder_ + "/host_key.pub"; }
    // A known_hosts line that trusts this server.
    std::string known_hosts_line() const;
    // What the server has logged (sshd -e writes to stderr).
    std::string log() const;

    // Lets a further key in.
    void authorize(const std::string& public_key_file);
    // Ends the server and every connection it holds.
    void stop();
    // Starts it again at the same port with the same keys.
    bool restart();

  private:
    bool launch();
    std::string folder_;
    std::string failure_;
    unsigned port_ = 0;
    long pid_ = 0;
};

// The client's side: an ssh_config of its own (with its own known_hosts)
// and an askpass that logs each prompt and answers from files.
class SshClient {
  public:
    SshClient();
    ~SshClient();
    SshClient(const SshClient&) = delete;
    SshClient& operator=(const SshClient&) = delete;

    const std::string& folder() const { return folder_; }
    std::string config_file() const { return folder_ + "/ssh_config"; }
    std::string known_hosts_file() const { return folder_ + "/known_hosts"; }
    // Host blocks put before the defaults.
    void add_config(const std::string& text);
    void trust(const Sshd& server);
    void add_known_hosts_line(const std::string& line);

    // What askpass answers to a host key question ("yes", "no") and to a
    // passphrase or password prompt; none: it fails, as a closed dialog.
    void answer_host_key(const std::string& answer);
    void answer_passphrase(const std::string& answer);
    // Askpass waits (for a passphrase prompt) until release() is called.
    void hold_passphrase();
    void release();
    std::vector<std::string> prompts() const;
    ssh::Askpass askpass() const;

    // A route for `server` through this client's config.
    ssh::TunnelRoute route_for(const Sshd& server) const;

  private:
    void write_config();
    std::string folder_;
    std::string extra_config_;
};

// Processes of a process group that have not ended (zombies count as ended).
std::vector<long> living_in_group(long group);
bool process_living(long pid);

} // namespace sqlpane::test
