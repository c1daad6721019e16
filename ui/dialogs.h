#pragma once

#include "ui/export/result_export.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace sqlpane::ui {

// Where to save a result, and in what form.
struct SaveTarget {
    QString path;
    ExportFormat format = ExportFormat::csv;
    // The name the file dialog confirmed; `path` adds an extension to it
    // where it had none, and a file there was never asked about.
    QString chosen;
};

// The file dialog's filters, and the format a chosen path and filter mean:
// the file's extension when it names one, else the filter (whose extension
// is then added).
QStringList save_filters();
SaveTarget save_target(const QString& path, const QString& filter);

// Every modal dialog of the program goes through here, so that tests can
// answer them without a real modal loop.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void error(const QString& title, const QString& message) = 0;
    virtual void info(const QString& title, const QString& message) = 0;
    // A yes/no question; true for yes.
    virtual bool ask(const QString& title, const QString& message) = 0;
    // One of `choices`, each a button (the last is what Escape gives); its index.
    virtual int choose(const QString& title, const QString& message,
                       const QStringList& choices) = 0;
    // The statements an action would run, shown and copyable, and the
    // action's button (`action`) or cancel; true for the action.
    virtual bool confirm_statements(const QString& title, const QString& message,
                                    const QStringList& statements, const QString& action) = 0;
    // The standard file dialog for saving, `summary` saying what is saved;
    // nullopt when it was cancelled.
    virtual std::optional<SaveTarget> save_file(const QString& title, const QString& summary) = 0;
    // One line of text, `initial` offered; `secret` masks what is typed and
    // keeps it out of the clipboard. nullopt when it was cancelled.
    virtual std::optional<QString> ask_text(const QString& title, const QString& message,
                                            const QString& initial, bool secret) = 0;
};

// The dialogs MessageBoxDialogs shows, built but not yet shown. In each,
// Enter and Escape give the answer that keeps: no, the last choice (cancel),
// or cancel rather than the statements' action.
std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& title,
                                          const QString& message);
std::unique_ptr<QMessageBox> choice_box(QWidget* parent, const QString& title,
                                        const QString& message, const QStringList& choices);
std::unique_ptr<QDialog> statements_dialog(QWidget* parent, const QString& title,
                                           const QString& message, const QStringList& statements,
                                           const QString& action);

class MessageBoxDialogs : public Dialogs {
  public:
    explicit MessageBoxDialogs(QWidget* parent) : parent_(parent) {}
    void error(const QString& title, const QString& message) override;
    void info(const QString& title, const QString& message) override;
    bool ask(const QString& title, const QString& message) override;
    int choose(const QString& title, const QString& message, const QStringList& choices) override;
    bool confirm_statements(const QString& title, const QString& message,
                            const QStringList& statements, const QString& action) override;
    std::optional<SaveTarget> save_file(const QString& title, const QString& summary) override;
    std::optional<QString> ask_text(const QString& title, const QString& message,
                                    const QString& initial, bool secret) override;

  private:
    QPointer<QWidget> parent_;
};

} // namespace sqlpane::ui
