#pragma once

#include "ui/dialogs.h"

#include <iostream>

namespace sqlpane::bench {

// Dialogs that only say on standard error what they would have shown; an
// error marks the run failed. A question is answered yes, a choice with its
// first answer, a save is cancelled.
class NoDialogs : public ui::Dialogs {
  public:
    void error(const QString& title, const QString& message) override {
        std::cerr << title.toStdString() << ": " << message.toStdString() << "\n";
        failed = true;
    }
    void info(const QString&, const QString&) override {}
    bool ask(const QString&, const QString&) override { return true; }
    int choose(const QString&, const QString&, const QStringList&) override { return 0; }
    bool confirm_statements(const QString&, const QString&, const QStringList&,
                            const QString&) override {
        return true;
    }
    std::optional<ui::SaveTarget> save_file(const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QString> ask_text(const QString&, const QString&, const QString&, bool) override {
        return std::nullopt;
    }
    bool failed = false;
};

} // namespace sqlpane::bench
