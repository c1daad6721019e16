#pragma once

#include <QLocalServer>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sqlpane::ui {

// What ssh asks through SSH_ASKPASS: a passphrase or a password (secret), or
// a yes/no question such as whether to trust a host's key.
struct AskpassRequest {
    QString prompt;
    bool question = false;
    // Only to be shown ("touch your security key"): ssh ends the asking
    // program itself when it is done, and wants no answer.
    bool notice = false;
};

// Brings ssh's questions to the window. ssh runs this program again as its
// SSH_ASKPASS; that copy only passes the prompt here over a socket in a
// folder only this user can open, with a token of this run, and prints the
// answer for ssh. Nothing of the answer is kept.
class AskpassRelay : public QObject {
    Q_OBJECT
  public:
    // nullopt: cancelled.
    using Answer = std::function<std::optional<QString>(const AskpassRequest&)>;
    AskpassRelay(QString program, Answer answer, QObject* parent = nullptr);

    // The environment that makes a child ssh ask here; empty when the relay
    // could not listen (ssh then fails to ask, and says so).
    std::vector<std::pair<std::string, std::string>> environment() const;
    const QString& program() const { return program_; }

  private:
    void serve(class QLocalSocket* socket);

    QString program_;
    Answer answer_;
    QTemporaryDir folder_;
    QLocalServer server_;
    QByteArray token_;
};

// The copy ssh starts: when SQLPANE_ASKPASS is set, asks the window and
// prints the answer; its exit code (0 answered, 1 cancelled or failed).
// nullopt when this is no such copy.
std::optional<int> askpass_main(int argc, char** argv);

// A request as ssh words it: a host-key question or a yes/no confirmation.
AskpassRequest askpass_request(const QString& prompt, const QString& kind);

} // namespace sqlpane::ui
