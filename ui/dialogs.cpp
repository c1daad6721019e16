#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>

namespace sqlpane::ui {
namespace {

// One table gives the dialog's filters and what a file's extension means;
// the first extension is the one a name without any gets.
struct FilterFormat {
    const char* name;
    QStringList extensions;
    ExportFormat format;
    QString filter() const {
        return QLatin1String(name) + QStringLiteral(" (*.") +
               extensions.join(QStringLiteral(" *.")) + QLatin1Char(')');
    }
};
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

SaveTarget save_target(const QString& path, const QString& filter) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const FilterFormat& f : filter_formats)
        if (f.extensions.contains(suffix))
            return {path, f.format, path};
    for (const FilterFormat& f : filter_formats)
        if (filter == f.filter())
            return {path + QLatin1Char('.') + f.extensions.first(), f.format, path};
    const FilterFormat& fallback = filter_formats[0];
    return {path + QLatin1Char('.') + fallback.extensions.first(), fallback.format, path};
}

void MessageBoxDialogs::error(const QString& title, const QString& message) {
    QMessageBox::critical(parent_, title, message);
}

void MessageBoxDialogs::info(const QString& title, const QString& message) {
    QMessageBox::information(parent_, title, message);
}

bool MessageBoxDialogs::ask(const QString& title, const QString& message) {
    return QMessageBox::question(parent_, title, message, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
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
    dialog.setDefaultSuffix(suffix_of(save_filters().first()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffix_of](const QString& filter) {
                         dialog.setDefaultSuffix(suffix_of(filter));
                     });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return save_target(dialog.selectedFiles().first(), dialog.selectedNameFilter());
}

} // namespace sqlpane::ui
