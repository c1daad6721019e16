/*
 * Opens a database tunnel by running the system's ssh client with a local port forward and
 * watching what it prints. Tunnel::start checks the route, picks a port and launches ssh; two
 * reader threads and a waiter thread then record ssh's messages, the ready marker and the exit in
 * a Run, under State's mutex. wait_ready sleeps on the condition variable until those flags settle
 * the outcome, and launches ssh again when the port turns out to be taken. A Run is handed to
 * finish with the mutex released, because the threads joined there need it.
 */
#include "ssh/tunnel.h"

#include "ssh/child.h"
#include "ssh/ssh_messages.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sqlpane::ssh {

namespace {

bool printable_without_spaces(std::string_view text) {
    // The cast keeps UTF-8 bytes of 0x80 and above acceptable where char is signed. Empty text
    // passes, so callers test for that themselves.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
}

// 1 to 65535, digits only; 0 when not.
unsigned port_number(std::string_view text) {
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow.
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        // "3306" grows as 3, 33, 330, 3306; "70000" gets through the loop and is turned into 0
        // below.
        port = port * 10 + unsigned(c - '0');
    }
    return port <= 65535 ? port : 0;
}

} // namespace

// On success the last element is always the destination itself, with "-p" and the number before it
// only when a port was given. ssh_arguments relies on that order.
std::optional<std::vector<std::string>> destination_arguments(std::string_view destination,
                                                              std::string& error) {
    if (destination.empty()) {
        error = "no SSH host was given";
        return std::nullopt;
    }
    if (!printable_without_spaces(destination)) {
        error = "the SSH host holds a space or a control character";
        return std::nullopt;
    }
    std::string_view user;
    std::string_view rest = destination;
    // The last '@' splits, so "a@b@host" gives the user "a@b" and the host "host".
    if (const std::size_t at = destination.rfind('@'); at != std::string_view::npos) {
        user = destination.substr(0, at);
        rest = destination.substr(at + 1);
        if (user.empty() || user.front() == '-') {
            error = "the SSH user name is empty or starts with '-'";
            return std::nullopt;
        }
    }
    std::string_view host = rest;
    std::string_view port;
    // "[::1]:2222" has its ']' at index 4: the host becomes "::1", the rest is ":2222" and the
    // port "2222".
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "the SSH host has a '[' without its ']'";
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                error = "the SSH host has text after its ']'";
                return std::nullopt;
            }
            port = after.substr(1);
            // An empty port means "none given" further down, so a bare ':' is turned into text
            // that port_number rejects.
            if (port.empty())
                port = "x"; // "[host]:" alone is a port left out
        }
    } else if (const std::size_t colon = rest.find(':');
               colon != std::string_view::npos && rest.find(':', colon + 1) == rest.npos) {
        // Exactly one ':' separates host and port: "db:22" gives "db" and "22", while "::1" never
        // comes here and stays whole.
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty())
            port = "x";
    } // more than one ':' and no brackets: an IPv6 address without a port
    // ssh would take a leading '-' for an option. The test runs after the split, so it also
    // catches "user@-x" and "[-x]".
    if (host.empty() || host.front() == '-') {
        error = "the SSH host name is empty or starts with '-'";
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    if (!port.empty()) {
        const unsigned number = port_number(port);
        if (number == 0) {
            error = "the SSH port must be a number from 1 to 65535";
            return std::nullopt;
        }
        // Writing the parsed number back drops leading zeros: "00022" becomes "22".
        arguments = {"-p", std::to_string(number)};
    }
    // Brackets are gone by now; with the port passed through -p, a bare IPv6 address is no longer
    // ambiguous.
    arguments.push_back(user.empty() ? std::string(host)
                                     : std::string(user) + "@" + std::string(host));
    return arguments;
}

std::optional<std::vector<std::string>> ssh_arguments(const TunnelRoute& route, unsigned local_port,
                                                      std::string& error) {
    auto destination = destination_arguments(route.destination, error);
    if (!destination)
        return std::nullopt;
    std::string target;
    // A socket path wins over db_host and db_port, which are then not even checked.
    if (!route.db_socket.empty()) {
        // ssh reads a ':' as the end of the path.
        if (!printable_without_spaces(route.db_socket) ||
            route.db_socket.find(':') != std::string::npos) {
            error = "the database's socket path holds a space, a ':' or a control character";
            return std::nullopt;
        }
        target = route.db_socket;
    } else {
        if (route.db_host.empty() || !printable_without_spaces(route.db_host) ||
            route.db_port == 0 || route.db_port > 65535) {
            error = "the database's host or port, as the SSH host sees them, is not valid";
            return std::nullopt;
        }
        // An IPv6 host needs brackets to keep its colons apart from the port's: "::1" and 3306
        // give "[::1]:3306".
        const bool v6 = route.db_host.find(':') != std::string::npos;
        target =
            (v6 ? "[" + route.db_host + "]" : route.db_host) + ":" + std::to_string(route.db_port);
    }
    // -N runs no remote command, as the connection only carries the forward. Among the options
    // below, ExitOnForwardFailure turns a port that cannot be bound into an exit, which wait_ready
    // can see and retry, and the two ServerAlive values make ssh give up on a silent server after
    // about 15 * 3 = 45 seconds.
    std::vector<std::string> arguments = {"-N"};
    if (!route.config_file.empty())
        arguments.insert(arguments.end(), {"-F", route.config_file});
    // Command-line options outrank any config file: a user's BatchMode,
    // ControlMaster or StrictHostKeyChecking=no must not change what the
    // tunnel does.
    for (const char* option :
         {"ExitOnForwardFailure=yes", "ServerAliveInterval=15", "ServerAliveCountMax=3",
          "ConnectTimeout=20", "StrictHostKeyChecking=ask", "BatchMode=no",
          "FingerprintHash=sha256", "ControlMaster=no", "ControlPath=none",
          "ForkAfterAuthentication=no", "RemoteCommand=none", "RequestTTY=no",
          "PermitLocalCommand=yes"})
        arguments.insert(arguments.end(), {"-o", option});
    // ssh runs LocalCommand after it has set up the forwards: the marker
    // says the port listens.
    arguments.insert(arguments.end(), {"-o", std::string("LocalCommand=echo ") + ready_marker});
    // IdentitiesOnly stops ssh from also offering unrelated keys held by an agent, which could use
    // up the server's allowed attempts.
    if (!route.key_file.empty())
        arguments.insert(arguments.end(), {"-i", route.key_file, "-o", "IdentitiesOnly=yes"});
    arguments.insert(arguments.end(),
                     {"-L", "127.0.0.1:" + std::to_string(local_port) + ":" + target});
    // All but the last element are options and must come before "--"; the destination follows it,
    // so ssh cannot read it as an option.
    arguments.insert(arguments.end(), destination->begin(), destination->end() - 1);
    arguments.insert(arguments.end(), {"--", destination->back()});
    return arguments;
}

// One ssh process and the threads that listen to it.
struct Run {
    // Null only in the ended placeholder that wait_ready leaves after a failed restart. The flags
    // and messages below are guarded by State's mutex once the threads run.
    std::unique_ptr<detail::Child> child;
    unsigned port = 0;
    bool ready = false;
    bool exited = false;
    bool out_ended = false;
    bool err_ended = false;
    // Has a meaning only once exited is true; the wait for last words counts from here.
    std::chrono::steady_clock::time_point exited_at;
    SshMessages messages;
    std::thread out_reader, err_reader, waiter;
};

// What the Tunnel and its threads share. The threads keep a pointer to it, so it stays at one
// address on the heap and must outlive them; the destructor joins them before it goes.
struct Tunnel::State {
    TunnelRoute route;
    detail::Launch launch; // without the arguments, which name the port
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<Run> run; // null only while ssh is started again
    unsigned port = 0;
    // Never reset: a cancelled tunnel stays cancelled, and a new connection needs a new Tunnel.
    bool cancelled = false;
    // The message of the last wait_ready that failed; failure() prefers it to one built from ssh's
    // output.
    std::string failure;
    int retries = 2; // for a port another program took first

    std::unique_ptr<Run> launch_at(unsigned port, std::string& error);
    void listen(Run& run, detail::Child::Stream stream);
    void finish(std::unique_ptr<Run> ending);
};

namespace {

// How long finish waits after the polite end before it ends the whole group by force.
constexpr auto grace = std::chrono::seconds(2);
// After ssh exits, how long its last words may take to arrive (a process it
// started may hold the pipe a little longer).
constexpr auto last_words = std::chrono::seconds(2);

} // namespace

// Body of both reader threads: cuts one stream into lines until it ends. The mutex is taken for
// each line and never during the blocking read, so a silent ssh holds up nobody.
void Tunnel::State::listen(Run& r, detail::Child::Stream stream) {
    std::string pending;
    char buffer[4096];
    const auto take_line = [&](std::string_view line) {
        std::lock_guard lock(mutex);
        if (stream == detail::Child::Stream::out) {
            // Lines are cut at '\n', so a shell that ends its lines with CR LF leaves the '\r'
            // behind.
            if (line == ready_marker || line == std::string(ready_marker) + "\r") {
                r.ready = true;
                changed.notify_all();
            }
            return;
        }
        r.messages.add(line);
        // A changed host key may mean someone in between: ssh goes before
        // anything else can happen.
        if (r.messages.host_key_refusal_complete() && !r.exited)
            r.child->end(true);
        changed.notify_all();
    };
    for (;;) {
        // Zero stands for the end of the stream and for a read error alike; both end the thread.
        const std::size_t got = r.child->read(stream, buffer, sizeof buffer);
        if (got == 0)
            break;
        pending.append(buffer, got);
        std::size_t start = 0;
        // With "a\nb\nc" pending, "a" and "b" are handed on and "c" waits for the next read.
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos;
             start = end + 1)
            take_line(std::string_view(pending).substr(start, end - start));
        pending.erase(0, start);
        if (pending.size() > 65536) // a line without end: keep its last part
            pending.erase(0, pending.size() - 4096);
    }
    // The stream may end without a newline, and ssh's last words can be the reason it failed. This
    // comes before the lock below because take_line locks the same mutex.
    if (!pending.empty())
        take_line(pending);
    std::lock_guard lock(mutex);
    (stream == detail::Child::Stream::out ? r.out_ended : r.err_ended) = true;
    changed.notify_all();
}

// Starts one ssh and its three threads, or returns null with `error` set. It takes no lock itself
// and does not touch run, so the caller decides when the new Run becomes visible.
std::unique_ptr<Run> Tunnel::State::launch_at(unsigned local_port, std::string& error) {
    detail::Launch with_port = launch;
    auto arguments = ssh_arguments(route, local_port, error);
    if (!arguments) {
        error = "ssh: " + error;
        return nullptr;
    }
    // Only the copy gets arguments; launch stays without a port so that a restart can use it
    // again.
    with_port.arguments = std::move(*arguments);
    auto fresh = std::make_unique<Run>();
    fresh->port = local_port;
    fresh->child = detail::start_child(with_port, error);
    if (!fresh->child)
        return nullptr;
    // Refers to the Run on the heap, so it stays valid while the unique_ptr moves to the caller
    // and into State.
    Run& r = *fresh;
    r.out_reader = std::thread([this, &r] { listen(r, detail::Child::Stream::out); });
    r.err_reader = std::thread([this, &r] { listen(r, detail::Child::Stream::err); });
    // The exit needs its own thread: a process started by ssh can hold the pipes open after ssh is
    // gone, so the end of a stream does not tell.
    r.waiter = std::thread([this, &r] {
        r.child->wait_exit();
        std::lock_guard lock(mutex);
        r.exited = true;
        r.exited_at = std::chrono::steady_clock::now();
        changed.notify_all();
    });
    return fresh;
}

// Ends a Run and frees it. A placeholder without a child has no threads either, so there is
// nothing to join.
void Tunnel::State::finish(std::unique_ptr<Run> ending) {
    if (!ending || !ending->child)
        return;
    {
        std::unique_lock lock(mutex);
        if (!ending->exited) {
            ending->child->end(false);
            // Waiting releases the mutex, which lets the waiter thread set exited.
            changed.wait_for(lock, grace, [&] { return ending->exited; });
        }
        // Also whatever ssh started (a ProxyJump's ssh, an askpass) that
        // outlived it; ssh's own id stays reserved until the Child goes.
        ending->child->end(true);
    }
    // The lock is released by now; these threads take it before they return. The forced end above
    // closes the pipes' writers, so that the readers get out of read.
    ending->waiter.join();
    ending->out_reader.join();
    ending->err_reader.join();
}

Tunnel::Tunnel(std::unique_ptr<State> state) : state_(std::move(state)) {}

Tunnel::~Tunnel() {
    std::unique_ptr<Run> run;
    {
        std::lock_guard lock(state_->mutex);
        // Taken out under the lock, then finished outside it, as finish locks the mutex itself.
        run = std::move(state_->run);
    }
    state_->finish(std::move(run));
}

std::unique_ptr<Tunnel> Tunnel::start(const TunnelRoute& route, const Askpass& askpass,
                                      std::string& error, unsigned preferred_port) {
    error.clear();
    auto state = std::make_unique<State>();
    state->route = route;
    if (!ssh_arguments(route, 1, error)) {
        error = "ssh: " + error;
        return nullptr;
    }
    state->launch.program = detail::find_ssh();
    if (state->launch.program.empty()) {
        error = "ssh: no OpenSSH client was found";
        return nullptr;
    }
    auto& environment = state->launch.environment;
    if (askpass.program.empty()) {
        environment.emplace_back("SSH_ASKPASS_REQUIRE", "never");
    } else {
        environment.emplace_back("SSH_ASKPASS", askpass.program);
        environment.emplace_back("SSH_ASKPASS_REQUIRE", "force");
    }
    // Added last, so a variable of the same name set by the caller replaces the ones above when
    // start_child merges them.
    environment.insert(environment.end(), askpass.environment.begin(), askpass.environment.end());
    // The port is only probed, not held, so another program can still take it before ssh binds it.
    // wait_ready deals with that.
    state->port = detail::free_local_port(preferred_port);
    if (state->port == 0) {
        error = "ssh: no free local port was found";
        return nullptr;
    }
    state->run = state->launch_at(state->port, error);
    if (!state->run)
        return nullptr;
    // The constructor is private, out of make_unique's reach. Moving the pointer leaves State
    // where the threads expect it.
    return std::unique_ptr<Tunnel>(new Tunnel(std::move(state)));
}

std::string Tunnel::wait_ready(std::chrono::milliseconds timeout) {
    State& s = *state_;
    // One deadline for the whole call: restarts on another port do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(s.mutex);
    const auto fail = [&](std::string message) {
        s.failure = message;
        return message;
    };
    for (;;) {
        if (s.cancelled) {
            // Also an ssh started again while cancel() came.
            if (s.run && !s.run->exited)
                s.run->child->end(true);
            return fail("ssh: cancelled");
        }
        // Looked up afresh on each round, since a restart replaces the Run.
        Run& r = *s.run;
        if (r.ready)
            return {};
        const auto now = std::chrono::steady_clock::now();
        // An exit alone is not enough: the reason may still be in the stderr pipe. It is judged
        // once that stream ends or two seconds have passed.
        if (r.exited && (r.err_ended || now >= r.exited_at + last_words)) {
            // With two retries, ssh is launched three times at most, the launch in start()
            // included.
            if (s.retries > 0 && r.messages.local_port_taken(r.port)) {
                // Another program took the port between our look and ssh's bind.
                --s.retries;
                std::unique_ptr<Run> old = std::move(s.run);
                // finish locks the mutex and joins threads that need it. Meanwhile run is null, so
                // alive() and ready() answer false, and a cancel() only sets its flag for the next
                // round to find.
                lock.unlock();
                s.finish(std::move(old));
                std::string error;
                const unsigned port = detail::free_local_port(0);
                std::unique_ptr<Run> fresh = port ? s.launch_at(port, error) : nullptr;
                lock.lock();
                if (!fresh) {
                    // alive() and the destructor expect a run: keep an ended one.
                    s.run = std::make_unique<Run>();
                    s.run->exited = s.run->out_ended = s.run->err_ended = true;
                    return fail(port ? error : "ssh: no free local port was found");
                }
                s.run = std::move(fresh);
                s.port = port;
                continue;
            }
            return fail(r.messages.failure(s.route.destination, "ssh ended without saying why"));
        }
        // Tested after ready and exit, so a tunnel that came up at the last moment still counts.
        if (now >= deadline) {
            r.child->end(true);
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
            return fail("ssh: no tunnel after " + std::to_string(seconds) + " s");
        }
        auto until = deadline;
        // If ssh exits 10 s in with a 60 s timeout, this wakes at 12 s even when stderr stays
        // open.
        if (r.exited)
            until = std::min(until, r.exited_at + last_words);
        s.changed.wait_until(lock, until);
    }
}

void Tunnel::cancel() {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    // run may be null during a restart; the flag then makes wait_ready end the new ssh.
    if (state_->run && !state_->run->exited && state_->run->child)
        state_->run->child->end(true);
    state_->changed.notify_all();
}

bool Tunnel::alive() const {
    std::lock_guard lock(state_->mutex);
    // A cancelled ssh is as good as gone, though not yet reaped: never
    // handed to the next connect.
    return state_->run && !state_->run->exited && !state_->cancelled;
}

bool Tunnel::ready() const {
    std::lock_guard lock(state_->mutex);
    // ready stays set after ssh exits, hence the second test.
    return state_->run && state_->run->ready && !state_->run->exited;
}

std::string Tunnel::failure() const {
    std::lock_guard lock(state_->mutex);
    // Without a stored message, an ssh that died after the tunnel was up is explained from what it
    // printed.
    if (!state_->failure.empty())
        return state_->failure;
    if (state_->run && state_->run->exited)
        return state_->run->messages.failure(state_->route.destination,
                                             "ssh ended without saying why");
    return {};
}

unsigned Tunnel::local_port() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

// Takes no lock, as start() sets the route before any thread runs and nothing here changes it
// later.
const TunnelRoute& Tunnel::route() const {
    return state_->route;
}

long Tunnel::process_id() const {
    std::lock_guard lock(state_->mutex);
    // 0 during a restart and after one that failed.
    return state_->run && state_->run->child ? state_->run->child->id() : 0;
}

} // namespace sqlpane::ssh
