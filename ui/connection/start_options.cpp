/*
 * Turns the argument list into either options for the bar or a text and an exit code, and leaves
 * printing and quitting to the caller. Checks run in a fixed order: syntax, stray arguments,
 * --help, --version, then the values, and the first failure ends the parse. Host, socket and port
 * are three options but one field: they are folded into a single text, which db::parse_endpoint()
 * must accept before it becomes the host.
 */
#include "ui/connection/start_options.h"

#include "db/endpoint.h"
#include "sqlpane/build_settings.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace sqlpane::ui {
namespace {

// The parser names the program after the running application, and options
// are parsed before there is one.
QString help_text(const QCommandLineParser& parser) {
    return parser.helpText().replace(QLatin1String("<executable_name>"), QLatin1String("sqlpane"));
}

} // namespace

// The list must begin with the program's name, as QCommandLineParser skips the first item: given
// only -u root, it would take -u for the name and root for a stray argument.
ParsedOptions parse_start_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A desktop client for MySQL and MariaDB servers.\n"
                       "The options fill the connection bar at start; no option takes a password, "
                       "since every user of the machine can read a command line."));
    // -h is the host, as in the command-line client, so --help has no short form.
    const QCommandLineOption help(QStringLiteral("help"), QStringLiteral("Show this help."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version."));
    const QCommandLineOption user({QStringLiteral("u"), QStringLiteral("user")},
                                  QStringLiteral("User name."), QStringLiteral("name"));
    const QCommandLineOption host(
        {QStringLiteral("h"), QStringLiteral("host")},
        QStringLiteral("Host, host:port, [IPv6]:port, or a socket path (pipe on Windows)."),
        QStringLiteral("host"));
    const QCommandLineOption port({QStringLiteral("P"), QStringLiteral("port")},
                                  QStringLiteral("TCP port, 1 to 65535."), QStringLiteral("port"));
    const QCommandLineOption socket({QStringLiteral("S"), QStringLiteral("socket")},
                                    QStringLiteral("Unix socket path (named pipe on Windows)."),
                                    QStringLiteral("path"));
    const QCommandLineOption charset(QStringLiteral("default-character-set"),
                                     QStringLiteral("Character set of the connection."),
                                     QStringLiteral("charset"));
    const QCommandLineOption database({QStringLiteral("D"), QStringLiteral("database")},
                                      QStringLiteral("Database to connect to."),
                                      QStringLiteral("name"));
    const QCommandLineOption ssl(QStringLiteral("ssl"),
                                 QStringLiteral("Refuse to go on without TLS. Without it, TLS is "
                                                "used whenever the server offers it."));
    const QCommandLineOption ssl_ca(
        QStringLiteral("ssl-ca"),
        QStringLiteral("Trust this certificate authority (a PEM file) and verify the server's "
                       "certificate and name against it."),
        QStringLiteral("file"));
    const QCommandLineOption ssl_verify(
        QStringLiteral("ssl-verify-server-cert"),
        QStringLiteral("Verify the server's certificate and name against the system's "
                       "authorities."));
    const QCommandLineOption ssh(
        QStringLiteral("ssh"),
        QStringLiteral("Reach the server through this SSH host: user@host[:port] or a host of "
                       "~/.ssh/config. The host and port are then the server as that host sees "
                       "it."),
        QStringLiteral("destination"));
    const QCommandLineOption ssh_key(
        QStringLiteral("ssh-key"),
        QStringLiteral("Private key file for the SSH host (else the agent and ~/.ssh/config "
                       "decide)."),
        QStringLiteral("file"));
    const QCommandLineOption connection(
        QStringLiteral("connection"),
        QStringLiteral("Start with this saved connection in the bar; further options change it."),
        QStringLiteral("name"));
    parser.addOptions({help, version, user, host, port, socket, charset, database, ssl, ssl_ca,
                       ssl_verify, ssh, ssh_key, connection});

    ParsedOptions parsed;
    // Puts the reason above the help text and returns a copy of parsed, so each check can return
    // it straight away.
    auto fail = [&](const QString& why) {
        parsed.exit_text = why + QLatin1Char('\n') + help_text(parser);
        parsed.exit_code = 2;
        return parsed;
    };
    // parse() only records an error, where process() would print it and end the program itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());
    // Looked at before any value is checked, so --help beside a bad port still shows the help with
    // code 0; a stray word has already failed above.
    if (parser.isSet(help)) {
        parsed.exit_text = help_text(parser);
        return parsed;
    }
    if (parser.isSet(version)) {
        parsed.exit_text = QStringLiteral("sqlpane ") + QString::fromUtf8(version_text);
        return parsed;
    }
    StartOptions& o = parsed.options;
    // An option not given leaves its optional unset, which differs from one given an empty value.
    // When one is repeated, value() returns the last.
    if (parser.isSet(user))
        o.user = parser.value(user);
    if (parser.isSet(charset))
        o.charset = parser.value(charset);
    if (parser.isSet(database))
        o.database = parser.value(database);
    if (parser.isSet(connection))
        o.connection = parser.value(connection);
    if (parser.isSet(ssh))
        o.ssh = parser.value(ssh);
    if (parser.isSet(ssh_key)) {
        const QFileInfo file(parser.value(ssh_key));
        if (!file.isFile() || !file.isReadable())
            return fail(QStringLiteral("--ssh-key names no readable file: ") +
                        parser.value(ssh_key));
        // Made absolute against the current folder, so that a later change of folder does not
        // break it: keys/id given in /srv becomes /srv/keys/id.
        o.ssh_key = file.absoluteFilePath();
    }
    o.tls.required = parser.isSet(ssl);
    o.tls.verify = parser.isSet(ssl_verify);
    if (parser.isSet(ssl_ca)) {
        const QFileInfo file(parser.value(ssl_ca));
        if (!file.isFile() || !file.isReadable())
            return fail(QStringLiteral("--ssl-ca names no readable file: ") + parser.value(ssl_ca));
        o.tls.ca = file.absoluteFilePath().toStdString();
    }
    QString at = parser.isSet(host) ? parser.value(host) : QString();
    if (parser.isSet(socket)) {
        // A socket replaces the host and makes the port below count for nothing. It is checked
        // here because parse_endpoint(), which takes hosts too, would not insist on a path.
        at = parser.value(socket);
        if (!db::local_endpoint(at.toStdString()))
            return fail(QStringLiteral("--socket takes a socket's absolute path (a pipe, "
                                       "\\\\.\\pipe\\name, on Windows), not ") +
                        at);
    }
    if (parser.isSet(port) && !parser.isSet(socket)) {
        const QString base = at.isEmpty() ? QStringLiteral("127.0.0.1") : at;
        at = (base.contains(QLatin1Char(':')) && !base.startsWith(QLatin1Char('['))
                  ? QLatin1Char('[') + base + QLatin1Char(']')
                  : base) +
             QLatin1Char(':') + parser.value(port);
    }
    if (!at.isEmpty()) {
        std::string error;
        // Only the check matters here; the parsed parts are dropped and the text itself becomes
        // the host. With no host, socket or port given, this is skipped and o.host stays unset.
        if (!db::parse_endpoint(at.toStdString(), error))
            return fail(QString::fromStdString(error));
        o.host = at;
    }
    return parsed;
}

} // namespace sqlpane::ui
