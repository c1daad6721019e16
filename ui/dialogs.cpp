/*
 * Shows the modal dialogs for messages, questions, statement confirmation, text input and saving,
 * and works out from a chosen path and filter which file to write in which format. The
 * MessageBoxDialogs methods each run one dialog to its end and turn the way it closed into a plain
 * value. ask, choose and confirm_statements first have a builder function make the dialog, so the
 * buttons and defaults can be checked without running it. Saving rests on one format table, which
 * supplies the filter texts, the suffix the file dialog adds and the lookup in save_target, so the
 * three agree.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sqlpane::ui {
namespace {

// One table gives the dialog's filters and what a file's extension means;
// the first extension is the one a name without any gets.
struct FilterFormat {
    const char* name;
    // Lower case and without the dot, because save_target lowers a path's suffix before it
    // searches here.
    QStringList extensions;
    ExportFormat format;
    QString filter() const {
        // The TSV entry gives "TSV (*.tsv *.txt *.tab)". The same text is later compared with the
        // filter the dialog reports, so it must come out identical on every call.
        return QLatin1String(name) + QStringLiteral(" (*.") +
               extensions.join(QStringLiteral(" *.")) + QLatin1Char(')');
    }
};
// The order matters: the first entry is the filter save_file starts with and the format
// save_target falls back on.
const FilterFormat filter_formats[] = {
    {"CSV", {"csv"}, ExportFormat::csv},
    {"TSV", {"tsv", "txt", "tab"}, ExportFormat::tsv},
    {"JSON Lines", {"jsonl", "ndjson"}, ExportFormat::json_lines},
};

} // namespace

QStringList save_filters() {
    QStringList filters;
    for (const FilterFormat& f : filter_formats)
        filters << f.filter();
    return filters;
}

// The path's own extension wins over the filter: "a.TXT" is TSV even under the CSV filter, and its
// path stays as it is. An unknown extension is kept and added to, so "a.v2" under the TSV filter
// becomes "a.v2.tsv", while `chosen` remains "a.v2" for the caller to compare with.
SaveTarget save_target(const QString& path, const QString& filter) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FilterFormat& f : filter_formats)
        if (f.extensions.contains(suffix))
            return {path, f.format, path};
    for (const FilterFormat& f : filter_formats)
        if (filter == f.filter())
            return {path + QLatin1Char('.') + f.extensions.first(), f.format, path};
    // Reached when the filter text matches no entry either, such as an empty one.
    const FilterFormat& fallback = filter_formats[0];
    return {path + QLatin1Char('.') + fallback.extensions.first(), fallback.format, path};
}

// Blocks until the box is dismissed. parent_ is a QPointer, so once the window is destroyed it
// reads null and the box opens without a parent.
void MessageBoxDialogs::error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}

void MessageBoxDialogs::info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

std::unique_ptr<QMessageBox> question_box(QWidget* parent, const QString& title,
                                          const QString& message) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, message,
                                             QMessageBox::Yes | QMessageBox::No, parent);
    // Enter keeps things as they are: a question here may replace a file or
    // a saved connection.
    box->setDefaultButton(QMessageBox::No);
    // Closing the box without an answer therefore counts as No, and ask returns false.
    box->setEscapeButton(QMessageBox::No);
    return box;
}

// The last choice alone gets the reject role and becomes both the Escape and the default button,
// so callers must put the harmless answer at the end.
std::unique_ptr<QMessageBox> choice_box(QWidget* parent, const QString& title,
                                        const QString& message, const QStringList& choices) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Question, title, message,
                                             QMessageBox::NoButton, parent);
    QPushButton* last = nullptr;
    for (qsizetype i = 0; i < choices.size(); ++i) {
        last = box->addButton(choices[i], i + 1 == choices.size() ? QMessageBox::RejectRole
                                                                  : QMessageBox::AcceptRole);
        // The index travels on the button itself, since QMessageBox arranges buttons by role and
        // platform, not in the order they were added.
        last->setProperty("choice", int(i));
    }
    if (last) {
        box->setEscapeButton(last);
        box->setDefaultButton(last);
    }
    return box;
}

// Builds the dialog without running it. The child widgets belong to the dialog and go with it; the
// caller owns the dialog.
std::unique_ptr<QDialog> statements_dialog(QWidget* parent, const QString& title,
                                           const QString& message, const QStringList& statements,
                                           const QString& action) {
    // A huge value is shown cut, so the dialog stays quick; the copy takes
    // the statements whole.
    constexpr qsizetype shown_chars = 2000;
    constexpr qsizetype shown_statements = 1000;
    // Only this preview is cut: a statement of 2,500 characters shows 2,000 and "500 more
    // characters", and of 1,200 statements the last 200 are only counted.
    QString shown;
    for (const QString& s : statements.mid(0, shown_statements))
        shown += (s.size() > shown_chars
                      ? s.left(shown_chars) +
                            QStringLiteral("… (%1 more characters)").arg(s.size() - shown_chars)
                      : s) +
                 QStringLiteral(";\n");
    if (statements.size() > shown_statements)
        shown += QStringLiteral("\u2026 and %1 more statements\n")
                     .arg(statements.size() - shown_statements);
    auto dialog = std::make_unique<QDialog>(parent);
    dialog->setWindowTitle(title);
    auto* layout = new QVBoxLayout(dialog.get());
    auto* label = new QLabel(message, dialog.get());
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* text = new QPlainTextEdit(shown, dialog.get());
    text->setObjectName(QStringLiteral("statements"));
    text->setAccessibleName(QStringLiteral("statements"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setMinimumSize(760, 320);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog.get());
    QPushButton* run = buttons->addButton(action, QDialogButtonBox::AcceptRole);
    QPushButton* copy =
        buttons->addButton(QStringLiteral("copy statements"), QDialogButtonBox::ActionRole);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // The list is captured by value because the button can be clicked long after this function has
    // returned. The button's ActionRole neither accepts nor rejects, so copying leaves the dialog
    // open.
    QObject::connect(copy, &QPushButton::clicked, dialog.get(), [statements] {
        QApplication::clipboard()->setText(statements.join(QStringLiteral(";\n")) +
                                           QStringLiteral(";\n"));
    });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog.get(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::reject);
    layout->addWidget(buttons);
    // These statements drop, delete or overwrite: Enter keeps, even with
    // the focus on the action, which takes a click (or Space).
    run->setAutoDefault(false);
    copy->setAutoDefault(false);
    // Buttons in a QDialog are auto-default and take Enter while focused; with that off for the
    // other two, Enter stays with cancel.
    cancel->setDefault(true);
    return dialog;
}

bool MessageBoxDialogs::ask(const QString& title, const QString& message) {
    const auto box = question_box(parent_, title, message);
    return box->exec() == QMessageBox::Yes;
}

int MessageBoxDialogs::choose(const QString& title, const QString& message,
                              const QStringList& choices) {
    const auto box = choice_box(parent_, title, message, choices);
    box->exec();
    // exec's return value is opaque for custom buttons, so the clicked button is asked for its
    // index. With no clicked button the answer is the last choice, as for Escape.
    const QAbstractButton* clicked = box->clickedButton();
    return clicked ? clicked->property("choice").toInt() : int(choices.size()) - 1;
}

bool MessageBoxDialogs::confirm_statements(const QString& title, const QString& message,
                                           const QStringList& statements, const QString& action) {
    const auto dialog = statements_dialog(parent_, title, message, statements, action);
    return dialog->exec() == QDialog::Accepted;
}

} // namespace sqlpane::ui

namespace sqlpane::ui {

std::optional<SaveTarget> MessageBoxDialogs::save_file(const QString& title,
                                                       const QString& summary) {
    QFileDialog dialog(parent_,
                       summary.isEmpty() ? title : title + QStringLiteral(" \u00b7 ") + summary);
    // What is saved, in the dialog too where it is Qt's own (the system's
    // shows its title).
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()); grid && !summary.isEmpty()) {
        auto* line = new QLabel(summary, &dialog);
        line->setObjectName(QStringLiteral("save_summary"));
        // Appends a row below the existing ones; the column span of -1 stretches it to the right
        // edge.
        grid->addWidget(line, grid->rowCount(), 0, 1, -1);
    }
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(save_filters());
    // The dialog adds the chosen filter's extension itself, before it asks
    // whether to replace a file of that name.
    auto suffix_of = [](const QString& filter) {
        for (const FilterFormat& f : filter_formats)
            if (filter == f.filter())
                return f.extensions.first();
        return QString();
    };
    // Set by hand for the filter selected at the start; the connection below follows later
    // changes.
    dialog.setDefaultSuffix(suffix_of(save_filters().first()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix_of](const QString& filter) {
                         dialog.setDefaultSuffix(suffix_of(filter));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The dialog adds its suffix only to a name without one, so "a.v2" arrives unchanged and
    // save_target still has to extend it.
    return save_target(dialog.selectedFiles().first(), dialog.selectedNameFilter());
}

std::optional<QString> MessageBoxDialogs::ask_text(const QString& title, const QString& message,
                                                   const QString& initial, bool secret) {
    QInputDialog dialog(parent_);
    dialog.setWindowTitle(title);
    dialog.setLabelText(message);
    dialog.setTextValue(initial);
    dialog.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setInputMethodHints(secret ? Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                      : Qt::ImhNone);
    // Cancelling gives nullopt, whereas accepting an empty field gives an empty string, so callers
    // can tell the two apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace sqlpane::ui
