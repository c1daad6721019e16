// Child runs and memory figures on Linux: fork and exec of this program,
// wait4's usage, and /proc.
#include "bench/support.h"

#include "db/spill_platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sqlpane::bench {

// Finds the spill file among this process's own open descriptors and times one read through it in
// 1 MiB pieces. Going through /proc works even if the file's name has been removed. Gives 0 when
// no descriptor leads into the cache folder.
double read_spill_file() {
    // The slash keeps a folder whose name merely begins the same from matching.
    const std::string folder = db::cache_folder() + "/";
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (error || target.rfind(folder, 0) != 0)
            continue;
        // Opening the entry again gives a descriptor of its own, so closing it leaves the spill's
        // alone.
        const int fd = open(entry.path().c_str(), O_RDONLY);
        if (fd < 0)
            continue;
        std::vector<char> buffer(std::size_t{1} << 20);
        const double start = now_seconds();
        off_t at = 0;
        for (ssize_t n; (n = pread(fd, buffer.data(), buffer.size(), at)) > 0; at += n) {
        }
        const double elapsed = now_seconds() - start;
        close(fd);
        return elapsed;
    }
    return 0;
}

ChildRun run_child(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        // This link leads to the running program, whatever path it was started by.
        std::string self = "/proc/self/exe";
        argv.push_back(self.data());
        // execv wants writable char pointers, so the arguments are copied, and the copy must stay
        // unchanged until the call.
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    // Reads to end of file before waiting, because a child that fills the pipe would block and
    // never exit.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(out[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage would add up all those waited
    // for.
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("child run failed: " + text);
    ChildRun run;
    // Linux gives ru_maxrss in KiB.
    run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    run.cpu_s = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A line "wall_s: 1.5" becomes figures["wall_s"] = 1.5; lines without the separator are
        // passed over.
        auto colon = line.find(": ");
        if (colon != std::string::npos)
            run.figures[line.substr(0, colon)] = std::stod(line.substr(colon + 2));
    }
    return run;
}

// The + 1 steps over the colon, and atof skips the blanks and stops at the unit: "VmRSS:  2048 kB"
// gives 2.0. An unreadable file or absent field gives 0.
static double status_field_mib(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kib = 0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0)
            kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib / 1024.0;
}

double rss_mib() {
    return status_field_mib("VmRSS");
}
double anon_rss_mib() {
    return status_field_mib("RssAnon");
}
double peak_rss_mib() {
    return status_field_mib("VmHWM");
}

// Writing 5 sets the kernel's peak, VmHWM, back to the present resident size, so a later
// peak_rss_mib covers only what came after.
void reset_peak_rss() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

} // namespace sqlpane::bench
