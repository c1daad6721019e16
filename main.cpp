#include "ui/app.h"
#include "ui/start_options.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sqlpane")); // names the data folder
    const sqlpane::ui::ParsedOptions parsed =
        sqlpane::ui::parse_start_options(QApplication::arguments());
    if (parsed.exit_text) {
        const QByteArray text = parsed.exit_text->toLocal8Bit();
        std::fputs(text.constData(), parsed.exit_code == 0 ? stdout : stderr);
        std::fputc('\n', parsed.exit_code == 0 ? stdout : stderr);
        return parsed.exit_code;
    }
    sqlpane::ui::apply_dark_theme(app);
    sqlpane::ui::App window(nullptr, {}, parsed.options);
    window.show();
    return app.exec();
}
