#include "ui/app.h"
#include "ui/connection/askpass_relay.h"
#include "ui/connection/start_options.h"
#include "ui/resources.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Run again by ssh as its SSH_ASKPASS: the question goes to the window.
    if (const std::optional<int> asked = sqlpane::ui::askpass_main(argc, argv))
        return *asked;
    // Options first, with no display needed: --help and --version work
    // over a terminal with none.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const sqlpane::ui::ParsedOptions parsed = sqlpane::ui::parse_start_options(arguments);
    if (parsed.exit_text) {
        const QByteArray text = parsed.exit_text->toLocal8Bit();
        std::fputs(text.constData(), parsed.exit_code == 0 ? stdout : stderr);
        std::fputc('\n', parsed.exit_code == 0 ? stdout : stderr);
        return parsed.exit_code;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sqlpane")); // names the data folder
    sqlpane::ui::apply_dark_theme(app);
    sqlpane::ui::App window(nullptr, {}, parsed.options);
    window.show();
    // For trying an installed program: start, show the window, say whether
    // the icon was found, and end (3 when it was not).
    if (qEnvironmentVariableIntValue("SQLPANE_EXIT_AFTER_SHOW") == 1) {
        QApplication::processEvents();
        const QString icon = sqlpane::ui::resource_path(QStringLiteral("batman.ico"));
        std::printf("window shown; icon: %s\n",
                    icon.isEmpty() ? "not found" : icon.toLocal8Bit().constData());
        return icon.isEmpty() || window.windowIcon().isNull() || !window.isVisible() ? 3 : 0;
    }
    return app.exec();
}
