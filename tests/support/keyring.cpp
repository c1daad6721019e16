// The private bus and keyring daemon, started with fork and exec so that each
// ends when the test process does, even one that crashed (PR_SET_PDEATHSIG).
#include "tests/support/keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sqlpane::test {

namespace {

const QString secret_service = QStringLiteral("org.freedesktop.secrets");

// Starts `argv` with this process's environment over which `env` (NAME=value)
// is set: `input` on its standard input, its standard output into `*out`
// (when given), its errors into `errors`. -1 when it could not be started.
pid_t spawn(const QStringList& argv, const QStringList& env, const QByteArray& input, int* out,
            const QString& errors) {
    std::vector<QByteArray> args, vars;
    for (const QString& a : argv)
        args.push_back(QFile::encodeName(a));
    QStringList all = QProcessEnvironment::systemEnvironment().toStringList();
    for (const QString& v : env) {
        const QString name = v.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        all.removeIf([&](const QString& e) { return e.startsWith(name); });
        all << v;
    }
    for (const QString& v : all)
        vars.push_back(QFile::encodeName(v));
    // Built before fork: the child may only call what is safe after it.
    std::vector<char*> c_args, c_vars;
    for (QByteArray& a : args)
        c_args.push_back(a.data());
    c_args.push_back(nullptr);
    for (QByteArray& v : vars)
        c_vars.push_back(v.data());
    c_vars.push_back(nullptr);
    const QByteArray errors_path = QFile::encodeName(errors);

    int in_pipe[2], out_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int err = open(errors_path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        if (err >= 0)
            dup2(err, 2);
        execvpe(c_args[0], c_args.data(), c_vars.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (pid > 0 && !input.isEmpty()) {
        // A few bytes: the pipe holds them until the child reads them.
        [[maybe_unused]] const ssize_t written =
            write(in_pipe[1], input.constData(), static_cast<size_t>(input.size()));
    }
    close(in_pipe[1]);
    if (out && pid > 0)
        *out = out_pipe[0];
    else
        close(out_pipe[0]);
    return pid;
}

// The first line `fd` gives, up to its end; it is closed after.
QByteArray first_line(int fd) {
    QByteArray line;
    char c;
    ssize_t n;
    while ((n = read(fd, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
        if (n == 1 && c == '\n')
            break;
        if (n == 1)
            line += c;
    }
    close(fd);
    return line;
}

QString file_text(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

bool write_file(const QString& path, const QByteArray& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

PrivateKeyring::PrivateKeyring(Kind kind)
    : dir_(QDir::tempPath() + QStringLiteral("/sqlpane-keyring-XXXXXX")) {
    if (qEnvironmentVariableIsSet("SQLPANE_TEST_PRIVATE_BUS")) {
        failure_ = QStringLiteral("this process has its private bus already: run each test in a "
                                  "process of its own, as ctest does");
        return;
    }
    if (!dir_.isValid()) {
        failure_ = QStringLiteral("no temporary folder: ") + dir_.errorString();
        return;
    }
    // Everything a library could write to, kept inside the folder.
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},           {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},  {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
    };
    for (const auto& [variable, name] : folders) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        if (!QDir().mkpath(path) ||
            !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            failure_ = QStringLiteral("cannot make ") + path;
            return;
        }
        qputenv(variable, QFile::encodeName(path));
    }
    failure_ = start_bus(kind);
    if (!failure_.isEmpty() || kind == Kind::Absent || kind == Kind::FailingToStart)
        return;
    failure_ = start_keyring(true);
    // Locked: an entry made while the keyring was open (by another client,
    // so that no library in this process remembers the first daemon), then
    // a daemon that does not unlock it.
    if (failure_.isEmpty() && kind == Kind::Locked) {
        failure_ = seed();
        stop_keyring();
        if (failure_.isEmpty())
            failure_ = start_keyring(false);
    }
}

PrivateKeyring::~PrivateKeyring() {
    stop_keyring();
}

void PrivateKeyring::stop_keyring() {
    if (keyring_ > 0) {
        kill(keyring_, SIGTERM);
        waitpid(keyring_, nullptr, 0);
    }
    keyring_ = -1;
}

QString PrivateKeyring::start_bus(Kind kind) {
    // A configuration of its own: the standard session one would let the bus
    // start the desktop's keyring daemon on the user's real files.
    QString services;
    if (kind == Kind::FailingToStart) {
        const QString folder = dir_.filePath(QStringLiteral("services"));
        if (!QDir().mkpath(folder) ||
            !write_file(folder + QStringLiteral("/org.freedesktop.secrets.service"),
                        "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n"))
            return QStringLiteral("cannot write the service file");
        services = QStringLiteral("<servicedir>%1</servicedir>").arg(folder);
    }
    const QString config = dir_.filePath(QStringLiteral("bus.conf"));
    const QString text =
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                       "busconfig.dtd\">\n<busconfig><type>session</type>"
                       "<listen>unix:path=%1</listen><auth>EXTERNAL</auth>%2"
                       "<policy context=\"default\"><allow send_destination=\"*\"/>"
                       "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n")
            .arg(dir_.filePath(QStringLiteral("run/bus")), services);
    if (!write_file(config, text.toUtf8()))
        return QStringLiteral("cannot write ") + config;
    const QString errors = dir_.filePath(QStringLiteral("bus.log"));
    int out = -1;
    // Not stopped here (see ~PrivateKeyring): it ends with this process.
    if (spawn({QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + config,
               QStringLiteral("--nofork"), QStringLiteral("--print-address")},
              {}, {}, &out, errors) < 0)
        return QStringLiteral("cannot start dbus-daemon");
    // It prints its address once it listens.
    const QByteArray address = first_line(out);
    if (address.isEmpty())
        return QStringLiteral("dbus-daemon did not start: ") + file_text(errors);
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("SQLPANE_TEST_PRIVATE_BUS", address);
    // A bus that does not answer would pass for one without a keyring.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("cannot reach the private bus: %1 %2")
            .arg(bus.lastError().message(), file_text(errors));
    return {};
}

QString PrivateKeyring::start_keyring(bool unlocked) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A daemon stopped just before may still hold the name for a moment.
    for (int tries = 0; tries < 1000 && bus.interface()->isServiceRegistered(secret_service);
         ++tries)
        QThread::msleep(20);
    // Its own home and XDG folders, apart from the ones the tests scan; with
    // --unlock it reads the login keyring's password from standard input and
    // makes that keyring (the default one) when there is none yet.
    const QString home = dir_.filePath(QStringLiteral("daemon"));
    QStringList env{QStringLiteral("HOME=") + home};
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env << QStringLiteral("%1=%2/%3").arg(QLatin1String(name), home, QLatin1String(name));
    QStringList argv{QStringLiteral("gnome-keyring-daemon"), QStringLiteral("--foreground"),
                     QStringLiteral("--components=secrets")};
    if (unlocked)
        argv << QStringLiteral("--unlock");
    const QString errors = dir_.filePath(QStringLiteral("keyring.log"));
    keyring_ = spawn(argv, env, unlocked ? "test-login-password" : "", nullptr, errors);
    if (keyring_ < 0)
        return QStringLiteral("cannot start gnome-keyring-daemon");
    // Ready once it owns its name; a daemon that exits says why in its log.
    for (int tries = 0; tries < 1000; ++tries) {
        if (bus.interface()->isServiceRegistered(secret_service))
            return {};
        if (waitpid(keyring_, nullptr, WNOHANG) == keyring_) {
            keyring_ = -1;
            return QStringLiteral("gnome-keyring-daemon ended: ") + file_text(errors);
        }
        QThread::msleep(20);
    }
    return QStringLiteral("gnome-keyring-daemon never took its name on the bus: ") +
           file_text(errors);
}

QString PrivateKeyring::seed() {
    // The attributes QtKeychain gives an entry (service "sqlpane").
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=seeded"), QStringLiteral("server"),
                QStringLiteral("sqlpane"), QStringLiteral("user"), QString::fromLatin1(seeded_id),
                QStringLiteral("type"), QStringLiteral("plaintext")});
    tool.write("seeded password");
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return QStringLiteral("secret-tool store failed: ") +
               QString::fromUtf8(tool.readAllStandardError());
    if (lookup({QStringLiteral("user"), QString::fromLatin1(seeded_id)}) !=
        QStringLiteral("seeded password"))
        return QStringLiteral("the seeded entry cannot be read back");
    return {};
}

QStringList PrivateKeyring::user_folders() const {
    QStringList folders;
    for (const char* name : {"home", "config", "data", "cache"})
        folders << dir_.filePath(QString::fromLatin1(name));
    return folders;
}

std::optional<QString> PrivateKeyring::lookup(const QStringList& attributes) const {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace sqlpane::test
