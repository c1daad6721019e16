#include "ui/connection/askpass_relay.h"
#include "ui/connection/askpass_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>

namespace sqlpane::ui {
namespace {

constexpr char server_variable[] = "SQLPANE_ASKPASS";
constexpr char token_variable[] = "SQLPANE_ASKPASS_TOKEN";
constexpr qsizetype longest_request = 64 * 1024;

QByteArray random_token() {
    // 32 bytes are filled as 8 words of 32 bits and become 64 hex digits, which hold no newline
    // and so fit the line format.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return bytes.toHex();
}

} // namespace

AskpassRequest askpass_request(const QString& prompt, const QString& kind) {
    // ssh says "confirm" for a yes/no question of its agent; a host it does
    // not know comes as a prompt that asks for yes, no or the fingerprint.
    const bool question = kind == QLatin1String("confirm") ||
                          prompt.contains(QLatin1String("(yes/no")) ||
                          prompt.contains(QLatin1String("authenticity of host"));
    return {prompt.trimmed(), question, kind == QLatin1String("none")};
}

AskpassRelay::AskpassRelay(QString program, Answer answer, QObject* parent)
    : QObject(parent), program_(std::move(program)), answer_(std::move(answer)),
      // A folder only this user may enter (QTemporaryDir makes it so).
      folder_(QDir(QDir::tempPath()).filePath(QStringLiteral("sqlpane-askpass-XXXXXX"))),
      token_(random_token()) {
    if (!folder_.isValid())
        return;
    QFile::setPermissions(folder_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(folder_.filePath(QStringLiteral("s"))))
        return;
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection())
            serve(socket);
    });
}

std::vector<std::pair<std::string, std::string>> AskpassRelay::environment() const {
    if (!server_.isListening())
        return {};
    return {{server_variable, QFile::encodeName(server_.fullServerName()).toStdString()},
            {token_variable, token_.toStdString()}};
}

void AskpassRelay::serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        // A connection asks once. More data may arrive while the question is open, and must not
        // open it again.
        if (socket->property("asked").toBool())
            return;
        if (socket->bytesAvailable() > longest_request) {
            socket->abort();
            return;
        }
        // token, kind and the prompt (base64), a line each
        const QByteArray data = socket->peek(longest_request);
        // peek() leaves the bytes in the socket, so a request that arrives in pieces is looked at
        // whole on the next signal, until its three newlines are there.
        if (data.count('\n') < 3)
            return;
        const QList<QByteArray> lines = data.split('\n');
        if (lines[0] != token_) {
            socket->abort();
            return;
        }
        socket->setProperty("asked", true);
        const AskpassRequest request = askpass_request(
            QString::fromUtf8(QByteArray::fromBase64(lines[2])), QString::fromUtf8(lines[1]));
        QPointer<QLocalSocket> alive(socket);
        const std::optional<QString> answer = answer_(request);
        if (!alive)
            return; // ssh gave up while the question was open
        // Base64 keeps an answer on one line. An empty answer is sent as "1 " and a newline, which
        // differs from the "0" of a cancelled one.
        socket->write(answer ? "1 " + answer->toUtf8().toBase64() + '\n' : QByteArray("0\n"));
        socket->flush();
        socket->disconnectFromServer();
    });
}

std::optional<int> askpass_main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(server_variable))
        return std::nullopt;
    QCoreApplication app(argc, argv);
    // As the system passed it: on Windows from the wide command line, where
    // argv holds only what the ANSI code page can carry.
    const QString prompt = app.arguments().value(1);
    QLocalSocket socket;
    socket.connectToServer(qEnvironmentVariable(server_variable));
    if (!socket.waitForConnected(5000))
        return 1;
    socket.write(qgetenv(token_variable) + '\n' + qgetenv("SSH_ASKPASS_PROMPT") + '\n' +
                 prompt.toUtf8().toBase64() + '\n');
    if (!socket.waitForBytesWritten(5000))
        return 1;
    // The user may take their time over the question.
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(-1) && socket.state() != QLocalSocket::ConnectedState &&
            socket.bytesAvailable() == 0)
            break;
        reply += socket.readAll();
    }
    if (!reply.startsWith("1 "))
        return 1;
    print_answer(QByteArray::fromBase64(reply.mid(2).trimmed()));
    return 0;
}

} // namespace sqlpane::ui
