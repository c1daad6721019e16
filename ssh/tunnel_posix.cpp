#include "ssh/child.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#include <sys/prctl.h>
#endif

extern char** environ;

namespace sqlpane::ssh::detail {

namespace {

// Every ssh is forked on one thread that lives as long as the program: on
// Linux a child's death signal follows the thread that forked it, not the
// process, so a worker thread that ends must not take its tunnels along.
class Launcher {
  public:
    static Launcher& instance() {
        static std::mutex making;
        // Never destroyed: it must outlive every tunnel, also at exit.
        static Launcher* launcher = nullptr;
        static pid_t made_in = 0;
        std::lock_guard lock(making);
        // A forked child has no copy of the thread: it needs one of its own.
        if (!launcher || made_in != getpid()) {
            launcher = new Launcher;
            made_in = getpid();
        }
        return *launcher;
    }

    void run(const std::function<void()>& job) {
        std::lock_guard one_at_a_time(serial_);
        std::unique_lock lock(mutex_);
        job_ = &job;
        done_ = false;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_; });
    }

  private:
    Launcher() {
        std::thread([this] { loop(); }).detach();
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return job_ != nullptr; });
            (*job_)();
            job_ = nullptr;
            done_ = true;
            changed_.notify_all();
        }
    }

    std::mutex serial_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
};

class PosixChild : public Child {
  public:
    PosixChild(pid_t pid, int out, int err) : pid_(pid), out_(out), err_(err) {}

    ~PosixChild() override {
        // The tunnel ended the group first, so this returns at once.
        while (waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
        }
        ::close(out_);
        ::close(err_);
    }

    std::size_t read(Stream stream, char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(stream == Stream::out ? out_ : err_, buffer, size);
            if (got >= 0)
                return std::size_t(got);
            if (errno != EINTR)
                return 0;
        }
    }

    void wait_exit() override {
        // WNOWAIT leaves it a zombie: its id, and so its group's, stays ours.
        siginfo_t info{};
        while (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) == -1 && errno == EINTR) {
        }
    }

    void end(bool hard) override { killpg(pid_, hard ? SIGKILL : SIGTERM); }

    long id() const override { return pid_; }

  private:
    pid_t pid_;
    int out_, err_;
};

void close_both(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            ::close(fds[i]);
}

} // namespace

std::unique_ptr<Child> start_child(const Launch& launch, std::string& error) {
    std::unique_ptr<Child> child;
    Launcher::instance().run([&] {
        // Everything the child needs is made before fork: after it, only
        // async-signal-safe calls.
        std::vector<std::string> arguments = {launch.program};
        arguments.insert(arguments.end(), launch.arguments.begin(), launch.arguments.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::map<std::string, std::string> variables;
        for (char** at = environ; at && *at; ++at) {
            const char* equals = std::strchr(*at, '=');
            if (equals)
                variables[std::string(*at, std::size_t(equals - *at))] = equals + 1;
        }
        for (const auto& [name, value] : launch.environment)
            variables[name] = value;
        std::vector<std::string> entries;
        for (const auto& [name, value] : variables)
            entries.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1};
        const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (nothing < 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
            pipe2(status, O_CLOEXEC) != 0) {
            error = std::string("ssh: cannot make pipes: ") + std::strerror(errno);
            close_both(out);
            close_both(err);
            close_both(status);
            if (nothing >= 0)
                ::close(nothing);
            return;
        }
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            // A session of its own: no terminal to prompt on, and one group
            // that holds ssh and whatever it starts.
            setsid();
#ifdef __linux__
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            // The program's other descriptors are none of ssh's business.
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
#endif
            dup2(nothing, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD})
                signal(sig, SIG_DFL);
            execve(argv[0], argv.data(), envp.data());
            const int why = errno;
            [[maybe_unused]] ssize_t written = write(status[1], &why, sizeof why);
            _exit(127);
        }
        const int fork_errno = errno;
        ::close(nothing);
        ::close(out[1]);
        ::close(err[1]);
        ::close(status[1]);
        if (pid < 0) {
            error = std::string("ssh: cannot start a process: ") + std::strerror(fork_errno);
            ::close(out[0]);
            ::close(err[0]);
            ::close(status[0]);
            return;
        }
        int why = 0;
        ssize_t got;
        while ((got = ::read(status[0], &why, sizeof why)) == -1 && errno == EINTR) {
        }
        ::close(status[0]);
        if (got > 0) {
            error = "ssh: cannot run " + launch.program + ": " + std::strerror(why);
            while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
            }
            ::close(out[0]);
            ::close(err[0]);
            return;
        }
        child = std::make_unique<PosixChild>(pid, out[0], err[0]);
    });
    return child;
}

std::string find_ssh() {
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty())
            continue; // the current folder is no place to take a program from
        const std::string candidate = folder + "/ssh";
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

unsigned free_local_port(unsigned preferred) {
    const auto try_port = [](unsigned port) -> unsigned {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        // As ssh binds its listener: a port left in TIME_WAIT is free.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t length = sizeof address;
        unsigned found = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            found = ntohs(address.sin_port);
        ::close(fd);
        return found;
    };
    if (preferred > 0 && preferred <= 65535)
        if (const unsigned port = try_port(preferred))
            return port;
    return try_port(0);
}

} // namespace sqlpane::ssh::detail
