/*
 * Times the mariadb client as a child process, so its start-up and connection count in the figure.
 * The batch run goes through a shell and lasts until the client exits, while the quick run stops
 * the clock at the second line end read from a pipe.
 */
#include "bench/command_line_client.h"
#include "bench/support.h"

#include <csignal>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace sqlpane::bench {

int cli_batch_child(const std::string& select, const std::string& path) {
    Server s;
    setenv("MYSQL_PWD", s.password.c_str(), 1);
    const std::string command = "mariadb --no-defaults -uroot -B -e '" + select + "' > " + path;
    const double start = now_seconds();
    const int status = std::system(command.c_str());
    const double elapsed = now_seconds() - start;
    if (status != 0)
        return 1;
    print("wall_s", elapsed);
    return 0;
}

int cli_quick_child(const std::string& select) {
    Server s;
    int out[2];
    if (pipe(out) != 0)
        return 1;
    const double start = now_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("MYSQL_PWD", s.password.c_str(), 1);
        execlp("mariadb", "mariadb", "--no-defaults", "-uroot", "--quick", "--batch", "-e",
               select.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the write end must go, or the reads below would never see end of file
    // after the client exits.
    close(out[1]);
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    } // the column names' line
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    } // the first row's
    const double elapsed = now_seconds() - start;
    // Only the first row is timed, so the client is stopped before the rest of the result, then
    // reaped.
    kill(pid, SIGTERM);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    if (c != '\n')
        return 1;
    print("wall_s", elapsed);
    return 0;
}

} // namespace sqlpane::bench
