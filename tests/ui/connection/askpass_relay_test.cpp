// ssh's questions reach the window through this program run as SSH_ASKPASS:
// the copy ssh starts passes the prompt over the relay's socket and prints
// the answer; nothing else may ask through it.
#include "ui/connection/askpass_relay.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace sqlpane;

namespace {

struct Asked {
    int exit_code = -1;
    QByteArray printed;
};

// Runs this test program as ssh would run its askpass.
Asked ask(const std::vector<std::pair<std::string, std::string>>& environment,
          const QString& prompt, const QString& kind = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(QString::fromStdString(name), QString::fromStdString(value));
    if (!kind.isEmpty())
        env.insert("SSH_ASKPASS_PROMPT", kind);
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationFilePath(), {prompt});
    // The relay answers on this thread: let its events run while waiting.
    while (!process.waitForFinished(20))
        QCoreApplication::processEvents();
    return {process.exitCode(), process.readAllStandardOutput()};
}

} // namespace

TEST(AskpassRelay, TheAnswerReachesSshAndACancelOrAStrangerGetsNothing) {
    std::vector<ui::AskpassRequest> seen;
    std::optional<QString> answer = QStringLiteral("s\u00ebcret with spaces");
    ui::AskpassRelay relay(QCoreApplication::applicationFilePath(),
                           [&](const ui::AskpassRequest& request) {
                               seen.push_back(request);
                               return answer;
                           });
    const auto environment = relay.environment();
    ASSERT_EQ(environment.size(), 2u);

    Asked asked = ask(environment, "Enter passphrase for key '/home/me/.ssh/id_ed25519': ");
    EXPECT_EQ(asked.exit_code, 0);
    EXPECT_EQ(asked.printed, QStringLiteral("s\u00ebcret with spaces\n").toUtf8());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].prompt, "Enter passphrase for key '/home/me/.ssh/id_ed25519':");
    EXPECT_FALSE(seen[0].question);

    answer.reset(); // the dialog cancelled: ssh is told no
    // (a login no ANSI code page of Windows carries whole)
    asked = ask(environment, QStringLiteral("\u7530\u4e2d@db's password: "));
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_TRUE(asked.printed.isEmpty());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].prompt, QStringLiteral("\u7530\u4e2d@db's password:"));

    // A wrong token is never asked about.
    auto stranger = environment;
    stranger[1].second = "0000";
    answer = QStringLiteral("never");
    asked = ask(stranger, "Enter passphrase:");
    EXPECT_EQ(asked.exit_code, 1);
    EXPECT_TRUE(asked.printed.isEmpty());
    EXPECT_EQ(seen.size(), 2u);
}

TEST(AskpassRelay, WhatSshAsksIsReadAsItMeansIt) {
    struct Case {
        const char* prompt;
        const char* kind;
        bool question, notice;
    };
    const Case cases[] = {
        {"The authenticity of host '[db]:22' can't be established.\nED25519 key fingerprint is "
         "SHA256:abc.\nAre you sure you want to continue connecting (yes/no/[fingerprint])? ",
         "", true, false},
        {"Allow use of key /home/me/.ssh/id_ed25519?", "confirm", true, false},
        {"Confirm user presence for key ED25519-SK SHA256:abc", "none", false, true},
        {"Enter passphrase for key '/k': ", "", false, false},
        {"me@bastion's password: ", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        const ui::AskpassRequest r = ui::askpass_request(c.prompt, c.kind);
        EXPECT_EQ(r.question, c.question);
        EXPECT_EQ(r.notice, c.notice);
        EXPECT_EQ(r.prompt, QString(c.prompt).trimmed());
    }
}
