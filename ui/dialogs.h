#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace sqlpane::ui {

// Every modal dialog of the program goes through here, so that tests can
// answer them without a real modal loop.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void error(const QString& title, const QString& message) = 0;
    virtual void info(const QString& title, const QString& message) = 0;
    // A yes/no question; true for yes.
    virtual bool ask(const QString& title, const QString& message) = 0;
};

class MessageBoxDialogs : public Dialogs {
  public:
    explicit MessageBoxDialogs(QWidget* parent) : parent_(parent) {}
    void error(const QString& title, const QString& message) override;
    void info(const QString& title, const QString& message) override;
    bool ask(const QString& title, const QString& message) override;

  private:
    QPointer<QWidget> parent_;
};

} // namespace sqlpane::ui
