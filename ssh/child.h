#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The seam between the tunnel and the system: starting ssh, reading what it
// writes, and ending it with everything it started. One implementation per
// platform.
namespace sqlpane::ssh::detail {

struct Launch {
    std::string program;
    std::vector<std::string> arguments;                           // after the program's name
    std::vector<std::pair<std::string, std::string>> environment; // added to this process's
};

class Child {
  public:
    virtual ~Child() = default;
    enum class Stream { out, err };
    // Blocks until some bytes come; 0 once the stream has ended.
    virtual std::size_t read(Stream stream, char* buffer, std::size_t size) = 0;
    // Blocks until the process has exited. Its id stays reserved until the
    // Child is destroyed, so end() never reaches a stranger.
    virtual void wait_exit() = 0;
    // Ends the process and those it started: asking first, then for good.
    virtual void end(bool hard) = 0;
    virtual long id() const = 0;
};

// nullptr and `error` when the program could not be run.
std::unique_ptr<Child> start_child(const Launch& launch, std::string& error);

// The OpenSSH client's path; empty when there is none.
std::string find_ssh();

// A free TCP port on 127.0.0.1: `preferred` when it is, 0 when none is.
unsigned free_local_port(unsigned preferred);

} // namespace sqlpane::ssh::detail
