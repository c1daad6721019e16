// Reaching the server through an SSH tunnel: the window's "connect" with an
// SSH host in its bar, to connected, and the million rows through it to
// painted, against what a user types by hand (ssh -f -N -L, then the
// command-line client through the port). Against a throwaway sshd of its
// own (POSIX).
#include "bench/no_dialogs.h"
#include "bench/support.h"
#include "bench/window_calls.h"

#include "tests/support/sshd.h"
#include "ui/app.h"
#include "ui/connection/connection_bar.h"
#include "ui/database_calls.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/sql_editor.h"
#include "ui/grid/result_grid.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sqlpane;

namespace {

// What a child needs to reach the throwaway sshd: its arguments after the mode.
struct Route {
    std::string destination, key, config;
    unsigned db_port = 0;
};

unsigned database_port() {
    const char* port = std::getenv("MYSQL_TCP_PORT");
    return port ? unsigned(std::atoi(port)) : 0;
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Ours: the real window with its bar aimed through the SSH host, from
// "connect" to connected (the tunnel started on the way); or, connected,
// from Control+Q on the million rows to the table painted.
int ours(int argc, char** argv, const Route& route, bool fetch) {
    qputenv("SQLPANE_SSH_CONFIG", QByteArray::fromStdString(route.config));
    QApplication app(argc, argv);
    bench::NoDialogs dialogs;
    ui::App window(&dialogs, [](const std::string&) {});
    window.show();
    QApplication::processEvents();
    const auto field = [&](const char* name, const std::string& text) {
        window.findChild<QLineEdit*>(QLatin1String(name))->setText(QString::fromStdString(text));
    };
    field("ssh_db", route.destination);
    field("ssh_key_db", route.key);
    field("host_db", "127.0.0.1:" + std::to_string(route.db_port));
    field("charset_db", "utf8mb4");
    window.connection_bar()->choose_db()->set_caption(QString::fromLatin1(bench::database));
    double start = bench::now_seconds();
    window.connection_bar()->connectkarona();
    bench::wait_for_call(window);
    if (!window.state().user_db_check || dialogs.failed)
        return 1;
    if (!fetch) {
        bench::print("wall_s", bench::now_seconds() - start);
        return 0;
    }
    ui::AppState& state = window.state();
    state.com->setPlainText(QString::fromStdString(bench::select_all()));
    start = bench::now_seconds();
    ui::run_mi_code(state);
    bench::wait_for_call(window);
    state.table->repaint();
    const double elapsed = bench::now_seconds() - start;
    if (dialogs.failed || state.table->row_count() != bench::table_rows + 1)
        return 1;
    bench::print("wall_s", elapsed);
    return 0;
}

// By hand: ssh backgrounds itself once the forward listens
// (ExitOnForwardFailure), then the client runs through it; a control
// socket ends that ssh afterwards.
int by_hand(const Route& route, bool fetch) {
    const std::string folder = test::make_folder("tunnel-bench");
    const unsigned port = test::free_port();
    const std::string control = folder + "/control";
    const std::string host = route.destination.substr(0, route.destination.rfind(':'));
    const std::string ssh_port = route.destination.substr(route.destination.rfind(':') + 1);
    const std::string ssh = "ssh -F " + shell_quoted(route.config) + " -i " +
                            shell_quoted(route.key) + " -o IdentitiesOnly=yes -p " + ssh_port +
                            " -S " + shell_quoted(control) + " ";
    const std::string client =
        "MYSQL_PWD=" + shell_quoted(bench::Server().password) +
        " mariadb --no-defaults -uroot -h127.0.0.1 -P" + std::to_string(port) + " -B -e " +
        shell_quoted(fetch ? bench::select_all() : "select 1") + " >/dev/null";
    double start = bench::now_seconds();
    int status = std::system(
        (ssh + "-M -f -N -o ExitOnForwardFailure=yes -L 127.0.0.1:" + std::to_string(port) +
         ":127.0.0.1:" + std::to_string(route.db_port) + " " + host + " </dev/null >/dev/null")
            .c_str());
    if (status == 0) {
        if (fetch)
            start = bench::now_seconds();
        status = std::system(client.c_str());
    }
    const double elapsed = bench::now_seconds() - start;
    const int ended = std::system((ssh + "-O exit " + host + " >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(folder);
    if (status != 0 || ended != 0)
        return 1;
    bench::print("wall_s", elapsed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 6) {
        const Route route{argv[2], argv[3], argv[4], unsigned(std::atoi(argv[5]))};
        const std::string mode = argv[1];
        const bool fetch = mode.ends_with("fetch");
        return mode.starts_with("ours") ? ours(argc, argv, route, fetch) : by_hand(route, fetch);
    }
    try {
        bench::ensure_table();
        test::Sshd server;
        if (!server.running())
            throw std::runtime_error(server.failure());
        test::SshClient client;
        client.trust(server);
        const std::vector<std::string> route = {server.destination(), server.client_key(),
                                                client.config_file(),
                                                std::to_string(database_port())};
        const auto with = [&](const char* mode) {
            std::vector<std::string> args = {mode};
            args.insert(args.end(), route.begin(), route.end());
            return args;
        };
        const bench::Comparison connect = bench::compare_children(
            with("cli_connect"), "wall_s", with("ours_connect"), "wall_s", 9);
        bench::print("tunnel_connect_cli_wall_s", connect.a_figure);
        bench::print("tunnel_connect_wall_s", connect.b_figure);
        bench::print("tunnel_connect_over_cli", connect.figure_ratio);
        const bench::Comparison fetch =
            bench::compare_children(with("cli_fetch"), "wall_s", with("ours_fetch"), "wall_s", 5);
        bench::print("tunnel_fetch_cli_wall_s", fetch.a_figure);
        bench::print("tunnel_fetch_wall_s", fetch.b_figure);
        bench::print("tunnel_fetch_over_cli", fetch.figure_ratio);
    } catch (const std::exception& e) {
        std::cerr << "tunnel_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
