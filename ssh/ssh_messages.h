#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reading what OpenSSH writes on stderr: why it failed, and the refusal of a
// host key that changed.
namespace sqlpane::ssh {

class SshMessages {
  public:
    // One line as ssh wrote it (without its line break).
    void add(std::string_view line);

    // ssh warned that the host's key is not the one known_hosts holds.
    bool host_key_changed() const { return changed_; }
    // The warning has been read far enough to explain it; ssh must end now.
    bool host_key_refusal_complete() const;

    // ssh could not listen on 127.0.0.1:`port` (another program holds it).
    bool local_port_taken(unsigned port) const;

    // "ssh: ..." for a failure: the refusal of a changed host key (with
    // both fingerprints), else the last lines that say something; `silent`
    // (after "ssh: ") when ssh said nothing. `host` names the host when ssh
    // did not.
    std::string failure(const std::string& host, const std::string& silent) const;

  private:
    std::vector<std::string> lines_; // the meaningful ones, the last few kept
    bool changed_ = false;
    bool refusal_complete_ = false;
    std::string offered_;      // SHA256:... the server sent
    std::string changed_host_; // as ssh names it
    std::string offending_file_;
    unsigned long offending_line_ = 0;
};

// SHA256:... of the key on line `line` (from 1) of a known_hosts file, as
// ssh-keygen -l prints it; empty when that line holds no key.
std::string known_hosts_fingerprint(const std::string& file, unsigned long line);

// SHA256:... of a public key given as its base64 blob; empty when the text
// is not base64.
std::string key_fingerprint(std::string_view base64_blob);

} // namespace sqlpane::ssh
