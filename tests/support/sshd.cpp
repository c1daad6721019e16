/*
 * Runs a real sshd and prepares ssh clients for it, each out of its own temporary folder, and
 * looks processes up in /proc. An Sshd makes its keys once; each launch then writes the
 * configuration, forks the server and waits until the port accepts, and stop kills the server, its
 * descendants and whoever else holds the port. An SshClient steers its askpass script through
 * files in its folder, so answers can change while ssh runs. A route only names files in both
 * folders, so both objects must outlive its use.
 */
#include "tests/support/sshd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sqlpane::test {

namespace {

std::string read_whole(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_whole(const std::string& path, const std::string& text, bool append = false) {
    std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
    out << text;
}

// Within single quotes the shell takes all but the quote itself literally, so a quote closes the
// string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string user_name() {
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "root";
}

bool accepts(unsigned port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

struct ProcessInfo {
    long parent = 0;
    long group = 0;
    char state = '?';
};

// /proc/PID/stat: "pid (name) state ppid pgrp ..."; the name may hold anything.
bool read_process(long pid, ProcessInfo& info) {
    const std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis ends the name even when the name holds one: "12 (a) b) S 1 12" leaves "
    // S 1 12" to split. A process that has ended reads as empty text and fails here.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(close + 1));
    return bool(fields >> info.state >> info.parent >> info.group);
}

std::map<long, ProcessInfo> all_processes() {
    std::map<long, ProcessInfo> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        ProcessInfo info;
        // Only names that are numbers to their end are processes; "self" or "meminfo" parse as 0.
        // A process that ends during the walk is left out.
        if (pid > 0 && *end == '\0' && read_process(pid, info))
            processes[pid] = info;
    }
    ::closedir(proc);
    return processes;
}

// Processes holding a TCP socket bound to 127.0.0.1:`port` (a listener or
// a connection's server end).
std::vector<long> holders_of_port(unsigned port) {
    std::vector<std::string> inodes;
    std::istringstream table(read_whole("/proc/net/tcp"));
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The inode is the tenth field, and a process's fd links name a socket by it, as
        // socket:[12345]. The heading line drops out because its second word is no address.
        if (fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode &&
            address == local)
            inodes.push_back("socket:[" + inode + "]");
    }
    std::vector<long> holders;
    if (inodes.empty())
        return holders;
    for (const auto& [pid, info] : all_processes()) {
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code error;
        // With the error argument, a folder that may not be opened or has just gone gives an empty
        // walk instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            std::error_code unreadable;
            const auto target = std::filesystem::read_symlink(entry.path(), unreadable).string();
            if (std::find(inodes.begin(), inodes.end(), target) != inodes.end()) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

} // namespace

// Binding to port 0 lets the system choose. The port is given back before returning, so the number
// is only a good guess for the caller; 0 means that none was found.
unsigned free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    unsigned port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string make_folder(const std::string& stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sqlpane-" + stem + ".XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so the pattern itself becomes the
    // result.
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

std::string shell_output(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    // Output counts only when the command exits with 0, so partial text from a failing one is
    // dropped.
    return ::pclose(pipe) == 0 ? out : std::string();
}

void make_key(const std::string& path, const std::string& passphrase) {
    // ssh-keygen asks before it overwrites a key, and with its input at /dev/null nobody could
    // answer, so an old pair goes first.
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".pub");
    shell_output("ssh-keygen -q -t ed25519 -C sqlpane-test -N " + shell_quoted(passphrase) +
                 " -f " + shell_quoted(path) + " </dev/null");
}

std::string fingerprint_of(const std::string& public_key_file) {
    // "256 SHA256:... comment (ED25519)"
    std::istringstream fields(shell_output("ssh-keygen -l -f " + shell_quoted(public_key_file)));
    std::string bits, fingerprint;
    fields >> bits >> fingerprint;
    return fingerprint;
}

Sshd::Sshd() : folder_(make_folder("sshd")) {
    // sshd as root wants its privilege separation folder.
    if (geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    // The keys and authorized_keys are made once, before the first launch, and stay the same
    // through later attempts and restarts.
    shell_output("ssh-keygen -q -t ed25519 -N '' -f " + shell_quoted(folder_ + "/host_key"));
    make_key(client_key());
    write_whole(folder_ + "/authorized_keys", read_whole(client_key() + ".pub"));
    // Another test may take the port between the look and sshd's bind.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
        port_ = free_port();
        launch();
    }
}

Sshd::~Sshd() {
    // The server goes first, so that it no longer writes its log into the folder being removed.
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool Sshd::launch() {
    const std::string config = folder_ + "/sshd_config";
    // StrictModes would refuse an authorized_keys file below a folder that others may write to, as
    // /tmp is. MaxStartups leaves room for many connections that have not logged in yet, which
    // sshd would otherwise begin to drop.
    write_whole(config, "ListenAddress 127.0.0.1:" + std::to_string(port_) +
                            "\n"
                            "HostKey " +
                            folder_ +
                            "/host_key\n"
                            "AuthorizedKeysFile " +
                            folder_ +
                            "/authorized_keys\n"
                            "PidFile " +
                            folder_ +
                            "/sshd.pid\n"
                            "StrictModes no\n"
                            "UsePAM no\n"
                            "AllowTcpForwarding yes\n"
                            "AllowStreamLocalForwarding yes\n"
                            "PasswordAuthentication no\n"
                            "KbdInteractiveAuthentication no\n"
                            "PermitRootLogin prohibit-password\n"
                            "MaxStartups 100\n");
    const std::string log_file = folder_ + "/sshd.log";
    const pid_t pid = ::fork();
    // The child gets a process group of its own, so a Ctrl-C meant for the test's group does not
    // reach the server.
    if (pid == 0) {
        ::setpgid(0, 0);
        // Opened for appending, so after a restart the log still holds what earlier runs wrote.
        const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, 0);
        ::dup2(log, 1);
        ::dup2(log, 2);
        // sshd re-executes itself, so it needs its absolute path.
        ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), nullptr);
        // Reached only when exec fails. _exit skips the exit handlers and buffered output that the
        // child copied from the test process.
        _exit(127);
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before the port, since accepts() cannot tell whose server answers: if another
        // program took the port, sshd ends by itself. Clearing pid_ makes running() false, which
        // lets the constructor try another port.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid_ = 0;
            failure_ = "sshd ended: " + log();
            return false;
        }
        if (accepts(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    failure_ = "sshd did not listen: " + log();
    return false;
}

std::string Sshd::destination() const {
    return user_name() + "@127.0.0.1:" + std::to_string(port_);
}

std::string Sshd::known_hosts_line() const {
    // known_hosts puts the host in brackets when the port is not 22. The key file's own newline
    // ends the line.
    return "[127.0.0.1]:" + std::to_string(port_) + " " + read_whole(host_public_key_file());
}

std::string Sshd::log() const {
    return read_whole(folder_ + "/sshd.log");
}

// sshd reads authorized_keys at each login, so the added key works without a restart.
void Sshd::authorize(const std::string& public_key_file) {
    write_whole(folder_ + "/authorized_keys", read_whole(public_key_file), true);
}

void Sshd::stop() {
    if (pid_ <= 0)
        return;
    // Each connection is served by a child in a session of its own: end
    // those too, or the tunnel would live on without its server.
    const auto processes = all_processes();
    // The list grows while it is walked, so grandchildren are found too: 100 with child 101, whose
    // child is 102, gives 100, 101, 102. The index stays valid when push_back moves the elements,
    // as an iterator would not.
    std::vector<long> doomed = {pid_};
    for (std::size_t i = 0; i < doomed.size(); ++i)
        for (const auto& [pid, info] : processes)
            if (info.parent == doomed[i])
                doomed.push_back(pid);
    // A connection's server may already have lost its parent: whoever holds
    // a socket of this port goes too.
    for (long holder : holders_of_port(port_))
        if (holder != long(getpid()))
            doomed.push_back(holder);
    // The listener is usually in the list twice, as the root of the tree and as a holder of the
    // port. The second signal still finds it, because its pid is not free for reuse until the wait
    // below.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
        ::kill(pid_t(*it), SIGKILL);
    // Collects the ended server, trying again when a signal interrupts the wait. With pid_ back at
    // 0 a further stop() does nothing.
    while (::waitpid(pid_t(pid_), nullptr, 0) == -1 && errno == EINTR) {
    }
    pid_ = 0;
}

// port_ is kept, so routes and known_hosts lines made earlier still fit the server.
bool Sshd::restart() {
    stop();
    return launch();
}

SshClient::SshClient() : folder_(make_folder("ssh-client")) {
    write_whole(known_hosts_file(), "");
    // The prompt is logged before the wait on the hold file, so a test can see that ssh has asked
    // while the answer is held back. The patterns leave out the first letter to match either case.
    // When an answer file is missing, cat fails and so does the script.
    write_whole(folder_ + "/askpass", "#!/bin/sh\n"
                                      "dir=" +
                                          shell_quoted(folder_) +
                                          "\n"
                                          "printf '%s\\n--\\n' \"$1\" >> \"$dir/prompts\"\n"
                                          "case \"$1\" in\n"
                                          "*assphrase*|*assword*)\n"
                                          "    while [ -e \"$dir/hold\" ]; do sleep 0.05; done\n"
                                          "    exec cat \"$dir/passphrase\" ;;\n"
                                          "*) exec cat \"$dir/host_answer\" ;;\n"
                                          "esac\n");
    ::chmod((folder_ + "/askpass").c_str(), 0700);
    write_config();
}

SshClient::~SshClient() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SshClient::write_config() {
    // ssh keeps the first value it finds for an option, so the added text has to stand before
    // "Host *" to override it. The other settings keep the machine's own known hosts out and stop
    // ssh from adding keys to known_hosts itself.
    write_whole(config_file(), extra_config_ + "Host *\n    UserKnownHostsFile " +
                                   known_hosts_file() +
                                   "\n"
                                   "    GlobalKnownHostsFile /dev/null\n"
                                   "    UpdateHostKeys no\n"
                                   "    CheckHostIP no\n");
}

void SshClient::add_config(const std::string& text) {
    extra_config_ += text;
    write_config();
}

void SshClient::trust(const Sshd& server) {
    add_known_hosts_line(server.known_hosts_line());
}

void SshClient::add_known_hosts_line(const std::string& line) {
    // The newline is added only when missing, so the next line appended starts on its own.
    write_whole(known_hosts_file(), line + (line.ends_with('\n') ? "" : "\n"), true);
}

void SshClient::answer_host_key(const std::string& answer) {
    write_whole(folder_ + "/host_answer", answer + "\n");
}

void SshClient::answer_passphrase(const std::string& answer) {
    write_whole(folder_ + "/passphrase", answer + "\n");
}

void SshClient::hold_passphrase() {
    // The file's mere existence is the signal; the script looks for it every 0.05 seconds, so it
    // must be there before the prompt comes.
    write_whole(folder_ + "/hold", "");
}

void SshClient::release() {
    // Removing a file that is not there is no error, so this may be called without a hold.
    std::filesystem::remove(folder_ + "/hold");
}

std::vector<std::string> SshClient::prompts() const {
    const std::string text = read_whole(folder_ + "/prompts");
    std::vector<std::string> prompts;
    std::size_t start = 0;
    // Each separator is four characters long: in "A\n--\nB\n--\n" the first is found at 1 and the
    // next prompt starts at 5. A prompt may span lines, and one whose separator is not yet written
    // is left out.
    for (std::size_t end; (end = text.find("\n--\n", start)) != std::string::npos; start = end + 4)
        prompts.push_back(text.substr(start, end - start));
    return prompts;
}

ssh::Askpass SshClient::askpass() const {
    return {folder_ + "/askpass", {}};
}

ssh::TunnelRoute SshClient::route_for(const Sshd& server) const {
    // The route carries no trust in the host key; that comes from trust() or from the answer to
    // ssh's question.
    ssh::TunnelRoute route;
    route.destination = server.destination();
    route.key_file = server.client_key();
    route.config_file = config_file();
    return route;
}

std::vector<long> living_in_group(long group) {
    std::vector<long> living;
    for (const auto& [pid, info] : all_processes())
        if (info.group == group && info.state != 'Z' && info.state != 'X')
            living.push_back(pid);
    return living;
}

bool process_living(long pid) {
    ProcessInfo info;
    // A pid that has gone fails to read and so counts as ended, as does a zombie its parent has
    // not collected yet.
    return read_process(pid, info) && info.state != 'Z' && info.state != 'X';
}

} // namespace sqlpane::test
