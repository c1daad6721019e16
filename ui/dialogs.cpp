#include "ui/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace sqlpane::ui {
namespace {

struct FilterFormat {
    const char* filter;
    const char* extension;
    ExportFormat format;
};
const FilterFormat filter_formats[] = {
    {"CSV (*.csv)", "csv", ExportFormat::csv},
    {"TSV (*.tsv *.txt)", "tsv", ExportFormat::tsv},
    {"JSON Lines (*.jsonl *.ndjson)", "jsonl", ExportFormat::json_lines},
};

} // namespace

QStringList save_filters() {
    QStringList filters;
    for (const FilterFormat& f : filter_formats)
        filters << QLatin1String(f.filter);
    return filters;
}

SaveTarget save_target(const QString& path, const QString& filter) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const std::pair<const char*, ExportFormat> by_suffix[] = {
        {"csv", ExportFormat::csv},          {"tsv", ExportFormat::tsv},
        {"txt", ExportFormat::tsv},          {"tab", ExportFormat::tsv},
        {"jsonl", ExportFormat::json_lines}, {"ndjson", ExportFormat::json_lines},
    };
    for (const auto& [name, format] : by_suffix)
        if (suffix == QLatin1String(name))
            return {path, format};
    for (const FilterFormat& f : filter_formats)
        if (filter == QLatin1String(f.filter))
            return {path + QLatin1Char('.') + QLatin1String(f.extension), f.format};
    return {path + QStringLiteral(".csv"), ExportFormat::csv};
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

std::optional<SaveTarget> MessageBoxDialogs::save_file(const QString& title) {
    QString filter = save_filters().first();
    const QString path = QFileDialog::getSaveFileName(
        parent_, title, QString(), save_filters().join(QStringLiteral(";;")), &filter);
    if (path.isEmpty())
        return std::nullopt;
    return save_target(path, filter);
}

} // namespace sqlpane::ui
